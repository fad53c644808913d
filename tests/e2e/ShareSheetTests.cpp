/*
 * End-to-end tests that drive the running app through automation commands to copy a library clip
 * via the share sheet into the user's videos folder, then check that folder's files. The fixture
 * builds a home with Documents, config and Videos, and writes a user-dirs file naming Videos. It
 * points XDG_CONFIG_HOME at that config folder for the life of the case and restores the old value
 * afterwards. The cases cover a name clash, an unwritable folder and a full disk, the last two
 * using a tmpfs mounted over Videos.
 */
#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A small file system mounted over a folder for one case; gone afterwards.
// Mounting needs the right to; without it the case is skipped.
struct SmallFileSystem {
    // Mounts a tmpfs at `at` with the given flags and options; any failure, such as lacking the
    // privilege, only leaves `mounted` false, so each case decides whether to skip or fail.
    SmallFileSystem(const fs::path& at, unsigned long flags, const std::string& options)
        : path(at)
    {
        mounted = ::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    // Unmounts only what this object mounted; MNT_DETACH detaches lazily, so the unmount succeeds
    // even if the app still holds a file there.
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    fs::path path;
    bool mounted = false;
};

// The user's own videos folder, named by the desktop's user-dirs file.
struct ShareEndToEnd : ::testing::Test {
    // Declared first because members initialise in declaration order, and `videos` and `clip` are
    // built from `home.path`.
    TemporaryFolder home { "share" };
    fs::path videos = home.path / "Videos";
    fs::path clip = home.path / "Documents" / "2026-12-14-11-00-00.mov";
    std::string savedConfigHome;
    ShareEndToEnd()
    {
        fs::create_directories(home.path / "Documents");
        fs::create_directories(home.path / "config");
        fs::create_directories(videos);
        // Written before XDG_CONFIG_HOME is pointed at this folder, so the app finds
        // XDG_VIDEOS_DIR set to the fixture's Videos folder.
        std::ofstream(home.path / "config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
        // An unset variable is saved as empty, and the destructor then unsets it again; a variable
        // that was set to "" is also unset on restore.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            savedConfigHome = old;
        ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
    }
    ~ShareEndToEnd() override
    {
        if (savedConfigHome.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
    }
    // Share → "Copy to Folder…" → the chooser opens on the videos folder → "Copy Here".
    static void copyToVideos(AppProcess& app, const fs::path& screenshot = {})
    {
        // Each step ASSERTs, which only returns from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the case.
        ASSERT_EQ(app.command("drag-id library.infoSide 150 0 0.15"), "ok");
        ASSERT_EQ(app.command("wait 0.5"), "ok");
        ASSERT_EQ(app.command("tap-id library.copy"), "ok");
        ASSERT_EQ(app.command("wait-id share.copyToFolder 20"), "ok") << app.output();
        ASSERT_EQ(app.command("tap-id share.copyToFolder"), "ok");
        ASSERT_EQ(app.command("wait-id folder.choose 20"), "ok") << "no folder chooser";
        // The screenshot is taken only when a path is given, while the folder chooser is on
        // screen.
        if (!screenshot.empty())
            ASSERT_TRUE(takeScreenshot(app, screenshot.parent_path(), screenshot.filename().string()));
        ASSERT_EQ(app.command("tap-id folder.choose"), "ok");
        // The spinner stops once the copy has answered.
        auto spinner
            = waitForAnswer(app, "describe-id library.activity", [](AnswerFields& f) { return f["shown"] == "0"; });
        EXPECT_EQ(spinner["shown"], "0");
    }
    // Sorted so results compare equal to a literal list regardless of directory order; hidden
    // files are listed too, which lets a leftover partial copy show.
    static std::vector<std::string> namesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void openLibrary(AppProcess& app)
    {
        std::string messages;
        // The 640x360, 3 s clip is written into Documents before the app is awaited and the
        // library opened; ffmpeg's messages explain a failure.
        ASSERT_TRUE(makeTestMovieWithFFmpeg(clip.string(), { .width = 640, .height = 360, .seconds = 3 }, &messages))
            << messages;
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(openClipLibrary(app));
    }
    // Taps OK, then requires the app to report no alert left.
    static void dismissAlert(AppProcess& app)
    {
        ASSERT_EQ(app.command("tap-button OK"), "ok");
        ASSERT_EQ(app.command("wait 0.5"), "ok");
        EXPECT_EQ(app.command("alert"), "ok none");
    }
};

}

// The user's file already has the clip's name, so the copy must take a numbered name and leave
// that file byte-for-byte as written.
TEST_F(ShareEndToEnd, CopyToFolderNumbersAClashAndKeepsTheUsersFile)
{
    std::ofstream(videos / clip.filename()) << "the user's own file of that name";
    AppProcess app(home.path.string());
    ASSERT_NO_FATAL_FAILURE(openLibrary(app));

    // A name already taken gets the next number; the user's file stays as it was.
    ASSERT_NO_FATAL_FAILURE(copyToVideos(app, home.path / "share-folder-chooser.png"));
    EXPECT_EQ(app.command("alert"), "ok none");
    // "name 2.mov" sorts before "name.mov" because a space sorts before a dot.
    EXPECT_EQ(namesIn(videos), (std::vector<std::string> { "2026-12-14-11-00-00 2.mov", "2026-12-14-11-00-00.mov" }));
    EXPECT_EQ(fs::file_size(videos / "2026-12-14-11-00-00 2.mov"), fs::file_size(clip));
    EXPECT_EQ(
        fs::file_size(videos / "2026-12-14-11-00-00.mov"), std::string("the user's own file of that name").size());
    ASSERT_TRUE(app.quit());
}

// A Videos folder the copy cannot write to must yield an alert and add no file.
TEST_F(ShareEndToEnd, CopyToAFolderItCannotWriteReportsIt)
{
    AppProcess app(home.path.string());
    ASSERT_NO_FATAL_FAILURE(openLibrary(app));
    // A folder that cannot be written to gives its error and gets nothing.
    {
        // Permissions do not stop the superuser: there, a read-only file system.
        std::optional<SmallFileSystem> mount;
        // Root ignores permission bits, so it gets a read-only tmpfs; other users lose the
        // folder's write bit but keep read and exec so it can still be listed.
        if (geteuid() == 0) {
            mount.emplace(videos, MS_RDONLY, "size=1m");
            ASSERT_TRUE(mount->mounted) << "mounting a read-only folder failed";
        } else {
            fs::permissions(videos, fs::perms::owner_read | fs::perms::owner_exec);
        }
        auto before = namesIn(videos);
        ASSERT_NO_FATAL_FAILURE(copyToVideos(app));
        auto alert = app.command("alert");
        // rfind with position 0 checks that the alert starts with this prefix.
        EXPECT_EQ(alert.rfind("ok Failed sharing action | ", 0), 0u) << alert;
        EXPECT_TRUE(alert.find("Read-only file system") != std::string::npos
            || alert.find("Permission denied") != std::string::npos)
            << alert;
        // It names the copy asked for, not the hidden file it would be written under.
        EXPECT_EQ(alert.find(".part-"), std::string::npos) << alert;
        EXPECT_EQ(namesIn(videos), before);
        dismissAlert(app);
        // Write permission is restored so the temporary home can be removed; the mount is undone
        // when the optional leaves scope at the end of this block.
        if (!mount)
            fs::permissions(videos, fs::perms::owner_all);
    }

    ASSERT_TRUE(app.quit());
}

// Fails the copy through lack of space: a 64 KiB tmpfs over Videos, with the case skipped when it
// cannot be mounted.
TEST_F(ShareEndToEnd, CopyToAFullDiskReportsItAndLeavesNoPartialCopy)
{
    SmallFileSystem full(videos, 0, "size=64k");
    if (!full.mounted)
        GTEST_SKIP() << "a full disk needs a small file system mounted over the folder";
    AppProcess app(home.path.string());
    ASSERT_NO_FATAL_FAILURE(openLibrary(app));
    // 64 * 1024 = 65536 bytes, the tmpfs size, so a clip larger than that cannot fit.
    ASSERT_GT(fs::file_size(clip), 64u * 1024);
    ASSERT_NO_FATAL_FAILURE(copyToVideos(app));
    auto alert = app.command("alert");
    EXPECT_EQ(alert.rfind("ok Failed sharing action | ", 0), 0u) << alert;
    EXPECT_NE(alert.find("No space left on device"), std::string::npos) << alert;
    EXPECT_EQ(alert.find(".part-"), std::string::npos) << alert;
    ASSERT_TRUE(takeScreenshot(app, home.path, "share-disk-full.png"));
    // Nothing may remain, not even a hidden partial file.
    EXPECT_TRUE(namesIn(videos).empty()); // the partial copy (a hidden file) is gone too
    dismissAlert(app);
    EXPECT_TRUE(fs::exists(clip));
    ASSERT_TRUE(app.quit());
}
