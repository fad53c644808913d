// Gestures on the live picture of the running app: panels and functions by
// swipes, quick zoom by double taps, the radial menu and the inspection window.

#include "tests/e2e/AppProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Splits a state answer on whitespace into key=value pairs and skips tokens without '=';
// "controlPanel=1 function=focus" gives two entries. Callers index with operator[], so a missing
// key reads as an empty string.
std::map<std::string, std::string> state(AppProcess& app)
{
    std::map<std::string, std::string> values;
    std::istringstream in(app.command("state"));
    std::string item;
    while (in >> item)
        if (auto at = item.find('='); at != std::string::npos)
            values[item.substr(0, at)] = item.substr(at + 1);
    return values;
}

struct GesturesEndToEnd : ::testing::Test {
    fs::path home;
    GesturesEndToEnd()
    {
        // mkdtemp fills in the XXXXXX of this writable array in place.
        char pattern[] = "/tmp/skelliper-e2e-gestures-XXXXXX";
        home = mkdtemp(pattern);
    }
    ~GesturesEndToEnd() override { fs::remove_all(home); }

    // Every signal type found in the spool. Malformed lines are skipped, and a signal without a
    // type adds an empty string.
    std::set<std::string> signalTypes() const
    {
        std::set<std::string> types;
        std::ifstream spool(home / "Library" / "UsageReports" / "signals.jsonl");
        for (std::string line; std::getline(spool, line);) {
            auto signal = nlohmann::json::parse(line, nullptr, false);
            if (!signal.is_discarded())
                types.insert(signal.value("type", ""));
        }
        return types;
    }
};

} // namespace

TEST_F(GesturesEndToEnd, SwipesQuickZoomAndTheInspectionWindow)
{
    AppProcess app(home.string());
    ASSERT_TRUE(app.waitUntilReady());

    // A downward swipe near the top opens the control panel and an upward one just below closes
    // it; lower down, vertical and horizontal swipes pick the function.
    ASSERT_EQ(app.command("swipe 640 150 down"), "ok");
    EXPECT_EQ(state(app)["controlPanel"], "1");
    ASSERT_EQ(app.command("swipe 640 250 up"), "ok");
    EXPECT_EQ(state(app)["controlPanel"], "0");
    ASSERT_EQ(app.command("swipe 640 600 up"), "ok");
    EXPECT_EQ(state(app)["function"], "exposure");
    ASSERT_EQ(app.command("swipe 500 300 right"), "ok");
    EXPECT_EQ(state(app)["function"], "focus");

    // Each double tap at the same spot steps the quick zoom: x3.0, then x6.0, then back to no
    // label.
    for (const char* label : { "x3.0", "x6.0", "" }) {
        ASSERT_EQ(app.command("double-tap 1200 20"), "ok");
        EXPECT_EQ(state(app)["quickZoom"], label);
    }

    // Held, then dragged onto the middle item (inspect), which opens above the finger.
    ASSERT_EQ(app.command("press-drag 640 400 640 310 1.0"), "ok");
    auto shown = state(app);
    EXPECT_EQ(shown["inspection"], "shown");
    EXPECT_EQ(shown["inspectionMode"], "1");
    EXPECT_EQ(shown["magnification"], "5");
    // A tap inside the open window moves the inspection mode from 1 to 2.
    ASSERT_EQ(app.command("tap-at 640 300"), "ok");
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    EXPECT_EQ(state(app)["inspectionMode"], "2");
    ASSERT_EQ(app.command("screenshot " + (home / "inspection.png").string()), "ok");
    // The screenshot must exceed 10000 bytes, a check that something was drawn.
    EXPECT_GT(fs::file_size(home / "inspection.png"), 10000u);

    // The right-hand item locks focus; the menu closes once the camera has focused.
    ASSERT_EQ(app.command("press-drag 640 400 704 336 1.0"), "ok");
    // Polls up to 50 times at 0.2 s, since the menu closes only after focusing finishes.
    for (int i = 0; i < 50 && state(app)["menu"] != "0"; ++i)
        ASSERT_EQ(app.command("wait 0.2"), "ok");
    EXPECT_EQ(state(app)["menu"], "0");

    // A tap outside the window hides it.
    ASSERT_EQ(app.command("tap-at 1000 80"), "ok");
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    EXPECT_EQ(state(app)["inspection"], "hidden");

    ASSERT_TRUE(app.quit());
    // Read after quit so the app has written its signals; each of the four listed types must
    // appear at least once.
    auto types = signalTypes();
    for (const char* type :
        { "v2.interface_gesture", "v2.functionality_gesture", "v2.capture_help", "v2.inspection_window" })
        EXPECT_TRUE(types.count(type)) << type;
}
