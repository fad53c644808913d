/*
 * Filters a resolution's device formats in three passes: frame rate, then the ProRes pixel format,
 * then colour space. From the narrowest pass that is not empty it picks the format whose highest
 * frame rate is lowest. A pass that leaves nothing falls back to the pass before it, so only the
 * frame-rate pass can make the result null.
 */
#include "app/core/model/FormatFinder.h"

#include <algorithm>

namespace {

using Format = FormatFinder::Format;

std::vector<Format> supportingColorSpace(const std::vector<Format>& formats, int platformColorSpace)
{
    std::vector<Format> kept;
    for (const auto& format : formats) {
        auto spaces = format->supportedColorSpaces();
        if (std::find(spaces.begin(), spaces.end(), platformColorSpace) != spaces.end())
            kept.push_back(format);
    }
    return kept;
}

}

Format FormatFinder::deviceFormatFrom(const std::vector<Format>& formats, const ResolutionDescription&,
    double frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const
{
    std::vector<Format> byFrameRate;
    for (const auto& format : formats) {
        if (format && frameRateWithinBounds(format->videoSupportedFrameRateRanges(), frameRate))
            byFrameRate.push_back(format);
    }
    if (byFrameRate.empty())
        return nullptr;

    std::vector<Format> byCodec;
    if (codec == VideoCodecType::ProRes422) {
        for (const auto& format : byFrameRate) {
            if (format->mediaSubType() == PixelFormatType422YpCbCr10BiPlanarVideoRange)
                byCodec.push_back(format);
        }
    } else {
        byCodec = byFrameRate;
    }

    std::vector<Format> byColorSpace;
    long space = static_cast<long>(colorSpace);
    // Settings colour spaces 1 to 3 sit one above the platform's: P3 (2) asks for
    // PlatformColorSpaceP3D65 (1), while Automatic and unnamed values skip the filter.
    if (space >= 1 && space <= 3)
        byColorSpace = supportingColorSpace(byCodec, static_cast<int>(space - 1));
    else
        byColorSpace = byCodec;
    // HLG with no matching format is retried as P3 before the colour space gives way entirely.
    if (byColorSpace.empty() && colorSpace == ColorSpaceType::HLGBT2020)
        byColorSpace = supportingColorSpace(byCodec, PlatformColorSpaceP3D65);

    const auto& candidates = !byColorSpace.empty() ? byColorSpace : !byCodec.empty() ? byCodec : byFrameRate;
    Format winner;
    double winnerMaximum = 0;
    for (const auto& format : candidates) {
        double maximum = maximumFrameRateForFormat(*format);
        // Strict less-than keeps the earlier format on a tie; of formats topping out at 30 and 60
        // fps, the 30 one wins.
        if (!winner || maximum < winnerMaximum) {
            winner = format;
            winnerMaximum = maximum;
        }
    }
    return winner;
}

double FormatFinder::maximumFrameRateForFormat(const CaptureDeviceFormatInfo& format)
{
    return highestFrameRate(format.videoSupportedFrameRateRanges()).value_or(0);
}

double FormatFinder::minimumFrameRateForFormat(const CaptureDeviceFormatInfo& format)
{
    return lowestFrameRate(format.videoSupportedFrameRateRanges()).value_or(0);
}
