/*
 * Checks the white-balance model: gains made from a temperature and tint are normalized so the
 * smallest is 1 and convert back within 1 K and 1 unit of tint, and the gain ratios move in the
 * expected directions.
 */
#include "platform/media/capture/internal/WhiteBalanceModel.h"

#include <gtest/gtest.h>

TEST(WhiteBalanceModel, TemperatureAndTintRoundTripThroughGains)
{
    for (float temperature : { 3000.0f, 3200.0f, 4500.0f, 5500.0f, 6500.0f, 8000.0f, 10000.0f }) {
        for (float tint : { -150.0f, -60.0f, 0.0f, 25.0f, 150.0f }) {
            auto gains = WhiteBalanceModel::gainsForTemperatureAndTint({ temperature, tint });
            // Normalization keeps the smallest of the three gains at exactly 1.
            EXPECT_FLOAT_EQ(std::min({ gains.redGain, gains.greenGain, gains.blueGain }), 1.0f);
            auto back = WhiteBalanceModel::temperatureAndTintForGains(gains);
            EXPECT_NEAR(back.temperature, temperature, 1.0) << temperature << " K, tint " << tint;
            EXPECT_NEAR(back.tint, tint, 1.0) << temperature << " K, tint " << tint;
        }
    }
}

TEST(WhiteBalanceModel, WarmLightNeedsMoreBlueGainThanDaylight)
{
    auto warm = WhiteBalanceModel::gainsForTemperatureAndTint({ 3000, 0 });
    auto daylight = WhiteBalanceModel::gainsForTemperatureAndTint({ 6500, 0 });
    // A warmer, redder light needs a larger blue-to-red ratio to come out neutral.
    EXPECT_GT(warm.blueGain / warm.redGain, daylight.blueGain / daylight.redGain);
    auto green = WhiteBalanceModel::gainsForTemperatureAndTint({ 5000, 100 });
    auto plain = WhiteBalanceModel::gainsForTemperatureAndTint({ 5000, 0 });
    // A positive tint is treated as greener light, so green is boosted less relative to red.
    EXPECT_LT(green.greenGain / green.redGain, plain.greenGain / plain.redGain); // a green light needs less green
}
