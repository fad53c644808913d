/*
 * Delivers camera frames to a delegate and derives movie-writer settings from a camera format. The
 * static availableVideoCodecTypes picks codecs by file type and pixel format.
 * recommendedVideoSettings builds a settings dictionary only for a codec from that list. The two
 * instance methods feed both with the active format and colour space of the camera on the output's
 * video connection.
 */
#include "platform/media/capture/CaptureVideoDataOutput.h"

#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/CaptureSettingsKeys.h"

#include <algorithm>
#include <cmath>

namespace {

// Bits per pixel of each compressed frame, by codec.
double bitsPerPixel(const std::string& codec)
{
    // Only H.264 and HEVC have a rate here; any other codec gets 0, so its settings carry no
    // average bit rate entry.
    if (codec == VideoCodecTypeH264)
        return 0.15;
    if (codec == VideoCodecTypeHEVC)
        return 0.09;
    return 0;
}

} // namespace

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create()
{
    return std::shared_ptr<CaptureVideoDataOutput>(new CaptureVideoDataOutput());
}

void CaptureVideoDataOutput::setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate, std::shared_ptr<DispatchQueue> queue)
{
    m_delegate.set(std::move(delegate), std::move(queue));
}

void CaptureVideoDataOutput::deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>& connection)
{
    deliverToDelegate(m_delegate, buffer, connection, alwaysDiscardsLateVideoFrames());
}

std::vector<std::string> CaptureVideoDataOutput::availableVideoCodecTypes(const CaptureDeviceFormat& format, const std::string& fileType)
{
    bool quickTime = fileType == FileTypeQuickTimeMovie;
    // Any file type other than the two movie types yields no codecs, and so no recommended
    // settings.
    if (!quickTime && fileType != FileTypeMPEG4)
        return {};
    switch (format.mediaSubType()) {
    // YUV422BiPlanar10Video formats get ProRes 422 only in a FileTypeQuickTimeMovie file, and
    // YUV420BiPlanar10Video formats only HEVC; every other format offers HEVC before H.264.
    case PixelFormat::YUV422BiPlanar10Video:
        if (quickTime)
            return { VideoCodecTypeProRes422, VideoCodecTypeHEVC };
        return { VideoCodecTypeHEVC };
    case PixelFormat::YUV420BiPlanar10Video:
        return { VideoCodecTypeHEVC };
    default:
        return { VideoCodecTypeHEVC, VideoCodecTypeH264 };
    }
}

Value CaptureVideoDataOutput::recommendedVideoSettings(const CaptureDeviceFormat& format, CaptureColorSpace colorSpace,
    const std::string& codec, const std::string& fileType)
{
    auto codecs = availableVideoCodecTypes(format, fileType);
    // A codec not offered for this format and file type returns an empty Value instead of partial
    // settings.
    if (std::find(codecs.begin(), codecs.end(), codec) == codecs.end())
        return {};
    ValueDictionary settings;
    settings[VideoCodecKey] = codec;
    settings[VideoWidthKey] = format.width();
    settings[VideoHeightKey] = format.height();
    ValueDictionary compression;
    compression[VideoExpectedSourceFrameRateKey] = format.maxFrameRate();
    // For example H.264 at 1920 × 1080 with a highest rate of 30: 0.15 × 1920 × 1080 × 30 =
    // 9,331,200, rounded to the nearest integer; HEVC at the same size and rate gives 5,598,720.
    if (double bpp = bitsPerPixel(codec); bpp > 0)
        compression[VideoAverageBitRateKey] = static_cast<long long>(std::llround(bpp * format.width() * format.height() * format.maxFrameRate()));
    settings[VideoCompressionPropertiesKey] = std::move(compression);
    ValueDictionary colour;
    // P3 changes only the primaries and keeps the BT.709 transfer function and matrix; HLG
    // switches all three, to the BT.2020 primaries and matrix with the HLG transfer function.
    switch (colorSpace) {
    case CaptureColorSpace::SRGB:
        colour = { { VideoColorPrimariesKey, VideoColorPrimariesBT709 }, { VideoTransferFunctionKey, VideoTransferFunctionBT709 },
            { VideoYCbCrMatrixKey, VideoYCbCrMatrixBT709 } };
        break;
    case CaptureColorSpace::P3D65:
        colour = { { VideoColorPrimariesKey, VideoColorPrimariesP3D65 }, { VideoTransferFunctionKey, VideoTransferFunctionBT709 },
            { VideoYCbCrMatrixKey, VideoYCbCrMatrixBT709 } };
        break;
    case CaptureColorSpace::HLGBT2020:
        colour = { { VideoColorPrimariesKey, VideoColorPrimariesBT2020 }, { VideoTransferFunctionKey, VideoTransferFunctionHLG },
            { VideoYCbCrMatrixKey, VideoYCbCrMatrixBT2020 } };
        break;
    }
    settings[VideoColorPropertiesKey] = std::move(colour);
    return settings;
}

std::vector<std::string> CaptureVideoDataOutput::availableVideoCodecTypesForAssetWriterWithOutputFileType(const std::string& fileType) const
{
    auto connection = connectionWithMediaType(MediaType::Video);
    auto device = connection ? connection->device() : nullptr;
    // No video connection, no device on it, or no active format leaves nothing to base codecs on,
    // so the list is empty.
    if (!device || !device->activeFormat())
        return {};
    return availableVideoCodecTypes(*device->activeFormat(), fileType);
}

Value CaptureVideoDataOutput::recommendedVideoSettingsForVideoCodecType(const std::string& codec, const std::string& fileType) const
{
    auto connection = connectionWithMediaType(MediaType::Video);
    auto device = connection ? connection->device() : nullptr;
    if (!device || !device->activeFormat())
        return {};
    return recommendedVideoSettings(*device->activeFormat(), device->activeColorSpace(), codec, fileType);
}
