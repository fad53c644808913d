#pragma once
// Display texts of camera values: shutter durations, capture-device modes and
// clock times of clips.  Every input gives a readable text: out-of-range and
// non-finite numbers are clamped or shown as zero rather than converted blindly.
//
// Threading: any thread; stateless.

#include <string>

class VLKCameraValueText {
public:
    // Below one second "1/50", "1/10.0" (more decimals as the shutter gets longer);
    // from one second "2.00".  A duration of 0 or less, not finite, or too small
    // to have a reciprocal gives "0.00".
    static std::string stringFromExposureDuration(double seconds);

    static std::string stringFromFocusMode(long mode);
    static std::string stringFromExposureMode(long mode);
    static std::string stringFromWhiteBalanceMode(long mode);

    // "mm:ss" when truncating within an hour either way, else "hh:mm:ss"; seconds
    // are cut toward zero.  Negative times carry one leading "-"; non-finite
    // times read as 0; times beyond a million hours are clamped.
    static std::string stringFromTimeInSeconds(double seconds, bool shouldTruncate);
};
