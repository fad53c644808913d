/*
 * Tests the audio level meter: the layout of its 20 segments and its decibel scale on a 50 × 120
 * view, the colouring of segments from average and peak levels, and polling. The meter reads
 * levels through the provider lambda on each update, so tests assign levels before calling
 * updateLevels() or advancing the clock.
 */
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/recorder/audio/AudioLevelMeterViewController.h"
#include "platform/ui/Label.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct MeterTest : ::testing::Test {
    MeterTest()
    {
        meter->view()->setFrame(Rect(0, 0, 50, 120));
        meter->setEmptyColor(Color::rgb(0, 0, 1));
        meter->setFullColor(Color::rgb(0, 1, 0));
        meter->setPeakColor(Color::rgb(1, 0, 0));
    }
    // "e" empty, "f" full, "p" peak, one letter per segment from the top down.
    std::string colours() const
    {
        std::string text;
        // segments() lists the bottom segment first, so it is walked in reverse to spell the
        // colours from the top.
        for (auto it = meter->segments().rbegin(); it != meter->segments().rend(); ++it) {
            auto colour = (*it)->backgroundColor();
            text += colour == meter->peakColor() ? 'p' : colour == meter->fullColor() ? 'f' : 'e';
        }
        return text;
    }

    TestEnvironment env;
    std::vector<ValueDictionary> levels;
    // The lambda captures this, so each update sees whatever levels the test most recently
    // assigned.
    std::shared_ptr<AudioLevelMeterViewController> meter
        = AudioLevelMeterViewController::create([this] { return levels; });
};

ValueDictionary channel(double average, double peak)
{
    return { { QVMAudioLevelAverageKey, average }, { QVMAudioLevelPeakKey, peak } };
}

TEST_F(MeterTest, BuildsTwentySegmentsAndADecibelScaleOnAViewOf120)
{
    meter->startPolling();
    auto& segments = meter->segments();
    ASSERT_EQ(segments.size(), 20u);
    // Segments are 4 high with a 6-point pitch: the bottom one sits at 19 × 6 = 114.
    EXPECT_EQ(segments.front()->frame(), Rect(0, 114, 20, 4)) << "bottom segment first";
    EXPECT_EQ(segments.back()->frame(), Rect(0, 0, 20, 4));

    std::vector<std::pair<std::string, double>> scale;
    for (auto& view : meter->scaleView()->subviews()) {
        auto& label = static_cast<Label&>(*view);
        scale.emplace_back(label.text(), label.frame().y());
    }
    ASSERT_EQ(scale.size(), 8u);
    std::vector<std::pair<const char*, double>> expected { { "0", 0 }, { "3", 28.63 }, { "6", 46.69 }, { "12", 64.75 },
        { "20", 78.06 }, { "40", 96.12 }, { "60", 106.69 }, { "dB", 130 } };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scale[i].first, expected[i].first);
        EXPECT_NEAR(scale[i].second, expected[i].second, 0.01) << expected[i].first;
    }
    EXPECT_EQ(meter->scaleView()->frame(), Rect(30, 0, 20, 120));
}

TEST_F(MeterTest, ColoursTheSegmentsByAverageAndMarksThePeak)
{
    meter->startPolling();
    struct Case {
        const char* name;
        std::vector<ValueDictionary> levels;
        std::string colours;
    };
    std::vector<Case> cases {
        // -0.5 dB counts as 0 dB: the top line.
        { "full scale", { channel(-0.5, -0.5) }, "p" + std::string(19, 'f') },
        // Average -10 dB at 60, peak -3 dB at 28.6: the segment from 24 marks it.
        { "speech", { channel(-10, -3), channel(0, 0) }, "eeeepeeeeee" + std::string(9, 'f') },
        { "below -100 dB", { channel(-120, -110) }, std::string(20, 'e') },
        // No channel is silence, not a clipping meter.
        { "no channel", {}, std::string(20, 'e') },
        { "not a number", { { { QVMAudioLevelAverageKey, std::string("loud") } } }, std::string(20, 'e') },
    };
    for (auto& c : cases) {
        levels = c.levels;
        meter->updateLevels();
        EXPECT_EQ(colours(), c.colours) << c.name;
    }
}

TEST_F(MeterTest, PollingKeepsOneTimerAndStopsWhenAsked)
{
    levels = { channel(-20, -6) };
    meter->startPolling();
    // The recorder and the panel may both start it; a second start adds no timer.
    meter->startPolling();
    auto segments = meter->segments();
    env.advance(1.0);
    // Ten updates in one second means one every 0.1 s, from a single timer despite two starts.
    EXPECT_EQ(meter->updateCount(), 10u);
    // The same segment objects remain after polling.
    EXPECT_EQ(meter->segments(), segments) << "updates only recolour";
    meter->stopPolling();
    EXPECT_FALSE(meter->isPolling());
    env.advance(1.0);
    EXPECT_EQ(meter->updateCount(), 10u);
}

}
