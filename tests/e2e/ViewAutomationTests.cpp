/*
 * Launches the app in a fresh temporary home and checks the automation protocol: views are found,
 * tapped and described by identifier. Unknown views and keys produce error answers. A tap starts
 * and stops a recording, and after quit exactly one .mov remains in Documents.
 */
#include "tests/e2e/AppProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct TemporaryHome {
    TemporaryHome()
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/skelliper-e2e-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TemporaryHome() { fs::remove_all(path); }
    fs::path path;
};

// Counts only .mov files and gives 0 when the folder does not exist.
std::size_t moviesIn(const fs::path& folder)
{
    std::size_t n = 0;
    if (fs::exists(folder))
        for (auto& entry : fs::directory_iterator(folder))
            n += entry.path().extension() == ".mov";
    return n;
}

} // namespace

TEST(EndToEnd, ViewsAreFoundTappedAndDescribedByIdentifier)
{
    TemporaryHome home;
    AppProcess app(home.path);
    ASSERT_EQ(app.command("wait-preview 60"), "ok") << app.output();
    ASSERT_EQ(app.command("wait-splash 30"), "ok");
    ASSERT_EQ(app.command("wait-id record 10"), "ok");
    EXPECT_EQ(app.command("describe-id record"), "ok shown=1 enabled=1 selected=0");
    EXPECT_EQ(app.command("describe-id nothing-by-this-name"), "error no view nothing-by-this-name");
    EXPECT_EQ(app.command("key sideways"), "error unknown key sideways");
    ASSERT_EQ(app.command("tap-id record"), "ok");
    ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
    EXPECT_EQ(app.command("describe-id record"), "ok shown=1 enabled=1 selected=1");
    ASSERT_EQ(app.command("wait 2"), "ok");
    // The extra numbers give the point within the view to tap.
    ASSERT_EQ(app.command("tap-id record 0.5 0.5"), "ok");
    ASSERT_EQ(app.command("wait-recording 0 30"), "ok") << app.output();
    ASSERT_EQ(app.command("quit"), "ok");
    ASSERT_EQ(app.waitForExit(30), 0);
    EXPECT_EQ(moviesIn(home.path / "Documents"), 1u);
}
