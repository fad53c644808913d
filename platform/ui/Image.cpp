/*
 * Creates premultiplied ARGB32 images in several ways: decoding PNG with libpng or SVG with
 * librsvg, drawing through a GraphicsContext, or copying raw pixels. It also encodes images back
 * to PNG. Named images are looked up in the resource directory and kept in a process-wide cache.
 * The cache, the directory and the default scale share one mutex, and changing the directory or
 * the scale empties the cache so later lookups load afresh. The decoders check size limits before
 * they allocate pixels.
 */
#include "platform/ui/Image.h"

#include "platform/foundation/FileManager.h"
#include "platform/ui/GraphicsContext.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace {

// Maps an image name to its loaded image, or to null when nothing loaded; guarded by s_cacheMutex.
std::mutex s_cacheMutex;
std::map<std::string, std::shared_ptr<const Image>> s_cache;
std::string s_resourceDirectory;
double s_defaultScale = 2;

Error imageError(int code, std::string message) { return Error(Image::ErrorDomain, code, std::move(message)); }

bool looksLikePNG(const std::vector<std::uint8_t>& b)
{
    static const std::uint8_t sig[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool looksLikeSVG(const std::vector<std::uint8_t>& b)
{
    // Only the first 1024 bytes are searched for "<svg".
    std::string head(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 1024));
    return head.find("<svg") != std::string::npos;
}

ErrorOr<std::shared_ptr<const Image>> decodePNG(const std::vector<std::uint8_t>& bytes, double scale,
    const Image::DecodeLimits& limits)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    // Reads the header only, so the size checks below run before any pixel buffer is allocated.
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return imageError(Image::InvalidData, "The PNG data could not be read.");
    // A zero width or height is also reported as TooLarge.
    if (int(png.width) > limits.maxWidth || int(png.height) > limits.maxHeight || png.width == 0 || png.height == 0) {
        png_image_free(&png);
        return imageError(Image::TooLarge, "The image is too large.");
    }
    png.format = PNG_FORMAT_BGRA;
    auto image = std::make_shared<Image>(int(png.width), int(png.height), scale);
    // Rows are written at the image's stride, which may exceed width times four.
    if (!png_image_finish_read(&png, nullptr, image->mutableData(), png_int_32(image->stride()), nullptr)) {
        png_image_free(&png);
        return imageError(Image::InvalidData, "The PNG data is damaged.");
    }
    // Cairo wants premultiplied alpha; BGRA in memory is its ARGB32 on little-endian machines.
    for (int y = 0; y < image->pixelHeight(); ++y) {
        std::uint8_t* p = image->mutableData() + y * image->stride();
        for (int x = 0; x < image->pixelWidth(); ++x, p += 4) {
            unsigned a = p[3];
            // Rounds to nearest: a value of 200 under alpha 128 becomes (200·128 + 127) / 255 =
            // 100. Opaque pixels are left as they are.
            if (a != 255) {
                p[0] = std::uint8_t((p[0] * a + 127) / 255);
                p[1] = std::uint8_t((p[1] * a + 127) / 255);
                p[2] = std::uint8_t((p[2] * a + 127) / 255);
            }
        }
    }
    return std::shared_ptr<const Image>(image);
}

ErrorOr<std::shared_ptr<const Image>> decodeSVG(const std::vector<std::uint8_t>& bytes, double scale,
    const Image::DecodeLimits& limits)
{
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
    if (!handle) {
        if (error)
            g_error_free(error);
        return imageError(Image::InvalidData, "The SVG data could not be read.");
    }
    gdouble w = 0, h = 0;
    // Without a usable intrinsic size, falls back to the logical extent of the whole document.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0) {
        RsvgRectangle ink {}, logical {};
        rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr);
        w = logical.width;
        h = logical.height;
    }
    // The 0.01 slack keeps float error from adding a pixel: 24 points at scale 2 give 48, and so
    // do 24.004 points.
    int pw = int(std::ceil(w * scale - 0.01)), ph = int(std::ceil(h * scale - 0.01));
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) {
        g_object_unref(handle);
        return imageError(Image::InvalidData, "The SVG image has no size.");
    }
    if (pw > limits.maxWidth || ph > limits.maxHeight) {
        g_object_unref(handle);
        return imageError(Image::TooLarge, "The image is too large.");
    }
    auto image = std::make_shared<Image>(pw, ph, scale);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image->mutableData(), CAIRO_FORMAT_ARGB32, pw, ph,
        int(image->stride()));
    cairo_t* cr = cairo_create(surface);
    // A viewport of the pixel size fits the document to the whole image.
    RsvgRectangle viewport { 0, 0, double(pw), double(ph) };
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    // Flushes before the surface goes, so Cairo's drawing is in the pixel buffer.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    if (!ok) {
        if (error)
            g_error_free(error);
        return imageError(Image::InvalidData, "The SVG image could not be drawn.");
    }
    return std::shared_ptr<const Image>(image);
}

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes)
{
    // Opened at the end so that tellg gives the size before anything is read; files over maxBytes
    // are refused unread.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    auto size = std::size_t(in.tellg());
    if (size > maxBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    return bytes;
}

} // namespace

Image::Image(int width, int height, double scale)
    : m_width(width)
    , m_height(height)
    , m_scale(scale > 0 ? scale : 1)
    , m_stride(std::size_t(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)))
    , m_pixels(m_stride * std::size_t(height), 0)
{
}

std::string Image::resourceDirectory()
{
    std::lock_guard lock(s_cacheMutex);
    // A directory set explicitly wins, then an environment variable, then the resources folder of
    // the source tree.
    if (!s_resourceDirectory.empty())
        return s_resourceDirectory;
    if (const char* env = std::getenv("SKELLIPER_RESOURCES"); env && *env)
        return env;
    return std::string(SKELLIPER_SOURCE_ROOT) + "/resources";
}

void Image::setResourceDirectory(std::string path)
{
    std::lock_guard lock(s_cacheMutex);
    s_resourceDirectory = std::move(path);
    // The cached images came from the old directory, so they are dropped.
    s_cache.clear();
}

double Image::defaultScale()
{
    std::lock_guard lock(s_cacheMutex);
    return s_defaultScale;
}

void Image::setDefaultScale(double scale)
{
    std::lock_guard lock(s_cacheMutex);
    if (scale > 0 && scale != s_defaultScale) {
        s_defaultScale = scale;
        s_cache.clear();
    }
}

void Image::clearCache()
{
    std::lock_guard lock(s_cacheMutex);
    s_cache.clear();
}

std::shared_ptr<const Image> Image::named(const std::string& name)
{
    // Names with a slash or ".." are refused, so lookups stay inside the images folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return nullptr;
    {
        // The lock is not held while files are read; it is taken again only to store the result.
        std::lock_guard lock(s_cacheMutex);
        if (auto it = s_cache.find(name); it != s_cache.end())
            return it->second;
    }
    std::string dir = resourceDirectory() + "/images/";
    double scale = defaultScale();
    std::shared_ptr<const Image> image;
    // The first file that exists decides: .svg at the default scale, then @2x.png at scale 2, then
    // .png at scale 1. A file that exists but does not decode gives null without trying the next
    // one.
    if (auto bytes = readFile(dir + name + ".svg", DecodeLimits {}.maxBytes)) {
        if (auto decoded = decodeSVG(*bytes, scale, {}))
            image = decoded.value();
    } else if (auto png2 = readFile(dir + name + "@2x.png", DecodeLimits {}.maxBytes)) {
        if (auto decoded = decodePNG(*png2, 2, {}))
            image = decoded.value();
    } else if (auto png = readFile(dir + name + ".png", DecodeLimits {}.maxBytes)) {
        if (auto decoded = decodePNG(*png, 1, {}))
            image = decoded.value();
    }
    std::lock_guard lock(s_cacheMutex);
    // Missing images are cached too, so a screen asking every frame does not hit the disk.
    s_cache[name] = image;
    return image;
}

std::shared_ptr<const Image> Image::named(const std::string& name, const std::string& variant)
{
    // Tries name_variant first and falls back to the plain name; an empty variant goes straight to
    // the plain name.
    if (!variant.empty())
        if (auto image = named(name + "_" + variant))
            return image;
    return named(name);
}

ErrorOr<std::shared_ptr<const Image>> Image::decode(const std::vector<std::uint8_t>& bytes, double scale, DecodeLimits limits)
{
    if (bytes.size() > limits.maxBytes)
        return imageError(TooLarge, "The image data is too large.");
    if (scale <= 0)
        scale = 1;
    // The format is chosen by content, not by file name.
    if (looksLikePNG(bytes))
        return decodePNG(bytes, scale, limits);
    if (looksLikeSVG(bytes))
        return decodeSVG(bytes, scale, limits);
    return imageError(InvalidData, "The data is not an image in a known format.");
}

ErrorOr<std::shared_ptr<const Image>> Image::fromFile(const std::string& path, double scale, DecodeLimits limits)
{
    auto bytes = readFile(path, limits.maxBytes);
    // A file that cannot be read and one over maxBytes both report InvalidData here.
    if (!bytes)
        return imageError(InvalidData, "The image file could not be read.");
    return decode(*bytes, scale, limits);
}

std::shared_ptr<const Image> Image::filled(Size size, const Color& color, double scale)
{
    return render(size, scale, [&](GraphicsContext& g) {
        g.setFillColor(color);
        g.fillRect(Rect({}, size));
    });
}

std::shared_ptr<const Image> Image::render(Size size, double scale, const std::function<void(GraphicsContext&)>& draw)
{
    if (scale <= 0)
        scale = 1;
    // Rounds up to whole pixels with slack for float error: 10.5 points at scale 2 give 21 pixels.
    int w = int(std::ceil(size.width * scale - 1e-6)), h = int(std::ceil(size.height * scale - 1e-6));
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    auto image = std::make_shared<Image>(w, h, scale);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image->mutableData(), CAIRO_FORMAT_ARGB32, w, h,
        int(image->stride()));
    cairo_t* cr = cairo_create(surface);
    // Scaling Cairo first lets draw work in points.
    cairo_scale(cr, scale, scale);
    {
        // The scope ends the context before cairo_destroy, so it never outlives the Cairo context
        // it wraps.
        GraphicsContext context(cr, scale);
        draw(context);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return image;
}

std::shared_ptr<const Image> Image::fromPixels(int width, int height, const std::uint8_t* data, std::size_t stride, double scale)
{
    if (width <= 0 || height <= 0 || !data)
        return nullptr;
    auto image = std::make_shared<Image>(width, height, scale);
    // Copies width·4 bytes a row as they are, reading at the caller's stride and writing at the
    // image's. The source must therefore already be in this format.
    for (int y = 0; y < height; ++y)
        std::memcpy(image->mutableData() + y * image->stride(), data + y * stride, std::size_t(width) * 4);
    return image;
}

Color Image::pixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return Color::clearColor();
    std::uint32_t v;
    // Read as a native 32-bit word, so alpha is the top byte, as in Cairo's ARGB32.
    std::memcpy(&v, m_pixels.data() + y * m_stride + x * 4, 4);
    double a = ((v >> 24) & 0xff) / 255.0;
    if (a == 0)
        return Color::clearColor();
    // Undoes premultiplication: stored red 100 under alpha 128 gives 100/255/0.502 ≈ 0.78.
    return Color::rgb(((v >> 16) & 0xff) / 255.0 / a, ((v >> 8) & 0xff) / 255.0 / a, (v & 0xff) / 255.0 / a, a);
}

ErrorOr<std::vector<std::uint8_t>> Image::pngData() const
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(m_pixels.data()),
        CAIRO_FORMAT_ARGB32, m_width, m_height, int(m_stride));
    std::vector<std::uint8_t> out;
    auto status = cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
            v->insert(v->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return imageError(WriteFailed, "The image could not be encoded as PNG.");
    return out;
}

ErrorOr<void> Image::writePNG(const std::string& path) const
{
    auto data = pngData();
    if (data.isError())
        return data.error();
    auto written = FileManager::writeAtomically(path, data.value());
    if (written.isError())
        return imageError(WriteFailed, "The image file could not be written. " + written.error().localizedDescription);
    return {};
}
