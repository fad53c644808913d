/*
 * Checks the text made for camera exposure durations, clock times and device mode numbers,
 * including inputs that have no sensible text.
 */
#include "app/toolkit/vlk/VLKCameraValueText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(VLKCameraValueText, ExposureDurations)
{
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        { 0.02, "1/50" },
        { 0.001, "1/1000" },
        { 0.099, "1/10" },
        { 0.1, "1/10.0" },
        { 0.5, "1/2.0" },
        { 1.0 / 30, "1/30" },
        { 1, "1.00" },
        { 2, "2.00" },
        // Durations that have no shutter text read as zero.
        { 0, "0.00" },
        { -0.5, "0.00" },
        { std::nan(""), "0.00" },
        { std::numeric_limits<double>::infinity(), "0.00" },
    };
    // Below 0.1 s the reciprocal is rounded to a whole number, so 0.099 gives 10.1 and prints
    // 1/10. From 0.1 s to under 1 s it keeps one decimal, so 0.5 gives 1/2.0. From 1 s up the
    // seconds print with two decimals.
    for (const auto& c : cases)
        EXPECT_EQ(VLKCameraValueText::stringFromExposureDuration(c.seconds), c.text) << c.seconds;
    // A duration whose reciprocal overflows reads as zero; a tiny one that does
    // not still gives its (long) reciprocal.
    EXPECT_EQ(VLKCameraValueText::stringFromExposureDuration(1e-310), "0.00");
    // The reciprocal of 1e-310 is above the largest double, while that of 1e-300, which is 1e300,
    // still fits.
    EXPECT_EQ(VLKCameraValueText::stringFromExposureDuration(1e-300).substr(0, 2), "1/");
}

TEST(VLKCameraValueText, TimesInSeconds)
{
    struct Case {
        double seconds;
        bool truncate;
        const char* text;
    } cases[] = {
        { 3599.9, true, "59:59" },
        { 3600, true, "01:00:00" },
        { 75, false, "00:01:15" },
        { 75, true, "01:15" },
        { 0.4, true, "00:00" },
        { -75.8, true, "-01:15" },
        { -3600, true, "-01:00:00" },
        { 36000 * 10.0 + 61, false, "100:01:01" },
        { std::nan(""), true, "00:00" },
        { std::numeric_limits<double>::infinity(), true, "00:00" },
        { -1e300, false, "-1000000:00:00" },
    };
    // With truncate set and under an hour the text is mm:ss, otherwise hh:mm:ss. Fractions drop
    // toward zero (-75.8 gives -01:15) and hours may pass two digits. Very large magnitudes are
    // limited, so -1e300 reads -1000000:00:00.
    for (const auto& c : cases)
        EXPECT_EQ(VLKCameraValueText::stringFromTimeInSeconds(c.seconds, c.truncate), c.text) << c.seconds;
}

TEST(VLKCameraValueText, DeviceModes)
{
    // Numbers outside a mode's range give an INVALID text naming that mode.
    EXPECT_EQ(VLKCameraValueText::stringFromFocusMode(2), "ContinuousAuto");
    EXPECT_EQ(VLKCameraValueText::stringFromFocusMode(3), "INVALID FOCUS MODE");
    EXPECT_EQ(VLKCameraValueText::stringFromExposureMode(3), "Custom");
    EXPECT_EQ(VLKCameraValueText::stringFromExposureMode(-1), "INVALID EXPOSURE MODE");
    EXPECT_EQ(VLKCameraValueText::stringFromWhiteBalanceMode(0), "Locked");
    EXPECT_EQ(VLKCameraValueText::stringFromWhiteBalanceMode(3), "INVALID WHITE BALANCE MODE");
}
