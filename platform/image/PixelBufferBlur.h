#pragma once
// PixelBufferBlur: the soft background of blurred overlays.  The picture is first
// shrunk by averaging blocks of pixels, then blurred there with three box
// passes each way (close to a Gaussian); the result stays small and is
// scaled up when drawn, which a blur hides.
// Threading: pure functions; call from any thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/PixelBuffer.h"

#include <memory>

class PixelBufferBlur {
public:
    // `radius` is the blur's standard deviation in pixels of `image` (a BGRA
    // buffer); `downscale` the factor by which the result is smaller (1...16).
    static ErrorOr<std::shared_ptr<PixelBuffer>> blurred(const PixelBuffer& image, double radius, int downscale = 4);
};
