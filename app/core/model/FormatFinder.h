#pragma once
// Chooses which of a resolution's device formats to make active for a wanted
// frame rate, codec and colour space.  The frame rate must be met; a codec or
// colour space that no format matches gives way (colour space first), and
// among the survivors the format with the lowest top frame rate wins.
//
// Threading: stateless; any thread.

#include "app/core/model/CaptureDeviceFormatInfo.h"
#include "app/core/model/CaptureSettingsTypes.h"
#include "app/core/model/ResolutionDescription.h"

#include <memory>
#include <vector>

class FormatFinder {
public:
    using Format = std::shared_ptr<const CaptureDeviceFormatInfo>;

    // One of `formats`, or nothing when none reaches the frame rate.  The
    // description is accepted but not consulted: every format already has its size.
    Format deviceFormatFrom(const std::vector<Format>& formats, const ResolutionDescription& resolutionDescription,
        double frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const;

    // The largest maximum and smallest minimum over the format's ranges; 0 without ranges.
    static double maximumFrameRateForFormat(const CaptureDeviceFormatInfo& format);
    static double minimumFrameRateForFormat(const CaptureDeviceFormatInfo& format);
};
