#pragma once
// The typed output settings of a movie writer's inputs: which encoder, what
// frame size and bit rate, how the picture is fitted, and for sound which
// format, rate and channel count.  Plain values.

#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/Time.h"

#include <cstdint>
#include <optional>

// Values are the sample descriptions' four-character codes in the file.
enum class VideoCodec : std::uint32_t {
    H264 = fourCC("avc1"),
    HEVC = fourCC("hvc1"),
    AppleProRes422 = fourCC("apcn"),
};

// How a source frame of another shape fills the output frame.
enum class VideoScalingMode {
    Resize, // stretch to fill
    ResizeAspectFill, // keep the shape, cover the frame and crop the excess, centred
};

struct VideoColorProperties {
    ColorPrimaries primaries = ColorPrimaries::BT709;
    TransferFunction transferFunction = TransferFunction::BT709;
    YCbCrMatrix yCbCrMatrix = YCbCrMatrix::BT709;
    bool operator==(const VideoColorProperties&) const = default;
};

struct VideoOutputSettings {
    VideoCodec codec = VideoCodec::H264;
    int width = 0; // even, at most 16384
    int height = 0;
    VideoScalingMode scalingMode = VideoScalingMode::ResizeAspectFill;
    double averageBitRate = 0; // bits per second; 0 leaves it to the encoder; ProRes ignores it
    // One frame as the source delivers it, for rate control; invalid means 1/30 s.
    Time expectedFrameDuration = Time::invalid();
    int maxKeyFrameInterval = 0; // frames; 0 leaves it to the encoder
    // Tags for the file; without them the first frame's tags are used.
    std::optional<VideoColorProperties> colorProperties;
    bool operator==(const VideoOutputSettings&) const = default;

    // Frames per second of the frame duration (30 without one), for rate arithmetic.
    double expectedFramesPerSecond() const
    {
        return expectedFrameDuration.isNumeric() && expectedFrameDuration.value > 0
            ? static_cast<double>(expectedFrameDuration.timescale) / static_cast<double>(expectedFrameDuration.value)
            : 30.0;
    }
};

// What a video input's frames are like, known before the first of them
// comes (the camera delivers them already), so that the encoder can be ready
// before recording begins.
struct VideoSourceFormat {
    PixelFormat pixelFormat = PixelFormat::YUV420BiPlanar8Video;
    ColorPrimaries primaries = ColorPrimaries::Unspecified;
    TransferFunction transferFunction = TransferFunction::Unspecified;
    YCbCrMatrix yCbCrMatrix = YCbCrMatrix::Unspecified;
    std::int32_t timescale = 0; // of the frames' presentation times
    bool operator==(const VideoSourceFormat&) const = default;

    static VideoSourceFormat of(const PixelBuffer& pixels, std::int32_t timescale)
    {
        return { pixels.pixelFormat(), pixels.colorPrimaries(), pixels.transferFunction(), pixels.yCbCrMatrix(),
            timescale };
    }
};

enum class AudioCodec : std::uint32_t {
    AAC = fourCC("aac "),
    AppleLossless = fourCC("alac"),
    LinearPCM = fourCC("lpcm"), // 16-bit little-endian integer, interleaved
};

struct AudioOutputSettings {
    AudioCodec codec = AudioCodec::AAC;
    double sampleRate = 48000; // sound is resampled to this rate
    int channelCount = 2; // 1 (mono) or 2 (stereo); sound is remixed to it
    int bitDepth = 16; // Apple Lossless and linear PCM: only 16 is supported
    double encoderBitRate = 0; // AAC, bits per second; 0 leaves it to the encoder
    bool operator==(const AudioOutputSettings&) const = default;
};
