#include "app/recorder/PreviewPictureScaler.h"

#include "platform/image/FilterImage.h"
#include "platform/image/ImageContext.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace {

// The picture on screen, the one on its way there and the one being drawn.
constexpr int kRetainedPictures = 3;

} // namespace

PreviewPictureScaler::~PreviewPictureScaler() { sws_freeContext(m_context); }

std::shared_ptr<PixelBuffer> PreviewPictureScaler::makePicture(int width, int height)
{
    if (!m_pictures || m_pictures->width() != width || m_pictures->height() != height)
        m_pictures = PixelBufferPool::create(PixelFormat::BGRA32, width, height, kRetainedPictures);
    return m_pictures ? m_pictures->makeBuffer() : nullptr;
}

std::shared_ptr<PixelBuffer> PreviewPictureScaler::scaledPicture(const PixelBuffer& frame, int maxWidth, int maxHeight)
{
    if (frame.width() <= 0 || frame.height() <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return nullptr;
    double scale = std::min({ 1.0, double(maxWidth) / frame.width(), double(maxHeight) / frame.height() });
    int width = std::max(1, int(std::lround(frame.width() * scale)));
    int height = std::max(1, int(std::lround(frame.height() * scale)));
    AVPixelFormat source;
    switch (frame.pixelFormat()) {
    case PixelFormat::YUV420BiPlanar8Video:
    case PixelFormat::YUV420BiPlanar8Full: source = AV_PIX_FMT_NV12; break;
    case PixelFormat::YUV420BiPlanar10Video: source = AV_PIX_FMT_P010LE; break;
    case PixelFormat::BGRA32: source = AV_PIX_FMT_BGRA; break;
    default: return scaledThroughImageContext(frame, width, height);
    }
    auto picture = makePicture(width, height);
    if (!picture)
        return nullptr;
    m_context = sws_getCachedContext(m_context, frame.width(), frame.height(), source, width, height, AV_PIX_FMT_BGRA,
        SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context)
        return nullptr;
    int matrix = frame.yCbCrMatrix() == YCbCrMatrix::BT601 ? SWS_CS_ITU601
        : frame.yCbCrMatrix() == YCbCrMatrix::BT2020       ? SWS_CS_BT2020
                                                            : SWS_CS_ITU709;
    sws_setColorspaceDetails(m_context, sws_getCoefficients(matrix), frame.isFullRange() ? 1 : 0,
        sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    const std::uint8_t* sourcePlanes[4] = {};
    int sourceStrides[4] = {};
    for (int p = 0; p < frame.planeCount() && p < 4; ++p) {
        sourcePlanes[p] = frame.baseAddress(p);
        sourceStrides[p] = int(frame.bytesPerRow(p));
    }
    std::uint8_t* destination[4] = { picture->baseAddress(0) };
    int destinationStrides[4] = { int(picture->bytesPerRow(0)) };
    if (sws_scale(m_context, sourcePlanes, sourceStrides, 0, frame.height(), destination, destinationStrides) <= 0)
        return nullptr;
    return picture;
}

std::shared_ptr<PixelBuffer> PreviewPictureScaler::scaledThroughImageContext(
    const PixelBuffer& frame, int width, int height)
{
    // The frame outlives this call; the image only borrows it.
    auto borrowed = std::shared_ptr<const PixelBuffer>(&frame, [](const PixelBuffer*) { });
    auto image = FilterImage::withPixelBuffer(borrowed);
    if (!image)
        return nullptr;
    auto picture = makePicture(width, height);
    if (!picture)
        return nullptr;
    if (!m_imageContext)
        m_imageContext = ImageContext::create();
    auto drawn = m_imageContext->drawImage(*image, *picture, ImageRect { 0, 0, double(width), double(height) },
        ImageRect { 0, 0, double(frame.width()), double(frame.height()) });
    if (drawn.isError())
        return nullptr;
    return picture;
}
