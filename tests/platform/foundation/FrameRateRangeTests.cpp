#include "platform/foundation/FrameRateRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// Ranges of 1-30 and 60-60 with a gap between them, as a camera format offers.
const FrameRateRanges TwoRanges = { { 1, 30 }, { 60, 60 } };

TEST(FrameRateRange, OneToleranceJudgesSupportBoundsAndTheNearestRate)
{
    struct Case {
        double fps;
        bool supported;
        bool withinBounds;
        std::optional<double> nearest;
    };
    const Case cases[] = {
        { 30, true, true, 30 },
        { 1 / (1.0 / 30), true, true, 1 / (1.0 / 30) }, // a rate read back from its frame duration
        { 30.00001, true, true, 30.00001 }, // within a millionth of the end
        { 30.1, false, true, 30 }, // in the gap: between the bounds, not in a range
        { 50, false, true, 60 },
        { 240, false, false, 60 },
        { 0.5, false, false, 1 },
        { NAN, false, false, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(supportsFrameRate(TwoRanges, c.fps), c.supported) << c.fps;
        EXPECT_EQ(frameRateWithinBounds(TwoRanges, c.fps), c.withinBounds) << c.fps;
        EXPECT_EQ(nearestSupportedFrameRate(TwoRanges, c.fps), c.nearest) << c.fps;
    }
}

TEST(FrameRateRange, WithoutRangesNothingIsSupportedAndThereAreNoBounds)
{
    EXPECT_FALSE(supportsFrameRate({}, 30));
    EXPECT_FALSE(frameRateWithinBounds({}, 30));
    EXPECT_EQ(nearestSupportedFrameRate({}, 30), std::nullopt);
    EXPECT_EQ(highestFrameRate({}), std::nullopt);
    EXPECT_EQ(lowestFrameRate({}), std::nullopt);
    EXPECT_EQ(highestFrameRate(TwoRanges), 60);
    EXPECT_EQ(lowestFrameRate(TwoRanges), 1);
}

}
