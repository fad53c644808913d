/*
 * Tests a store that keeps dictionaries and a device identifier in a property-list file. One test
 * writes through one instance, drops it, reopens the same path, and checks that both values
 * survive and that plistutil can read the file as XML. The other test starts from unreadable or
 * wrongly shaped contents and checks that the store begins empty yet keeps the old bytes in a
 * ".corrupt" sibling.
 */
#include "platform/system/LocalKeyValueStore.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

namespace {
std::string run(const std::string& command)
{
    // If popen fails, the pipe is null, the loop never reads, and the result is empty; otherwise
    // pclose runs on return.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get()))
        text += chunk.data();
    return text;
}
}

TEST(LocalKeyValueStore, ReadsBackAfterARestartAndIsARealPropertyList)
{
    TestEnvironment env;
    auto path = env.home() / "Library" / "Application Support" / LocalKeyValueStore::fileName;
    std::filesystem::create_directories(path.parent_path());
    std::string device;
    {
        auto store = LocalKeyValueStore::create(path);
        EXPECT_FALSE(store->dictionaryForKey("clips"));
        ASSERT_FALSE(store->setDictionary({ { "kAry", ValueArray { "a", "b" } } }, "clips").isError());
        device = store->deviceIdentifier();
        EXPECT_EQ(device, store->deviceIdentifier()) << "made once";
        EXPECT_EQ(device.size(), 36u);
    }
    auto again = LocalKeyValueStore::create(path);
    ASSERT_TRUE(again->dictionaryForKey("clips"));
    EXPECT_EQ((*again->dictionaryForKey("clips"))["kAry"], Value(ValueArray { "a", "b" }));
    EXPECT_EQ(again->deviceIdentifier(), device);

    std::string xml = run("plistutil -i '" + path.string() + "' -f xml 2>&1");
    EXPECT_NE(xml.find("<string>" + device + "</string>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<key>kAry</key>"), std::string::npos) << xml;
}

TEST(LocalKeyValueStore, AnUnreadableFileIsMovedAsideNotLost)
{
    TestEnvironment env;
    auto path = env.home() / LocalKeyValueStore::fileName;
    // The second contents parse, but they have an array at the root, so they are rejected for
    // their shape rather than their syntax.
    for (std::string contents : { std::string("not a property list"), std::string("<plist><array/></plist>") }) {
        std::ofstream(path) << contents;
        auto store = LocalKeyValueStore::create(path);
        EXPECT_FALSE(store->dictionaryForKey("clips"));
        ASSERT_FALSE(store->setDictionary({ { "x", 1 } }, "clips").isError());
        std::ifstream aside(path.string() + ".corrupt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), contents);
    }
}
