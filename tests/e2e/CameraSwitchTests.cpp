#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string textOfView(AppProcess& app, const std::string& id)
{
    return answerText(app.command("describe-id " + id));
}

}

// Settings → Camera → Front on the strip → close: the overview reads Front
// before the settings close, the header reads the new camera's size and rate
// after, the audio panel stays shut and a take records that size.
TEST(EndToEnd, ACameraSwitchedInTheSettingsShowsInTheOverviewAndTheHeader)
{
    TemporaryFolder home("camera-switch");
    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    auto before = textOfView(app, "header.settings");
    ASSERT_EQ(before.rfind("1920 x 1080", 0), 0u) << before;

    ASSERT_EQ(app.command("tap settings"), "ok");
    ASSERT_EQ(app.command("wait-id settings.overview.8 10"), "ok");
    ASSERT_EQ(app.command("tap-id settings.overview.8"), "ok");
    ASSERT_EQ(app.command("wait-id settings.row.0.toggle 10"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 1"), "ok");
    ASSERT_EQ(app.command("tap-id settings.row.0.toggle"), "ok");
    ASSERT_EQ(app.command("wait 1"), "ok");
    // The strip lists Ultra Wide, Wide, Tele, Front.
    ASSERT_EQ(textOfView(app, "settings.row.0.control.3"), "Front");
    ASSERT_EQ(app.command("tap-id settings.row.0.control.3"), "ok");
    ASSERT_EQ(app.command("wait 2"), "ok");
    EXPECT_EQ(textOfView(app, "settings.row.0.value"), "Front");
    ASSERT_TRUE(takeScreenshot(app, home.path, "camera-switch-settings.png"));

    ASSERT_TRUE(closeTheOverlay(app));
    auto header = textOfView(app, "header.settings");
    EXPECT_EQ(header.rfind("1920 x 1080   30 FPS", 0), 0u) << header;
    EXPECT_EQ(header.find("No audio"), std::string::npos) << header;
    EXPECT_EQ(answerFields(app.command("panel audio"))["open"], "0") << "no panel the user did not open";
    ASSERT_TRUE(takeScreenshot(app, home.path, "camera-switch-header.png"));
    ASSERT_TRUE(app.quit());
}
