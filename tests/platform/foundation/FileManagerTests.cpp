/*
 * Tests FileManager's file operations and the error code each refusal gives, its directory
 * listings, read size limits and disk-space query, and AppHome's folder layout and default path.
 * The fixture gives every test a fresh temporary directory and builds all paths inside it.
 * `codeOf` turns a FileError into the integer that returned errors carry in `code`. The AppHome
 * tests change its process-wide path (and, in the last test, environment variables) and restore
 * the previous values at the end.
 */
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // `m_folder` is already constructed by the time `SetUp` runs. An empty directory string
        // would turn `path("x")` into "/x" at the filesystem root, which the assertion rules out.
        m_dir = m_folder.string();
        ASSERT_FALSE(m_dir.empty());
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    std::string read(const std::string& name) const
    {
        auto data = FileManager::readFile(path(name));
        // A failed read yields the text "<error>", so a comparison fails and shows that text
        // rather than dereferencing an empty result.
        return data ? std::string(data->begin(), data->end()) : "<error>";
    }

    TemporaryDirectory m_folder { "skelliper-files" };
    std::string m_dir;
};

long long codeOf(FileError e)
{
    // Error values carry their code as an integer, so the enum is cast before comparing.
    return static_cast<long long>(e);
}

} // namespace

TEST_F(FileManagerTest, OperationsAndTheirErrors)
{
    // "plain" and "existing" are created first because several cases in the table below act on
    // them.
    ASSERT_FALSE(FileManager::writeAtomically(path("plain"), std::string_view("old")).isError());
    ASSERT_FALSE(FileManager::writeAtomically(path("existing"), std::string_view("keep")).isError());

    struct Case {
        const char* name;
        ErrorOr<void> result;
        std::optional<FileError> expected;
    };
    // The calls in this braced list run in order, so each case sees the effects of the earlier
    // ones. For example, "plain" already holds "new" when the move onto "existing" is refused,
    // "fresh" is created and then moved to "moved", and "a/b" is still non-empty when removing it
    // is refused, because "a/b/c" is removed only afterwards.
    Case cases[] = {
        { "folders made with parents", FileManager::createDirectory(path("a/b/c")), std::nullopt },
        { "existing folder is fine", FileManager::createDirectory(path("a/b")), std::nullopt },
        { "file where a folder must be", FileManager::createDirectory(path("plain")), FileError::NotADirectory },
        { "file in the middle of a path", FileManager::createDirectory(path("plain/sub")), FileError::NotADirectory },
        { "atomic write replaces", FileManager::writeAtomically(path("plain"), std::string_view("new")), std::nullopt },
        { "atomic write into a missing folder", FileManager::writeAtomically(path("none/x"), std::string_view("x")),
            FileError::NoSuchFile },
        { "exclusive create", FileManager::createExclusively(path("fresh"), "made"), std::nullopt },
        { "exclusive create refused", FileManager::createExclusively(path("existing"), "clobber"),
            FileError::FileExists },
        { "move onto an existing file refused", FileManager::moveItem(path("plain"), path("existing")),
            FileError::FileExists },
        { "move of a missing file", FileManager::moveItem(path("missing"), path("elsewhere")), FileError::NoSuchFile },
        { "move to a free name", FileManager::moveItem(path("fresh"), path("moved")), std::nullopt },
        { "remove a non-empty folder refused", FileManager::removeItem(path("a/b")), FileError::DirectoryNotEmpty },
        { "remove a missing file", FileManager::removeItem(path("missing")), FileError::NoSuchFile },
        { "remove an empty folder", FileManager::removeItem(path("a/b/c")), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with no expected error must succeed; if it fails, the error's description is
        // printed.
        if (!c.expected) {
            EXPECT_FALSE(c.result.isError()) << c.result.error().description();
        } else {
            // Stops at the first case that wrongly succeeds, since `error()` would otherwise be
            // read from a success.
            ASSERT_TRUE(c.result.isError());
            EXPECT_EQ(c.result.error().domain, PlatformErrorDomain);
            EXPECT_EQ(c.result.error().code, codeOf(*c.expected)) << c.result.error().description();
        }
    }
    // What the refused operations would have overwritten is intact.
    EXPECT_EQ(read("plain"), "new");
    // "existing" survived both the refused move onto it and the refused exclusive create.
    EXPECT_EQ(read("existing"), "keep");
    // The exclusive create wrote "made" to "fresh", and the later move carried that content to
    // "moved".
    EXPECT_EQ(read("moved"), "made");
    EXPECT_FALSE(FileManager::exists(path("fresh")));
    EXPECT_FALSE(FileManager::exists(path("a/b/c")));
}

TEST_F(FileManagerTest, AtomicWriteLeavesNoTemporaryFiles)
{
    // Two successful writes and one that fails because its folder is missing; afterwards the
    // directory must hold only "prefs", so neither a success nor a failure leaves a temporary file
    // behind.
    ASSERT_FALSE(FileManager::writeAtomically(path("prefs"), std::string_view("1")).isError());
    ASSERT_FALSE(FileManager::writeAtomically(path("prefs"), std::string_view("2")).isError());
    ASSERT_TRUE(FileManager::writeAtomically(path("missing/prefs"), std::string_view("3")).isError());
    auto list = FileManager::contentsOfDirectory(m_dir);
    ASSERT_FALSE(list.isError());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().name, "prefs");
}

TEST_F(FileManagerTest, ListingHasRegularFilesOnlyWithSizeAndDate)
{
    // Two regular files (5 and 0 bytes) are placed next to a folder, a link to one of them, a
    // dangling link and a FIFO. Only the two regular files may appear in the listing, so a link is
    // left out even when its target is a regular file.
    ASSERT_FALSE(FileManager::createExclusively(path("b.mov"), "12345").isError());
    ASSERT_FALSE(FileManager::createExclusively(path("a.mov"), "").isError());
    ASSERT_FALSE(FileManager::createDirectory(path("thumbs")).isError());
    ASSERT_EQ(::symlink(path("b.mov").c_str(), path("link.mov").c_str()), 0);
    ASSERT_EQ(::symlink(path("nowhere").c_str(), path("dangling.mov").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);

    auto list = FileManager::contentsOfDirectory(m_dir);
    ASSERT_FALSE(list.isError());
    ASSERT_EQ(list->size(), 2u);
    // "a.mov" was created after "b.mov" but is listed first, so the listing is expected in name
    // order rather than creation order.
    EXPECT_EQ((*list)[0].name, "a.mov");
    EXPECT_EQ((*list)[0].size, 0u);
    EXPECT_EQ((*list)[1].name, "b.mov");
    EXPECT_EQ((*list)[1].path, path("b.mov"));
    EXPECT_EQ((*list)[1].size, 5u);
    // The creation date must lie within 60 seconds of now, measured in seconds since the reference
    // date.
    double now = Date::now().secondsSinceReferenceDate;
    EXPECT_NEAR((*list)[1].creationDate.secondsSinceReferenceDate, now, 60);
    EXPECT_LE((*list)[1].creationDate, (*list)[1].modificationDate);

    // A link is removed, not its target; a dangling one still counts as existing.
    EXPECT_TRUE(FileManager::exists(path("dangling.mov")));
    // Removing the link must leave its target, "b.mov", in place.
    EXPECT_FALSE(FileManager::removeItem(path("link.mov")).isError());
    EXPECT_TRUE(FileManager::exists(path("b.mov")));

    // Listing a folder that does not exist is an error with code NoSuchFile.
    auto missing = FileManager::contentsOfDirectory(path("nope"));
    ASSERT_TRUE(missing.isError());
    EXPECT_EQ(missing.error().code, codeOf(FileError::NoSuchFile));
}

TEST_F(FileManagerTest, ReadRefusesOversizedFilesAndDiskSpaceIsMeasured)
{
    // The file is 1000 bytes and the limit passed is 999, so a file only one byte over the limit
    // is refused with TooLarge.
    ASSERT_FALSE(FileManager::writeAtomically(path("big"), std::string(1000, 'x')).isError());
    auto read = FileManager::readFile(path("big"), 999);
    ASSERT_TRUE(read.isError());
    EXPECT_EQ(read.error().code, codeOf(FileError::TooLarge));

    // Measures the file system holding the temporary directory; available space can never exceed
    // the total, and a missing path is an error.
    auto space = FileManager::diskSpace(m_dir);
    ASSERT_FALSE(space.isError());
    EXPECT_GT(space->totalBytes, 0u);
    EXPECT_LE(space->availableBytes, space->totalBytes);
    EXPECT_TRUE(FileManager::diskSpace(path("nope")).isError());
}

TEST_F(FileManagerTest, AppHomeMakesItsFoldersOnDemand)
{
    // AppHome's path is process-wide, so the old value is saved here and put back at the end.
    std::string before = AppHome::path();
    AppHome::setPath(path("home"));
    EXPECT_EQ(AppHome::path(), path("home"));
    // Setting the path does not create the folder; it appears only when a folder is first asked
    // for.
    EXPECT_FALSE(FileManager::exists(path("home")));

    // Asking for the preferences folder creates the home folder and "Library/Preferences" beneath
    // it.
    auto prefs = AppHome::preferencesDirectory();
    ASSERT_FALSE(prefs.isError()) << prefs.error().description();
    EXPECT_EQ(*prefs, path("home/Library/Preferences"));
    EXPECT_TRUE(FileManager::isDirectory(*prefs));
    struct stat st;
    ASSERT_EQ(::stat(path("home").c_str(), &st), 0);
    // The home folder is created with mode 0700, owner access only, once the other permission bits
    // are masked off with 0777.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    for (auto folder : { AppHome::Folder::Documents, AppHome::Folder::Logs, AppHome::Folder::Caches,
             AppHome::Folder::ApplicationSupport }) {
        // Each folder accessor creates its folder and returns the same path that `pathOf` computes
        // without creating anything.
        auto made = AppHome::folder(folder);
        ASSERT_FALSE(made.isError());
        EXPECT_EQ(*made, AppHome::pathOf(folder));
        EXPECT_TRUE(FileManager::isDirectory(*made));
    }
    // "Application Support" sits directly under home, not under Library, and its name keeps the
    // space.
    EXPECT_EQ(AppHome::pathOf(AppHome::Folder::ApplicationSupport), path("home/Application Support"));

    // A plain file standing in for Documents is an error, never a path.
    AppHome::setPath(path("other"));
    ASSERT_FALSE(FileManager::createDirectory(path("other")).isError());
    ASSERT_FALSE(FileManager::createExclusively(path("other/Documents"), "not a folder").isError());
    // A regular file already occupies the Documents path, so asking for the folder fails with
    // NotADirectory instead of returning the file's path.
    auto documents = AppHome::documentsDirectory();
    ASSERT_TRUE(documents.isError());
    EXPECT_EQ(documents.error().code, codeOf(FileError::NotADirectory));
    AppHome::setPath(before);
}

TEST(AppHomeDefault, ComesFromTheEnvironment)
{
    // Records whether each variable was set and its value, so unset variables are unset again
    // afterwards instead of being left empty.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    std::string before = AppHome::path();
    // Clearing the override makes `path()` fall back to `defaultPath()`, as the check after
    // SKELLIPER_HOME shows.
    AppHome::setPath({});
    for (const char* name : { "SKELLIPER_HOME", "XDG_DATA_HOME", "HOME" }) {
        const char* v = std::getenv(name);
        saved.push_back({ name, v ? std::optional<std::string>(v) : std::nullopt });
    }
    ::unsetenv("SKELLIPER_HOME");
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DATA_HOME", "/data/", 1);
    // An absolute XDG_DATA_HOME of "/data/" gives "/data/skelliper", with the trailing slash not
    // doubled.
    EXPECT_EQ(AppHome::defaultPath(), "/data/skelliper");
    ::setenv("XDG_DATA_HOME", "relative", 1); // ignored, as relative XDG paths must be
    // A relative XDG_DATA_HOME is skipped, and the default falls back to HOME plus
    // "/.local/share/skelliper".
    EXPECT_EQ(AppHome::defaultPath(), "/home/u/.local/share/skelliper");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(AppHome::defaultPath(), "/home/u/.local/share/skelliper");
    ::setenv("SKELLIPER_HOME", "/chosen", 1);
    // SKELLIPER_HOME takes precedence over both XDG_DATA_HOME and HOME and is used as given.
    EXPECT_EQ(AppHome::defaultPath(), "/chosen");
    EXPECT_EQ(AppHome::path(), "/chosen");
    // An explicit `setPath` takes precedence over the environment.
    AppHome::setPath("/by/option");
    EXPECT_EQ(AppHome::path(), "/by/option");
    AppHome::setPath(before);

    // Restores each variable to the state recorded before the test.
    for (const auto& s : saved) {
        if (s.value)
            ::setenv(s.name, s.value->c_str(), 1);
        else
            ::unsetenv(s.name);
    }
}
