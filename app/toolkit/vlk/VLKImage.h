#pragma once
// Image operations of the in-house library: solid-colour and redrawn images,
// and decoding image data off the main thread.
// Threading: any thread, except decompressImageData's completion (main queue).

#include "platform/ui/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VLKImage {
public:
    using ImagePtr = std::shared_ptr<const Image>;

    // A size under one pixel on either side reports the broken precondition and gives nothing.
    static ImagePtr imageWithSize(Size size, std::optional<Color> fillColor, std::optional<Color> strokeColor);
    static ImagePtr imageWithSize(Size size, const Color& fillColor) { return imageWithSize(size, fillColor, std::nullopt); }
    static ImagePtr imageWithSizeStrokeColor(Size size, const Color& strokeColor)
    {
        return imageWithSize(size, std::nullopt, strokeColor);
    }
    // Redraws `image` at `size` points at the screen's scale; nothing for a size under one pixel.
    static ImagePtr imageWithImage(const ImagePtr& image, Size size);

    // Decodes on a background queue; the completion runs on the main queue
    // with the image, or with nothing when the data does not decode or has no pixels.
    static void decompressImageData(const std::vector<std::uint8_t>* data, std::function<void(ImagePtr)> completion);
};
