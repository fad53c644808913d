/*
 * Turns dictionaries of recommended output settings into typed video and audio settings for the
 * movie files. Each function returns nothing when a required entry is unknown or out of range.
 * Optional entries fall back to zero bit rates, unset frame durations or unspecified colour names.
 * The helpers map each key's string to its platform enum. An unknown codec rejects the whole
 * dictionary, while unknown colour names only become Unspecified.
 */
#include "app/core/capture/MovieOutputSettings.h"

#include "platform/media/capture/CaptureSettingsKeys.h"

#include <cmath>
#include <string>

namespace {

// Only these three codec names are accepted; any other rejects the video settings.
std::optional<VideoCodec> videoCodecNamed(const std::string& name)
{
    if (name == VideoCodecTypeH264)
        return VideoCodec::H264;
    if (name == VideoCodecTypeHEVC)
        return VideoCodec::HEVC;
    if (name == VideoCodecTypeProRes422)
        return VideoCodec::AppleProRes422;
    return std::nullopt;
}

// Unknown primaries do not reject the settings; the file then simply carries no specific
// primaries.
ColorPrimaries primariesNamed(const std::string& name)
{
    if (name == VideoColorPrimariesBT709)
        return ColorPrimaries::BT709;
    if (name == VideoColorPrimariesP3D65)
        return ColorPrimaries::P3D65;
    if (name == VideoColorPrimariesBT2020)
        return ColorPrimaries::BT2020;
    return ColorPrimaries::Unspecified;
}

TransferFunction transferFunctionNamed(const std::string& name)
{
    if (name == VideoTransferFunctionBT709)
        return TransferFunction::BT709;
    if (name == VideoTransferFunctionHLG)
        return TransferFunction::HLG;
    return TransferFunction::Unspecified;
}

YCbCrMatrix matrixNamed(const std::string& name)
{
    if (name == VideoYCbCrMatrixBT709)
        return YCbCrMatrix::BT709;
    if (name == VideoYCbCrMatrixBT2020)
        return YCbCrMatrix::BT2020;
    return YCbCrMatrix::Unspecified;
}

}

std::optional<VideoOutputSettings> videoOutputSettingsFromDictionary(const Value& settings)
{
    auto codec = videoCodecNamed(settings[VideoCodecKey].toString());
    if (!codec)
        return std::nullopt;
    VideoOutputSettings result;
    result.codec = *codec;
    double width = settings[VideoWidthKey].toDouble();
    double height = settings[VideoHeightKey].toDouble();
    // std::isfinite comes first because NaN fails every comparison and would otherwise pass the 2
    // to 16384 range test.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 2 || height < 2 || width > 16384 || height > 16384)
        return std::nullopt;
    // The cast truncates, so a width of 1920.7 is written as 1920.
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    // Any other mode string gives ResizeAspectFill.
    if (settings[VideoScalingModeKey].toString() == VideoScalingModeResize)
        result.scalingMode = VideoScalingMode::Resize;
    else
        result.scalingMode = VideoScalingMode::ResizeAspectFill;
    const Value& compression = settings[VideoCompressionPropertiesKey];
    double bitRate = compression[VideoAverageBitRateKey].toDouble();
    // A non-finite or non-positive rate becomes 0.
    result.averageBitRate = std::isfinite(bitRate) && bitRate > 0 ? bitRate : 0;
    // The recommendation names a rate; it becomes a frame duration here, once.
    double frameRate = compression[VideoExpectedSourceFrameRateKey].toDouble();
    // For 30 this gives Time(1, 30). For 29.97 it gives 1/29.97 s on a 90 000 timescale, about
    // 3003/90000. Rates outside 1 to 1000 leave the duration unset.
    if (std::isfinite(frameRate) && frameRate >= 1 && frameRate <= 1000)
        result.expectedFrameDuration = frameRate == std::floor(frameRate)
            ? Time(1, static_cast<std::int32_t>(frameRate))
            : Time::withSeconds(1 / frameRate, 90'000);
    const Value& colour = settings[VideoColorPropertiesKey];
    // Colour properties are set only when given as a dictionary; otherwise they keep their
    // default.
    if (colour.isDictionary()) {
        result.colorProperties = VideoColorProperties {
            primariesNamed(colour[VideoColorPrimariesKey].toString()),
            transferFunctionNamed(colour[VideoTransferFunctionKey].toString()),
            matrixNamed(colour[VideoYCbCrMatrixKey].toString()),
        };
    }
    return result;
}

std::optional<AudioOutputSettings> audioOutputSettingsFromDictionary(const Value& settings)
{
    // Unlike the video settings, a non-dictionary is rejected at once.
    if (!settings.isDictionary())
        return std::nullopt;
    AudioOutputSettings result;
    std::string format = settings[AudioFormatIDKey].toString();
    if (format == AudioFormatMPEG4AAC)
        result.codec = AudioCodec::AAC;
    else if (format == AudioFormatALAC)
        result.codec = AudioCodec::AppleLossless;
    else if (format == AudioFormatLinearPCM)
        result.codec = AudioCodec::LinearPCM;
    else
        return std::nullopt;
    double rate = settings[AudioSampleRateKey].toDouble();
    // The rate must be positive and finite; no upper bound is enforced.
    if (!std::isfinite(rate) || rate <= 0)
        return std::nullopt;
    result.sampleRate = rate;
    // 2 is passed as toInteger's fallback. Only mono and stereo are accepted.
    result.channelCount = static_cast<int>(settings[AudioNumberOfChannelsKey].toInteger(2));
    if (result.channelCount != 1 && result.channelCount != 2)
        return std::nullopt;
    if (result.codec == AudioCodec::LinearPCM) {
        // The files carry one layout of plain samples; another one asked for
        // would be written as something else than asked.
        if (settings[AudioLinearPCMBitDepthKey].toInteger(16) != 16 || settings[AudioLinearPCMIsBigEndianKey].toBool()
            || settings[AudioLinearPCMIsFloatKey].toBool() || settings[AudioLinearPCMIsNonInterleavedKey].toBool())
            return std::nullopt;
    }
    // Apple Lossless is accepted only with a 16-bit depth hint.
    if (result.codec == AudioCodec::AppleLossless && settings[AudioEncoderBitDepthHintKey].toInteger(16) != 16)
        return std::nullopt;
    double bitRate = settings[AudioEncoderBitRateKey].toDouble();
    // The bit rate is kept only for AAC. For example, 128000 given with Apple Lossless or PCM
    // becomes 0.
    result.encoderBitRate = result.codec == AudioCodec::AAC && std::isfinite(bitRate) && bitRate > 0 ? bitRate : 0;
    return result;
}
