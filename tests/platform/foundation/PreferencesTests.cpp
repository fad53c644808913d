/*
 * Tests a file-backed preferences store: typed values read back through a reopened store, the file
 * as an outside tool reads it, a write stopped before its rename leaving the old values, writes
 * held and flushed once, a damaged file moved aside, a store that cannot write reporting once
 * while keeping values in memory, refused values, concurrent writers and the standard store's
 * path. Many checks reopen the file with Preferences::create, so they test what reached the disk
 * rather than what is in memory. setFileWriterForTesting replaces the step that writes the bytes,
 * which lets tests stage failures and count writes.
 */
#include "platform/foundation/Preferences.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StandardErrorLog.h"
#include "tests/platform/foundation/TestFiles.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    std::filesystem::path file() const
    {
        return m_environment.home() / "Library" / "Preferences" / "org.skelliper.test.plist";
    }
    // Any other entry in the preferences folder, such as a temporary file from a write, counts.
    // directory_iterator is built without an error_code, so it throws if the folder does not
    // exist.
    std::vector<std::filesystem::path> leftovers() const
    {
        std::vector<std::filesystem::path> found;
        for (auto& entry : std::filesystem::directory_iterator(file().parent_path()))
            if (entry.path() != file())
                found.push_back(entry.path());
        return found;
    }

    TestEnvironment m_environment;
};

TEST_F(PreferencesTest, TypedValuesSurviveReopening)
{
    {
        auto preferences = Preferences::create(file());
        preferences->setBool(true, "bool");
        preferences->setInteger(-42, "integer");
        preferences->setDouble(29.97, "double");
        preferences->setObject("text", "string");
        preferences->setObject(Data { 1, 2, 3 }, "data");
        preferences->setObject(ValueArray { 1, "two" }, "array");
        preferences->setObject(ValueDictionary { { "k", 1.5 } }, "dictionary");
        // Set and then removed: the reopened store must show no value, so the removal has to reach
        // the file.
        preferences->setInteger(7, "removed");
        preferences->removeObjectForKey("removed");
    }
    auto preferences = Preferences::create(file());
    EXPECT_TRUE(preferences->boolForKey("bool"));
    EXPECT_EQ(preferences->integerForKey("integer"), -42);
    EXPECT_EQ(preferences->doubleForKey("double"), 29.97);
    EXPECT_EQ(preferences->stringForKey("string"), "text");
    EXPECT_EQ(preferences->dataForKey("data"), (Data { 1, 2, 3 }));
    EXPECT_EQ(preferences->arrayForKey("array"), (ValueArray { 1, "two" }));
    EXPECT_EQ(preferences->dictionaryForKey("dictionary"), (ValueDictionary { { "k", 1.5 } }));
    EXPECT_TRUE(preferences->objectForKey("removed").isNull());
    // Absent keys and other kinds read as nothing.
    EXPECT_FALSE(preferences->boolForKey("missing"));
    // Reading under a kind other than the stored one gives 0, false or nullopt.
    EXPECT_EQ(preferences->integerForKey("string"), 0);
    EXPECT_EQ(preferences->stringForKey("integer"), std::nullopt);
    EXPECT_EQ(preferences->arrayForKey("dictionary"), std::nullopt);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PreferencesTest, PlistutilReadsTheFile)
{
    if (!hasProgram("plistutil"))
        GTEST_SKIP() << "plistutil is not installed";
    auto preferences = Preferences::create(file());
    preferences->setObject(Data { 0x51, 0x56 }, "QVMUserStatsArchiveKey");
    preferences->setBool(true, "QVMUserStatsHasBeenCleanedUp");
    preferences->setDouble(2.5, "exposure_function_controllerMemoryDurationArchiveKey");
    // -i names the store's file and -o - prints the XML to standard output; the path is wrapped in
    // single quotes, so it must not contain one.
    auto xml = runCommand("plistutil -i '" + file().string() + "' -f xml -o -");
    ASSERT_EQ(xml.status, 0) << xml.output;
    // Matches the key and value as plistutil prints them, with a tab indent, which checks that the
    // boolean and the real keep their types.
    EXPECT_NE(xml.output.find("<key>QVMUserStatsHasBeenCleanedUp</key>\n\t<true/>"), std::string::npos) << xml.output;
    EXPECT_NE(xml.output.find("<key>exposure_function_controllerMemoryDurationArchiveKey</key>\n\t<real>2.5"),
        std::string::npos);
    EXPECT_NE(xml.output.find("UVY="), std::string::npos); // the data, in base64
}

TEST_F(PreferencesTest, InterruptedWriteLeavesTheOldValues)
{
    auto preferences = Preferences::create(file());
    preferences->setInteger(1, "kept");
    // Stops each write after its temporary file, as a crash before the rename would.
    preferences->setFileWriterForTesting([](const std::filesystem::path& path, const Data& bytes) -> ErrorOr<void> {
        // Writes the bytes to a hidden temporary beside the file and then fails, leaving the real
        // file untouched.
        writeFile(path.parent_path() / ("." + path.filename().string() + ".tmp-crashed"), bytes);
        return Error(PlatformErrorDomain, 1, "stopped before the rename");
    });
    ::testing::internal::CaptureStderr();
    preferences->setInteger(2, "kept");
    preferences->setInteger(3, "lost");
    StandardErrorLog::flush();
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("stopped before the rename"), std::string::npos) << logged;
    // Both failed writes use the same temporary name, so exactly one leftover remains.
    EXPECT_EQ(leftovers().size(), 1u);

    auto afterCrash = Preferences::create(file());
    // The reopened file still holds the last value that was written successfully, and no "lost"
    // key.
    EXPECT_EQ(afterCrash->integerForKey("kept"), 1);
    EXPECT_TRUE(afterCrash->objectForKey("lost").isNull());

    // The unwritten state is still in memory and reaches the file once writing works.
    preferences->setFileWriterForTesting(nullptr);
    // synchronize writes the whole in-memory state, so both values the failed writes left out
    // reach the file.
    EXPECT_FALSE(preferences->synchronize().isError());
    auto afterRetry = Preferences::create(file());
    EXPECT_EQ(afterRetry->integerForKey("kept"), 2);
    EXPECT_EQ(afterRetry->integerForKey("lost"), 3);
}

// Handlers that archive many values at once (the ending) write the file
// once, when the hold is released, with every value in it.
TEST_F(PreferencesTest, HeldChangesAreWrittenOnceWhenReleased)
{
    auto preferences = Preferences::create(file());
    int writes = 0;
    // Counts each write and writes the bytes directly, creating the folder first if it is missing.
    preferences->setFileWriterForTesting([&](const std::filesystem::path& path, const Data& bytes) -> ErrorOr<void> {
        ++writes;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, bytes);
        return {};
    });
    // While writes are held, setters change memory only: ten sets make no write, and releaseWrites
    // makes one write that holds all ten values.
    preferences->holdWrites();
    for (int i = 0; i < 10; ++i)
        preferences->setInteger(i, "value" + std::to_string(i));
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(preferences->releaseWrites().isError());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(Preferences::create(file())->integerForKey("value9"), 9);
    // Released, every change writes again.
    preferences->setInteger(10, "value10");
    EXPECT_EQ(writes, 2);
}

TEST_F(PreferencesTest, DamagedFileIsMovedAsideWholeAndTheStoreStartsEmpty)
{
    // Three ways a file fails to load: bytes cut short, a valid property list whose root is not a
    // dictionary, and bytes that are no property list at all.
    const std::pair<const char*, std::string> damaged[] = {
        { "truncated binary", "bplist00\xd1\x01\x02" },
        { "not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>" },
        { "garbage", std::string(100, '\x07') },
    };
    for (auto& [name, contents] : damaged) {
        SCOPED_TRACE(name);
        // Removing and recreating the folder each round keeps an aside copy from an earlier case
        // out of this one.
        std::filesystem::remove_all(file().parent_path());
        std::filesystem::create_directories(file().parent_path());
        writeFile(file(), contents);
        ::testing::internal::CaptureStderr();
        auto preferences = Preferences::create(file());
        StandardErrorLog::flush();
        std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("reads as empty"), std::string::npos) << logged;
        EXPECT_TRUE(preferences->dictionaryRepresentation().empty());
        ASSERT_TRUE(preferences->movedAsideFile());
        const std::string aside = *preferences->movedAsideFile();
        // rfind at position 0 tests for a prefix: the aside name must be the file's path followed
        // by ".damaged-".
        EXPECT_EQ(aside.rfind(file().string() + ".damaged-", 0), 0u) << aside;
        auto kept = readFile(aside);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), contents);

        // The first write after loading replaces the file with only the new key, while the aside
        // copy keeps the damaged bytes.
        preferences->setBool(true, "fresh");
        auto replaced = PropertyList::read(readFile(file()));
        ASSERT_FALSE(replaced.isError());
        EXPECT_EQ(*replaced, Value(ValueDictionary { { "fresh", true } }));
        kept = readFile(aside);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), contents) << "the copy is never written to";
    }
    // A sound file is not moved.
    EXPECT_FALSE(Preferences::create(file())->movedAsideFile());
}

TEST_F(PreferencesTest, AStoreThatCannotWriteSaysSoOnceAndGoesOnInMemory)
{
    const std::string damaged(100, '\x07');
    // make shapes the disk before the store opens; prepare, when set, adjusts the store after it
    // opens; damagedFileKept requires the file's bytes to survive unchanged.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file)> make;
        std::function<void(Preferences&)> prepare;
        bool damagedFileKept;
    } cases[] = {
        { "a plain file where the folder must be",
            [](const std::filesystem::path& file) {
                std::filesystem::create_directories(file.parent_path().parent_path());
                writeFile(file.parent_path(), "not a folder");
            },
            {}, false },
        { "a disk that refuses the write", [](const std::filesystem::path&) {},
            [](Preferences& preferences) {
                preferences.setFileWriterForTesting(
                    [](const std::filesystem::path& path, const Data&) -> ErrorOr<void> {
                        return FileManager::errorFromErrno(EROFS, "write", path.string());
                    });
            },
            false },
        // Every name beside it taken: the damaged file cannot be put aside, so it is never replaced.
        { "a damaged file that cannot be moved aside",
            [&](const std::filesystem::path& file) {
                std::filesystem::create_directories(file.parent_path());
                writeFile(file, damaged);
                // Fills the aside name for the current second and the numbered names -2 to -100
                // with files, so none of them is free for the damaged file.
                auto stem = file.string() + ".damaged-"
                    + DateFormatter::withPattern("yyyy-MM-dd-HH-mm-ss").stringFromDate(Clock::current().date());
                for (int i = 1; i <= 100; ++i)
                    writeFile(i == 1 ? stem : stem + "-" + std::to_string(i), "taken");
            },
            {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes two levels up, so the case that puts a plain file where the folder belongs also
        // starts from nothing.
        std::filesystem::remove_all(file().parent_path().parent_path());
        c.make(file());
        std::vector<std::string> told;
        // The handler is static, so it is reset to empty at the end of each case to keep it from
        // outliving told.
        Preferences::setUnwritableHandler([&](const std::filesystem::path& path, const Error& error) {
            told.push_back(path.string() + ": " + error.localizedDescription);
        });
        ::testing::internal::CaptureStderr();
        auto preferences = Preferences::create(file());
        if (c.prepare)
            c.prepare(*preferences);

        // Found before anything is set, and told once however often it fails.
        EXPECT_TRUE(preferences->checkWritable().isError());
        EXPECT_EQ(told.size(), 1u);
        preferences->setInteger(1, "first");
        preferences->setInteger(2, "second");
        EXPECT_TRUE(preferences->synchronize().isError());
        // One line on standard error for the one cause, not one per write.
        StandardErrorLog::flush();
        auto logged = ::testing::internal::GetCapturedStderr();
        size_t lines = 0;
        // Counts occurrences of the "Preferences: " prefix in the captured output; moving at one
        // past each hit finds the next.
        for (size_t at = 0; (at = logged.find("Preferences: ", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, 1u) << logged;
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front().rfind(file().string() + ": ", 0), 0u) << told.front();
        // Values still read back from memory despite the failed writes.
        EXPECT_EQ(preferences->integerForKey("second"), 2);
        if (c.damagedFileKept) {
            auto kept = readFile(file());
            EXPECT_EQ(std::string(kept.begin(), kept.end()), damaged);
        }
        Preferences::setUnwritableHandler({});
    }
}

TEST_F(PreferencesTest, AWritableStoreSaysNothing)
{
    int told = 0;
    // The handler is static and set for the whole process, so it is cleared at the end of the
    // test.
    Preferences::setUnwritableHandler([&](const std::filesystem::path&, const Error&) { ++told; });
    auto preferences = Preferences::create(file());
    EXPECT_FALSE(preferences->checkWritable().isError());
    preferences->setInteger(1, "key");
    EXPECT_EQ(told, 0);
    EXPECT_EQ(Preferences::create(file())->integerForKey("key"), 1);
    Preferences::setUnwritableHandler({});
}

TEST_F(PreferencesTest, RefusedValueChangesNothing)
{
    auto preferences = Preferences::create(file());
    preferences->setInteger(5, "key");
    ::testing::internal::CaptureStderr();
    // Two values the store refuses: neither may change the existing key or add a new one, and the
    // file keeps its one entry.
    preferences->setObject(ValueArray { Value() }, "key");
    preferences->setObject(std::string("\xff"), "other");
    StandardErrorLog::flush();
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("was not stored"), std::string::npos);
    EXPECT_EQ(preferences->integerForKey("key"), 5);
    EXPECT_TRUE(preferences->objectForKey("other").isNull());
    EXPECT_EQ(Preferences::create(file())->dictionaryRepresentation().size(), 1u);
}

TEST_F(PreferencesTest, ConcurrentWritersAllReachTheFile)
{
    auto preferences = Preferences::create(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread sets its own key ten times, ending at 9, and reads thread0 between writes;
        // the reopened file must hold every thread's last value.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                preferences->setInteger(i, "thread" + std::to_string(t));
                (void)preferences->integerForKey("thread0");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto reread = Preferences::create(file());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reread->integerForKey("thread" + std::to_string(t)), 9);
}

TEST_F(PreferencesTest, StandardStoreUsesTheConfiguredFile)
{
    // Points the shared store at this test's file; after the reset with an empty path, the
    // standard store is expected not to see the key.
    Preferences::setStandardPath(file());
    Preferences::standard()->setInteger(3, "standard");
    EXPECT_EQ(Preferences::create(file())->integerForKey("standard"), 3);
    Preferences::setStandardPath({});
    EXPECT_TRUE(Preferences::standard()->objectForKey("standard").isNull());
}

}
