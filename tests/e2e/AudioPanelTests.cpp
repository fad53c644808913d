#include "tests/e2e/AutomationAnswers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Asks "panel audio" until `wanted` holds for its answer.
AnswerFields waitForPanel(AppProcess& app, const std::function<bool(AnswerFields&)>& wanted)
{
    return waitForAnswer(app, "panel audio", wanted);
}

// The loudest float sample the sound device has kept.
float loudestSample(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    float sample = 0, loudest = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        if (std::isfinite(sample))
            loudest = std::max(loudest, std::fabs(sample));
    }
    return loudest;
}

} // namespace

TEST(EndToEnd, AudioPanelFollowsPluggedDevicesAndMonitorsOnHeadphones)
{
    TemporaryFolder home("audio");
    auto soundFile = home.path / "monitoring.raw";
    // A sound device that keeps what it plays (tests/support/alsa).
    setenv("ALSA_CONFIG_PATH", (fs::path(SKELLIPER_SOURCE_ROOT) / "tests/support/alsa/recording.conf").c_str(), 1);
    setenv("SKELLIPER_TEST_SOUND_FILE", soundFile.c_str(), 1);
    fs::create_directories(home.path / "home");
    AppProcess app(home.path / "home");
    ASSERT_TRUE(app.waitUntilReady());

    // A headset brings the whole panel out.
    ASSERT_EQ(app.command("audio plug headset"), "ok");
    auto panel = waitForPanel(app, [](auto& p) { return p["open"] == "1" && p["options"] == "1"; });
    EXPECT_EQ(panel["open"], "1") << app.output();
    EXPECT_EQ(panel["options"], "1");
    EXPECT_EQ(panel["input"], "Headset");
    EXPECT_EQ(panel["monitoringEnabled"], "1");
    EXPECT_EQ(panel["gain"], "Manual");
    // The options take touches once their slide has ended.
    ASSERT_EQ(app.command("wait 0.5"), "ok");

    // Monitoring plays the microphone's tone on the sound device.
    ASSERT_EQ(app.command("tap-id audio.monitoring.1"), "ok");
    panel = waitForPanel(app, [](auto& p) { return p["engine"] == "1"; });
    EXPECT_EQ(panel["monitoring"], "1");
    EXPECT_EQ(panel["engine"], "1");
    ASSERT_EQ(app.command("wait 1.5"), "ok");
    EXPECT_GT(loudestSample(soundFile), 0.1f) << "a -20 dBFS tone peaks at 0.14";

    // A USB interface takes over: its gain is automatic.
    ASSERT_EQ(app.command("audio plug usb"), "ok");
    panel = waitForPanel(app, [](auto& p) { return p["count"] == "2/2"; });
    EXPECT_EQ(panel["input"], "USB_Audio_Interface");
    EXPECT_EQ(panel["gain"], "Auto");
    EXPECT_EQ(panel["count"], "2/2");

    // The picker lists both; the first makes the headset current again.
    ASSERT_EQ(app.command("tap-id audio.external"), "ok");
    panel = waitForPanel(app, [](auto& p) { return p["picker"] == "1"; });
    EXPECT_EQ(panel["pickerRows"], "2");
    ASSERT_EQ(app.command("tap-id audio.picker.row.1"), "ok");
    panel = waitForPanel(app, [](auto& p) { return p["count"] == "1/2" && p["picker"] == "0"; });
    EXPECT_EQ(panel["input"], "Headset");
    EXPECT_EQ(panel["count"], "1/2");
    EXPECT_EQ(panel["picker"], "0");

    // Without headphones there is no monitoring.
    ASSERT_EQ(app.command("audio unplug headset"), "ok");
    ASSERT_EQ(app.command("audio unplug usb"), "ok");
    panel = waitForPanel(app, [](auto& p) { return p["monitoringEnabled"] == "0"; });
    EXPECT_EQ(panel["monitoring"], "0");
    EXPECT_EQ(panel["monitoringEnabled"], "0");
    EXPECT_EQ(panel["engine"], "0");

    // Regaining focus twice leaves the meter with its one timer.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(app.command("app inactive"), "ok");
        ASSERT_EQ(app.command("app active"), "ok");
    }
    int before = std::atoi(answerFields(app.command("panel audio"))["meterUpdates"].c_str());
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(app.command("wait 2"), "ok");
    int after = std::atoi(answerFields(app.command("panel audio"))["meterUpdates"].c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(after, before) << "the panel is out: the meter polls";
    EXPECT_LE(after - before, 10 * seconds + 2);
    EXPECT_EQ(app.command("quit"), "ok");
}

// A quick drag of the gain slider belongs to the slider: the gain rises and
// the options stay out.  A swipe right that begins on the pane's own
// background, below its controls, still puts the options away.
TEST(EndToEnd, AQuickDragOfTheGainSliderKeepsTheAudioOptionsOut)
{
    TemporaryFolder home("audio-flick");
    fs::create_directories(home.path / "home");
    AppProcess app(home.path / "home");
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_EQ(app.command("audio plug headset"), "ok");
    ASSERT_EQ(app.command("wait 2"), "ok");
    ASSERT_EQ(answerFields(app.command("panel audio"))["options"], "1") << app.output();
    auto gain = [&] { return std::atof(answerFields(app.command("describe-id audio.gain.slider"))["value"].c_str()); };
    const double before = gain();

    ASSERT_EQ(app.command("drag-id audio.gain.slider 60 0 0.4 0.5 0.5"), "ok");
    ASSERT_EQ(app.command("wait 1"), "ok");
    EXPECT_GT(gain(), before + 0.1);
    EXPECT_EQ(answerFields(app.command("panel audio"))["options"], "1");
    ASSERT_EQ(app.command("screenshot " + (home.path / "flicked.png").string()), "ok");

    std::istringstream frame(app.command("frame-id audio.pane").substr(3));
    double x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(frame >> x >> y >> w >> h);
    ASSERT_EQ(
        app.command("swipe " + std::to_string(int(x + 20)) + " " + std::to_string(int(y + h - 20)) + " right"), "ok");
    auto panel = waitForPanel(app, [](auto& p) { return p["options"] == "0"; });
    EXPECT_EQ(panel["options"], "0");
    EXPECT_EQ(panel["open"], "1");
    EXPECT_EQ(app.command("quit"), "ok");
}
