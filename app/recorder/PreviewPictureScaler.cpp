/*
 * Scales camera frames down into BGRA pictures no larger than the given bounds. The pictures are
 * drawn through a reused image context into buffers from a pool, and the pool is rebuilt whenever
 * the output size changes.
 */
#include "app/recorder/PreviewPictureScaler.h"

#include "platform/image/FilterImage.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <cmath>

namespace {

// The picture on screen, the one on its way there and the one being drawn.
constexpr int kRetainedPictures = 3;

} // namespace

PreviewPictureScaler::~PreviewPictureScaler() = default;

std::shared_ptr<PixelBuffer> PreviewPictureScaler::makePicture(int width, int height)
{
    // A new output size, for example after the view resizes, replaces the pool. The old pool's
    // buffers are no longer handed out.
    if (!m_pictures || m_pictures->width() != width || m_pictures->height() != height)
        m_pictures = PixelBufferPool::create(PixelFormat::BGRA32, width, height, kRetainedPictures);
    // Returns null when no pool could be made.
    return m_pictures ? m_pictures->makeBuffer() : nullptr;
}

std::shared_ptr<PixelBuffer> PreviewPictureScaler::scaledPicture(const PixelBuffer& frame, int maxWidth, int maxHeight)
{
    // Empty frames and non-positive bounds give no picture.
    if (frame.width() <= 0 || frame.height() <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return nullptr;
    // The scale never exceeds 1, so frames are never enlarged. For example, 1920×1080 into
    // 1000×1000 gives min(1, 0.521, 0.926) ≈ 0.521.
    double scale = std::min({ 1.0, double(maxWidth) / frame.width(), double(maxHeight) / frame.height() });
    // Rounded and kept at least one pixel, so the 1080-high example comes to 563.
    int width = std::max(1, int(std::lround(frame.width() * scale)));
    int height = std::max(1, int(std::lround(frame.height() * scale)));
    // The frame outlives this call; the image only borrows it.
    auto borrowed = std::shared_ptr<const PixelBuffer>(&frame, [](const PixelBuffer*) { });
    auto image = FilterImage::withPixelBuffer(borrowed);
    if (!image)
        return nullptr;
    auto picture = makePicture(width, height);
    if (!picture)
        return nullptr;
    // Created once and then reused for every frame.
    if (!m_imageContext)
        m_imageContext = ImageContext::create();
    // Draws the whole frame into the whole picture, so the scale comes from the two rects.
    auto drawn = m_imageContext->drawImage(*image, *picture, ImageRect { 0, 0, double(width), double(height) },
        ImageRect { 0, 0, double(frame.width()), double(frame.height()) });
    if (drawn.isError())
        return nullptr;
    return picture;
}
