// The settings database is closed at every ending: nothing is left beside it,
// and the file alone holds what was written.  A database the app will not use
// keeps its bytes and its journal.
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/SqliteShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path databaseIn(const fs::path& home)
{
    return home / "Application Support" / "skelliper.realm";
}

// What lies beside the database: its journal and shared index, when left.
std::vector<std::string> leftBeside(const fs::path& database)
{
    std::vector<std::string> left;
    for (const char* suffix : { "-wal", "-shm", "-journal" })
        if (fs::exists(database.string() + suffix))
            left.push_back(database.filename().string() + suffix);
    return left;
}

// A folder whose files cannot be renamed or made; for the superuser, whom
// permissions do not stop, a read-only file system holding the folder's files.
struct ReadOnlyFolder {
    explicit ReadOnlyFolder(const fs::path& folder)
        : path(folder)
    {
        if (geteuid() != 0) {
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
            ready = true;
            return;
        }
        auto saved = path.string() + ".files";
        fs::rename(path, saved);
        fs::create_directory(path);
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=8m") != 0)
            return;
        mounted = true;
        for (const auto& entry : fs::directory_iterator(saved))
            fs::copy(entry.path(), path / entry.path().filename());
        ready = ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
        else if (geteuid() != 0)
            fs::permissions(path, fs::perms::owner_all);
    }
    fs::path path;
    bool mounted = false;
    bool ready = false;
};

constexpr int EndingRuns = 6;

// A take, then the settings opened and closed: the main thread and the queues each hold a handle.
void recordAndCloseTheSettings(AppProcess& app)
{
    ASSERT_TRUE(recordASecond(app));
    // The overview opens the whole settings, whose close button then comes in.
    ASSERT_TRUE(runSteps(app, { "tap settings", "wait-id settings.overview.4 10", "tap-id settings.overview.4" }));
    ASSERT_TRUE(closeTheOverlay(app));
}

// Nothing beside the database, and the file alone, copied where no journal
// can follow it, holds the settings closing the overlay stored.
void expectTheDatabaseAlone(const fs::path& home)
{
    auto database = databaseIn(home);
    EXPECT_EQ(leftBeside(database), std::vector<std::string> {});
    auto alone = home / "alone.realm";
    fs::copy_file(database, alone);
    EXPECT_EQ(sqliteShell(alone,
                  "SELECT COUNT(*) FROM RealmUserSettings WHERE identifier = "
                  "'QVMSettingsCurrentSettingsRealmIdentifier'"),
        "1");
}

} // namespace

namespace {

// Ends the app six times after a take and the settings (0: quit, else the
// signal): the queues' handles close at the same moment, each racing the
// others, so each ending is tried often.
void nothingLeftAfter(int signal)
{
    for (int run = 0; run < EndingRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        TemporaryFolder home("database-ending");
        {
            AppProcess app(home.path.string());
            ASSERT_TRUE(app.waitUntilReady());
            ASSERT_NO_FATAL_FAILURE(recordAndCloseTheSettings(app));
            if (signal) {
                app.signal(signal);
                ASSERT_EQ(app.waitForExit(30), 0);
            } else {
                ASSERT_TRUE(app.quit());
            }
        }
        expectTheDatabaseAlone(home.path);
    }
}

} // namespace

// One ending a test: six launches each, which a loaded machine makes long.
TEST(DatabaseEndToEnd, NothingIsLeftBesideTheDatabaseAfterQuit)
{
    nothingLeftAfter(0);
}
TEST(DatabaseEndToEnd, NothingIsLeftBesideTheDatabaseAfterSIGTERM)
{
    nothingLeftAfter(SIGTERM);
}
TEST(DatabaseEndToEnd, NothingIsLeftBesideTheDatabaseAfterSIGINT)
{
    nothingLeftAfter(SIGINT);
}
TEST(DatabaseEndToEnd, NothingIsLeftBesideTheDatabaseAfterSIGHUP)
{
    nothingLeftAfter(SIGHUP);
}

// Closing the window, as its close button does, ends the app as quitting does.
TEST(DatabaseEndToEnd, NothingIsLeftBesideTheDatabaseAfterTheWindowCloses)
{
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no X server could start: " << display.whyNot();
    for (int run = 0; run < EndingRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        TemporaryFolder home("database-window-ending");
        {
            AppProcess app(home.path.string(), {}, display.name());
            ASSERT_TRUE(app.waitUntilReady());
            ASSERT_NO_FATAL_FAILURE(recordAndCloseTheSettings(app));
            std::string window;
            ASSERT_TRUE(display.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Skelliper$" }, &window));
            ASSERT_TRUE(display.closeWindow(window.substr(0, window.find('\n'))));
            ASSERT_EQ(app.waitForExit(30), 0);
        }
        expectTheDatabaseAlone(home.path);
    }
}

// A newer version's database whose last commit still sits in its journal (that
// version was killed) is refused without a write: the file and the journal
// stay byte for byte, and the version the journal holds is the one told.
TEST(DatabaseEndToEnd, ANewerDatabaseWithItsJournalIsLeftByteForByte)
{
    TemporaryFolder home("newer-journal");
    auto database = databaseIn(home.path);
    {
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        // Written beside the running app, the change stays in the journal: the app's connection keeps it there.
        EXPECT_EQ(sqliteShell(database, "PRAGMA user_version = 5"), "");
        app.signal(SIGKILL);
        app.waitForExit(30);
    }
    ASSERT_TRUE(fs::exists(database.string() + "-wal"));
    ASSERT_GT(fs::file_size(database.string() + "-wal"), 0u);
    auto fileBefore = fileBytes(database);
    auto journalBefore = fileBytes(database.string() + "-wal");
    {
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("wait-state alert=1 20"), "ok");
        auto alert = app.command("alert");
        EXPECT_EQ(alert.rfind("ok Settings from a newer version | ", 0), 0u) << alert;
        ASSERT_TRUE(app.quit());
    }
    EXPECT_TRUE(fileBytes(database) == fileBefore);
    ASSERT_TRUE(fs::exists(database.string() + "-wal"));
    EXPECT_TRUE(fileBytes(database.string() + "-wal") == journalBefore);
}

// A damaged database in a folder the app cannot write is told by its damage
// (its first page reads well; later ones do not), and left as it is.
TEST(DatabaseEndToEnd, ADamagedDatabaseInAReadOnlyFolderIsToldByItsDamage)
{
    TemporaryFolder home("damaged-read-only");
    auto database = databaseIn(home.path);
    {
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(app.quit());
    }
    ASSERT_EQ(leftBeside(database), std::vector<std::string> {});
    ASSERT_GT(fs::file_size(database), 4u * 4096);
    {
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(3 * 4096);
        file << std::string(200, '\x7f');
    }
    auto before = fileBytes(database);
    ReadOnlyFolder folder(database.parent_path());
    if (!folder.ready)
        GTEST_SKIP() << "no read-only folder can be made here";
    {
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("wait-state alert=1 20"), "ok");
        auto alert = app.command("alert");
        EXPECT_EQ(alert.rfind("ok Damaged settings database | The settings database could not be opened (", 0), 0u)
            << alert;
        EXPECT_NE(alert.find("could not be moved aside"), std::string::npos) << alert;
        EXPECT_EQ(alert.find("readonly"), std::string::npos) << alert;
        ASSERT_TRUE(app.quit());
    }
    EXPECT_TRUE(fileBytes(database) == before);
}

// A database the app only looks at — a newer version's, or a damaged one put
// aside for a fresh file — gets no new file beside it.
TEST(DatabaseEndToEnd, ADatabaseTheAppOnlyLooksAtGetsNothingBesideIt)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* alert;
    } cases[] = {
        { "newer", [](const fs::path& database) { sqliteShell(database, "PRAGMA user_version = 5"); },
            "ok Settings from a newer version | " },
        { "damaged",
            [](const fs::path& database) {
                std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(3 * 4096);
                file << std::string(200, '\x7f');
            },
            "ok Damaged settings database | " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder home("looked-at-database");
        auto database = databaseIn(home.path);
        {
            AppProcess app(home.path.string());
            ASSERT_TRUE(app.waitUntilReady());
            ASSERT_TRUE(app.quit());
        }
        ASSERT_GT(fs::file_size(database), 4u * 4096);
        c.spoil(database);
        ASSERT_EQ(leftBeside(database), std::vector<std::string> {});
        auto before = fileBytes(database);
        {
            AppProcess app(home.path.string());
            ASSERT_TRUE(app.waitUntilReady());
            ASSERT_EQ(app.command("wait-state alert=1 20"), "ok");
            auto alert = app.command("alert");
            EXPECT_EQ(alert.rfind(c.alert, 0), 0u) << alert;
            ASSERT_TRUE(app.quit());
        }
        // The file itself, or its copy put aside, as it was; nothing else but the fresh file.
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(database.parent_path()))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty());
        if (std::string(c.name) == "newer") {
            EXPECT_EQ(files, std::vector<std::string> { "skelliper.realm" });
            EXPECT_TRUE(fileBytes(database) == before);
        } else {
            ASSERT_EQ(files.size(), 2u) << files.back();
            EXPECT_EQ(files[0], "skelliper.realm");
            EXPECT_EQ(files[1].rfind("skelliper.realm.damaged-", 0), 0u) << files[1];
            EXPECT_TRUE(fileBytes(database.parent_path() / files[1]) == before);
        }
    }
}
