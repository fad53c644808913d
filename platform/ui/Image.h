#pragma once
// Image: an immutable bitmap in premultiplied 32-bit ARGB (Cairo's native
// layout) with a scale, so its size in points is its pixel size divided by
// the scale.  Images come from the app's resources by name (SVG drawn at the
// screen's scale, or PNG), from untrusted bytes (decoded with size caps), or
// are drawn in code.
//
// Threading: images are immutable and may be shared between threads; the
// named-image cache is guarded by its own mutex.

#include "platform/foundation/Error.h"
#include "platform/foundation/LargeBuffer.h"
#include "platform/ui/Color.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GraphicsContext;

// Caps for decoding outside data; anything larger is refused with an Error.
struct ImageDecodeLimits {
    int maxWidth = 8192;
    int maxHeight = 8192;
    std::size_t maxBytes = 64 * 1024 * 1024;
};

class Image {
public:
    using DecodeLimits = ImageDecodeLimits;
    static constexpr const char* ErrorDomain = "org.skelliper.ui.image";
    enum ErrorCode { InvalidData = 1, TooLarge = 2, WriteFailed = 3 };

    // The image of that name in the resources' images folder (name.svg, then
    // name.png), cached; null when there is none.
    static std::shared_ptr<const Image> named(const std::string& name);
    // The variant "name_selected" or "name_highlighted" when it exists, else the plain image.
    static std::shared_ptr<const Image> named(const std::string& name, const std::string& variant);
    static std::string resourceDirectory();
    static void setResourceDirectory(std::string path);
    // The scale at which SVG resources are drawn (the main screen's).
    static double defaultScale();
    static void setDefaultScale(double scale);
    static void clearCache();

    // PNG or SVG bytes from outside.
    static ErrorOr<std::shared_ptr<const Image>> decode(const std::vector<std::uint8_t>& bytes, double scale = 1,
        DecodeLimits limits = {});
    static ErrorOr<std::shared_ptr<const Image>> fromFile(const std::string& path, double scale = 1, DecodeLimits limits = {});
    // A size x size image of one colour (for control tracks and dividers).
    static std::shared_ptr<const Image> filled(Size size, const Color& color, double scale = defaultScale());
    // Draws with `draw` into a new transparent image of `size` points.
    static std::shared_ptr<const Image> render(Size size, double scale, const std::function<void(GraphicsContext&)>& draw);
    // Copies premultiplied ARGB32 pixels.
    static std::shared_ptr<const Image> fromPixels(int width, int height, const std::uint8_t* data, std::size_t stride,
        double scale = 1);

    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }
    double scale() const { return m_scale; }
    Size size() const { return { m_width / m_scale, m_height / m_scale }; }
    std::size_t stride() const { return m_stride; }
    const std::uint8_t* data() const { return m_pixels.data(); }
    // The colour of one pixel, un-premultiplied (for tests and probes).
    Color pixelAt(int x, int y) const;

    ErrorOr<std::vector<std::uint8_t>> pngData() const;
    ErrorOr<void> writePNG(const std::string& path) const;

    Image(int width, int height, double scale);
    std::uint8_t* mutableData() { return m_pixels.data(); }

private:
    int m_width;
    int m_height;
    double m_scale;
    std::size_t m_stride;
    // Large pictures (splash frames are 2 MB at scale 2) take huge pages: few page faults to fill them.
    std::vector<std::uint8_t, LargeBuffer::Allocator<std::uint8_t>> m_pixels;
};
