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
    // The turn the picture is shown with: `preferredTransform` reduced to
    // quarter turns and mirroring (each entry -1, 0 or 1, no translation);
    // anything else (a shear, a scale) shows the picture as stored.
    AffineTransform quarterTurn() const;
    // The picture's size as shown, its sides swapped by a quarter turn.
    std::optional<int> shownWidth() const;
    std::optional<int> shownHeight() const;

    // Sound.
    std::optional<double> sampleRate;
    std::optional<int> channelCount;
};
