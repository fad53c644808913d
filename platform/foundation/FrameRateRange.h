#pragma once
// FrameRateRange and the one set of frame-rate questions asked of a device
// format's ranges: the highest and lowest rate, whether a rate is supported,
// and the supported rate nearest to a wanted one.  Every check uses the same
// relative tolerance, so a rate that came back from a frame duration (1/n
// seconds, or a rounded 1000/29970) is judged as the rate it stands for.
//
// Threading: plain values and pure functions; safe from any thread.

#include "platform/foundation/Time.h"

#include <optional>
#include <vector>

struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    Time minFrameDuration() const; // one frame at maxFrameRate
    Time maxFrameDuration() const; // one frame at minFrameRate
    bool operator==(const FrameRateRange&) const = default;
};

using FrameRateRanges = std::vector<FrameRateRange>;

// Relative: a rate within a millionth of a range's end is inside it.
inline constexpr double FrameRateTolerance = 1e-6;

// The largest maximum and the smallest minimum over the ranges; none without ranges.
std::optional<double> highestFrameRate(const FrameRateRanges& ranges);
std::optional<double> lowestFrameRate(const FrameRateRanges& ranges);

// Whether one of the ranges holds `fps`.
bool supportsFrameRate(const FrameRateRanges& ranges, double fps);
// Whether `fps` lies between the lowest and the highest rate, gaps between ranges included.
bool frameRateWithinBounds(const FrameRateRanges& ranges, double fps);
// `fps` itself when supported, otherwise the nearest end of a range; none without ranges or for NaN.
std::optional<double> nearestSupportedFrameRate(const FrameRateRanges& ranges, double fps);
