/*
 * Answers frame-rate questions over a list of ranges and turns range ends into frame durations.
 * Every membership test goes through atLeast and atMost, which widen each bound by
 * FrameRateTolerance. The highest and lowest helpers feed frameRateWithinBounds.
 * nearestSupportedFrameRate falls back to the ends of the ranges when the tolerant membership test
 * fails.
 */
#include "platform/foundation/FrameRateRange.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Whole rates become exactly 1/n so that 1 / seconds gives the rate back.
Time frameDurationForRate(double rate)
{
    // The negated test also catches NaN, which compares false with everything, as well as zero and
    // negative rates.
    if (!(rate > 0))
        return Time::invalid();
    // Whole rates above a million take the thousandths path below instead.
    if (rate == std::floor(rate) && rate <= 1e6)
        return Time(1, static_cast<std::int32_t>(rate));
    // Other rates keep three decimals: 29.97 gives 1000 over llround(29970.0), that is 1000/29970.
    return Time(1000, static_cast<std::int32_t>(std::llround(rate * 1000)));
}

// Each bound is widened in proportion to its own size: for a bound of 30, any fps from 29.99997 up
// counts as at least 30.
bool atLeast(double fps, double bound) { return fps >= bound * (1 - FrameRateTolerance); }
bool atMost(double fps, double bound) { return fps <= bound * (1 + FrameRateTolerance); }

}

Time FrameRateRange::minFrameDuration() const { return frameDurationForRate(maxFrameRate); }

Time FrameRateRange::maxFrameDuration() const { return frameDurationForRate(minFrameRate); }

std::optional<double> highestFrameRate(const FrameRateRanges& ranges)
{
    auto top = std::max_element(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.maxFrameRate < b.maxFrameRate; });
    return top == ranges.end() ? std::nullopt : std::optional(top->maxFrameRate);
}

std::optional<double> lowestFrameRate(const FrameRateRanges& ranges)
{
    auto bottom = std::min_element(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.minFrameRate < b.minFrameRate; });
    return bottom == ranges.end() ? std::nullopt : std::optional(bottom->minFrameRate);
}

bool supportsFrameRate(const FrameRateRanges& ranges, double fps)
{
    return std::any_of(ranges.begin(), ranges.end(),
        [fps](const FrameRateRange& range) { return atLeast(fps, range.minFrameRate) && atMost(fps, range.maxFrameRate); });
}

bool frameRateWithinBounds(const FrameRateRanges& ranges, double fps)
{
    auto lowest = lowestFrameRate(ranges);
    auto highest = highestFrameRate(ranges);
    // An empty list gives no bounds, so the answer is false rather than true for every rate.
    return lowest && highest && atLeast(fps, *lowest) && atMost(fps, *highest);
}

std::optional<double> nearestSupportedFrameRate(const FrameRateRanges& ranges, double fps)
{
    if (ranges.empty() || std::isnan(fps))
        return std::nullopt;
    if (supportsFrameRate(ranges, fps))
        return fps;
    double best = fps;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& range : ranges) {
        for (double end : { range.minFrameRate, range.maxFrameRate }) {
            double distance = std::abs(end - fps);
            // The strict comparison keeps the first end found on a tie: for ranges [15, 30] and
            // [60, 60] and fps 45, both 30 and 60 lie 15 away, and 30 wins.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = end;
            }
        }
    }
    return best;
}
