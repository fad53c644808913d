/*
 * Makes images by rendering into a graphics context: a solid fill and/or an outline, or another
 * image redrawn at a given size. It also decodes image data on a global queue and returns the
 * result on the main queue. Sizes are checked in pixels at the render scale; a side that is
 * non-finite, under 1 pixel or over 16384 pixels is refused.
 */
#include "app/toolkit/vlk/VLKImage.h"

#include "app/toolkit/vlk/VLKInternalError.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/GraphicsContext.h"

#include <cmath>

namespace {
// Pixels of a side at a scale; a side that would round to no pixel is refused.
bool hasPixels(Size size, double scale)
{
    // Worked example: a width of 0.4 passes at scale 3 (1.2 pixels) but is refused at scale 1. A
    // width of 20000 is refused at any scale of 1 or more.
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width * scale >= 1 && size.height * scale >= 1
        && size.width * scale <= 16384 && size.height * scale <= 16384;
}
}

VLKImage::ImagePtr VLKImage::imageWithSize(Size size, std::optional<Color> fillColor, std::optional<Color> strokeColor)
{
    // This check uses scale 1, so any side under one point is reported as a broken precondition
    // and no image is made.
    if (!hasPixels(size, 1)) {
        VLKPreconditionError("!__CGSizeEqualToSize(size, CGSizeZero)", "+[UIImage(VLKAdditions) imageWithSize:fillColor:strokeColor:]");
        return nullptr;
    }
    return Image::render(size, 1, [&](GraphicsContext& context) {
        Rect rect { 0, 0, size.width, size.height };
        if (fillColor) {
            context.setFillColor(*fillColor);
            context.fillRect(rect);
        }
        if (strokeColor) {
            context.setStrokeColor(*strokeColor);
            context.strokeRect(rect);
        }
    });
}

VLKImage::ImagePtr VLKImage::imageWithImage(const ImagePtr& image, Size size)
{
    // Sizes here are in points, so the pixel check uses the screen's scale. For example, 100×100
    // points at scale 2 is checked as 200×200 pixels.
    double scale = Image::defaultScale();
    // Unlike imageWithSize, a missing image or a refused size returns nothing without a
    // precondition report.
    if (!image || !hasPixels(size, scale))
        return nullptr;
    return Image::render(size, scale, [&](GraphicsContext& context) { context.drawImage(*image, { 0, 0, size.width, size.height }); });
}

void VLKImage::decompressImageData(const std::vector<std::uint8_t>* data, std::function<void(ImagePtr)> completion)
{
    if (!completion) {
        VLKPreconditionError("completion", "+[UIImage(VLKAdditions) decompressImageData:completion:]");
        return;
    }
    if (!data) {
        VLKPreconditionError("data", "+[UIImage(VLKAdditions) decompressImageData:completion:]");
        return;
    }
    // For empty data the function returns without ever calling the completion.
    if (data->empty())
        return;
    // The bytes are copied into the closure, so the caller's vector does not need to outlive this
    // call.
    DispatchQueue::global()->async([bytes = *data, completion = std::move(completion)] {
        auto decoded = Image::decode(bytes);
        ImagePtr image;
        // An image that decodes but has zero width or height is handled like a decode failure, and
        // the completion gets null.
        if (!decoded.isError() && decoded.value()->pixelWidth() > 0 && decoded.value()->pixelHeight() > 0)
            image = decoded.value();
        DispatchQueue::main()->async([completion, image] { completion(image); });
    });
}
