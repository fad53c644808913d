#pragma once
// PreviewPictureScaler: turns a camera frame (YUV 4:2:0, 8 or 10 bits, video
// or full range) into a BGRA picture no larger than the screen needs, keeping
// its shape.  It keeps its conversion tables between frames.
//
// Threading: one frame at a time (use it from one queue).

#include "platform/foundation/PixelBuffer.h"

#include <memory>

struct SwsContext;

class PreviewPictureScaler {
public:
    PreviewPictureScaler() = default;
    ~PreviewPictureScaler();
    PreviewPictureScaler(const PreviewPictureScaler&) = delete;
    PreviewPictureScaler& operator=(const PreviewPictureScaler&) = delete;

    // Null for a format it cannot read or a size of 0.
    std::shared_ptr<PixelBuffer> scaledPicture(const PixelBuffer& frame, int maxWidth, int maxHeight);

private:
    SwsContext* m_context = nullptr;
};
