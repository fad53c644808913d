/*
 * Checks FileExport's asynchronous copyFiles and synchronous copyFilesNow. A copy never
 * overwrites, and a taken name gets the next free numbered suffix. No temporary file remains after
 * a copy. A failure keeps earlier copies, and its message names the destination asked for. The
 * fixture makes clips and Videos folders under a scratch home, and file() writes a source file and
 * returns its path.
 */
#include "platform/system/FileExport.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FileExportTests : ::testing::Test {
    TestEnvironment env;
    std::filesystem::path source = env.home() / "clips";
    std::filesystem::path destination = env.home() / "Videos";
    FileExportTests()
    {
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(destination);
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        std::ofstream(source / name, std::ios::binary) << bytes;
        return (source / name).string();
    }
};

}

TEST_F(FileExportTests, CopiesAreIdenticalAndNeverReplaceAnything)
{
    // 3 MiB of a repeating pattern (i * 7919 mod 251), so a copy that drops, reorders or truncates
    // any chunk compares unequal.
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7919 % 251);
    auto clip = file("clip.mov", bytes);
    std::ofstream(destination / "clip.mov") << "someone else's";
    std::ofstream(destination / "clip 2.mov") << "also taken";

    std::optional<ErrorOr<std::vector<std::string>>> result;
    FileExport::copyFiles({ clip, file("other.mov", "x") }, destination.string(),
        [&](ErrorOr<std::vector<std::string>> copied) { result = std::move(copied); });
    // runUntil drives the environment's loop until the completion has stored its result.
    ASSERT_TRUE(env.runUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->isError());
    // clip.mov and clip 2.mov are taken, so the first copy lands at clip 3.mov; other.mov is free
    // and keeps its name.
    EXPECT_EQ(result->value(),
        (std::vector<std::string> { (destination / "clip 3.mov").string(), (destination / "other.mov").string() }));
    EXPECT_EQ(contents(destination / "clip 3.mov"), bytes);
    EXPECT_EQ(contents(destination / "clip.mov"), "someone else's");
    EXPECT_EQ(contents(destination / "clip 2.mov"), "also taken");
    // No temporary files stay behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(destination), {}), 4);
}

TEST_F(FileExportTests, AFailureLeavesNoPartialCopyAndSaysWhy)
{
    auto missing = (source / "gone.mov").string();
    auto result = FileExport::copyFilesNow({ file("first.mov", "1"), missing }, destination.string());
    ASSERT_TRUE(result.isError());
    EXPECT_TRUE(std::filesystem::exists(destination / "first.mov")); // copies made before stay
    // There is exactly one entry, so the failed second copy left nothing behind, partial or
    // hidden.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(destination), {}), 1);

    auto noFolder = FileExport::copyFilesNow({ file("a.mov", "a") }, (env.home() / "nowhere").string());
    ASSERT_TRUE(noFolder.isError());
    // The message names the copy asked for, not the hidden file it is written under.
    const std::string& message = noFolder.error().localizedDescription;
    EXPECT_NE(message.find("nowhere/a.mov"), std::string::npos) << message;
    EXPECT_EQ(message.find(".part-"), std::string::npos) << message;
}
