#pragma once
// PreviewPictureScaler: turns a camera frame (any YUV layout the image module
// reads, or BGRA) into a BGRA picture no larger than the screen needs,
// keeping its shape, through the image module's conversion and scaling.  It
// keeps its render context between frames.  Pictures come from a pool of the
// current size: one that the screen has let go is drawn again instead of
// fresh memory being zeroed for every frame.
//
// Threading: one frame at a time (use it from one queue).

#include "platform/foundation/PixelBuffer.h"

#include <memory>

class ImageContext;

class PreviewPictureScaler {
public:
    PreviewPictureScaler() = default;
    ~PreviewPictureScaler();
    PreviewPictureScaler(const PreviewPictureScaler&) = delete;
    PreviewPictureScaler& operator=(const PreviewPictureScaler&) = delete;

    // Null for a format it cannot read or a size of 0.
    std::shared_ptr<PixelBuffer> scaledPicture(const PixelBuffer& frame, int maxWidth, int maxHeight);

private:
    std::shared_ptr<PixelBuffer> makePicture(int width, int height);

    std::shared_ptr<ImageContext> m_imageContext; // made on first use
    std::shared_ptr<PixelBufferPool> m_pictures; // of the last picture size
};
