// Locks chosen in the radial menu of the running app: the camera meters the
// point pressed, whether the press starts on the picture or on an open panel.

#include "tests/e2e/AutomationAnswers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The camera's exposure (duration x ISO) once a lock chosen from a press at
// (x, y) has finished, the exposure item being up and to the left of the press.
double lockExposureFrom(AppProcess& app, int x, int y)
{
    std::string drag = "press-drag " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x - 64) + " "
        + std::to_string(y - 64) + " 1.0";
    EXPECT_EQ(app.command(drag), "ok");
    auto fields = waitForAnswer(app, "state", [](AnswerFields& f) { return f["menu"] == "0"; });
    EXPECT_EQ(app.command("wait 1"), "ok");
    fields = answerFields(app.command("state"));
    auto reading = fields["exposure"];
    auto comma = reading.find(',');
    if (comma == std::string::npos)
        return 0;
    return std::atof(reading.substr(0, comma).c_str()) * std::atof(reading.substr(comma + 1).c_str());
}

} // namespace

TEST(RadialMenuEndToEnd, ALockPressedOverAnOpenExposurePanelMetersThatPoint)
{
    TemporaryFolder home("radial-lock");
    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());

    // The shutter slider's row of the exposure panel, and a spot on the picture's upper right.
    const int rowX = 250, rowY = 616, otherX = 900, otherY = 260;
    double onRow = lockExposureFrom(app, rowX, rowY);
    double elsewhere = lockExposureFrom(app, otherX, otherY);
    ASSERT_GT(onRow, 0);
    ASSERT_GT(std::abs(onRow / elsewhere - 1), 0.02) << "the two spots meter alike";
    ASSERT_EQ(app.command("state").find("function=exposure") != std::string::npos, true);

    // The panel is open now; each lock pressed on its row meters the row's spot again.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NEAR(lockExposureFrom(app, rowX, rowY) / onRow, 1, 0.01);
        EXPECT_NEAR(lockExposureFrom(app, otherX, otherY) / elsewhere, 1, 0.01);
    }
    ASSERT_TRUE(app.quit());
}
