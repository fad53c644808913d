/*
 * End-to-end test that drives the running app through text automation commands. It opens the
 * sequence panel, adds two steps and a wait, drags the wait to the top, and drags a row sideways
 * to remove it. It then saves the sequence under a typed name and loads it. After the app quits,
 * it checks the screenshots, the stored database rows and the usage-signal spool.
 */
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/SqliteShell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Polls the "panel sequence" answer until wanted accepts its parsed fields; what comes back if
// that never happens is up to waitForAnswer.
AnswerFields waitForPanel(AppProcess& app, const std::function<bool(AnswerFields&)>& wanted)
{
    return waitForAnswer(app, "panel sequence", wanted);
}

} // namespace

TEST(EndToEnd, SequencePanelBuildsReordersSavesAndLoadsASequence)
{
    TemporaryFolder home("sequence");
    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());

    ASSERT_EQ(app.command("tap-id focus"), "ok");
    ASSERT_EQ(app.command("wait-id sequence"), "ok");
    ASSERT_EQ(app.command("tap-id sequence"), "ok");
    auto panel = waitForPanel(app, [](auto& p) { return p["open"] == "1"; });
    ASSERT_EQ(panel["open"], "1");
    app.command("wait 1");
    for (auto* button : { "sequence.add", "sequence.add", "sequence.wait" })
        ASSERT_EQ(app.command(std::string("tap-id ") + button), "ok");
    panel = answerFields(app.command("panel sequence"));
    // Each add tap appends a step of type 1 and the wait tap one of type 5, so three taps give
    // "1,1,5".
    EXPECT_EQ(panel["order"], "1,1,5");
    EXPECT_EQ(panel["rows"], "3");

    // The wait step goes to the top; the middle row is pulled away to the right.
    ASSERT_EQ(app.command("press-drag-id sequence.row.3 0 -100"), "ok");
    app.command("wait 0.5");
    // Dragging row 3 up by 100 points moves the wait step first, giving "5,1,1".
    EXPECT_EQ(answerFields(app.command("panel sequence"))["order"], "5,1,1");
    ASSERT_EQ(app.command("drag-id sequence.row.2 320 0"), "ok");
    panel = waitForPanel(app, [](auto& p) { return p["order"] == "5,1"; });
    EXPECT_EQ(panel["order"], "5,1");
    EXPECT_EQ(app.command("describe-id sequence.row.1"), "ok shown=1 enabled=1 selected=0");
    ASSERT_EQ(app.command("screenshot " + (home.path / "panel.png").string()), "ok");

    ASSERT_EQ(app.command("tap-id sequence.save"), "ok");
    app.command("wait 0.5");
    ASSERT_EQ(app.command("type Dawn"), "ok");
    ASSERT_EQ(app.command("key return"), "ok");
    // The name is typed into the save prompt; the panel is polled until it reports saved and mode
    // 0.
    panel = waitForPanel(app, [](auto& p) { return p["saved"] == "1" && p["mode"] == "0"; });
    EXPECT_EQ(panel["saved"], "1");
    EXPECT_EQ(panel["mode"], "0");

    ASSERT_EQ(app.command("tap-id sequence.load"), "ok");
    panel = answerFields(app.command("panel sequence"));
    // Loading switches the panel to mode 1, where it lists a single row.
    EXPECT_EQ(panel["mode"], "1");
    EXPECT_EQ(panel["rows"], "1");
    app.command("wait 0.5");
    ASSERT_EQ(app.command("screenshot " + (home.path / "load.png").string()), "ok");
    ASSERT_TRUE(app.quit());

    // Over 10000 bytes is taken to mean each screenshot holds a real image.
    EXPECT_GT(fs::file_size(home.path / "panel.png"), 10000u);
    EXPECT_GT(fs::file_size(home.path / "load.png"), 10000u);
    auto database = home.path / "Application Support" / "skelliper.realm";
    EXPECT_EQ(
        sqliteShell(database, "SELECT userCreatedTitle, displayNumber, functionType FROM RealmSequence"), "Dawn|1|1");
    EXPECT_EQ(sqliteShell(database,
                  "SELECT s.sequenceStepType, s.stepNumber FROM \"RealmSequence.realmSteps\" l "
                  "JOIN RealmSequenceStep s ON s._id = l.target ORDER BY l.position"),
        "5|1\n1|2");
    std::ifstream spool(home.path / "Library" / "UsageReports" / "signals.jsonl");
    std::stringstream signals;
    signals << spool.rdbuf();
    EXPECT_NE(signals.str().find("\"v2.sequence_saved\""), std::string::npos);
}
