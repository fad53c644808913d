#pragma once
// AssetTrack: the facts of one video or sound track of a movie file, as far
// as the file states them.  Every fact may be missing; a plain value.

#include "platform/foundation/AffineTransform.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/foundation/Time.h"

#include <cstdint>
#include <optional>

struct AssetTrack {
    int trackID = 0;
    MediaType mediaType = MediaType::Video;
    // The sample description's four-character code ('avc1', 'hvc1', 'apcn', 'mp4a', 'alac', 'sowt'...).
    std::optional<std::uint32_t> codecType;
    std::optional<Time> duration;
    std::optional<double> estimatedDataRate; // bits per second

    // Video.
    std::optional<double> nominalFrameRate;
    std::optional<int> width; // of the stored picture, before the transform
    std::optional<int> height;
    AffineTransform preferredTransform;
    std::optional<ColorPrimaries> colorPrimaries;
    std::optional<TransferFunction> transferFunction;
    std::optional<YCbCrMatrix> yCbCrMatrix;

    // Sound.
    std::optional<double> sampleRate;
    std::optional<int> channelCount;
};
