#include "platform/image/ImageContext.h"

#include "platform/image/BilinearScaler.h"
#include "platform/image/TileRenderer.h"
#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Filter tiles: wide enough that a row's setup is paid over many pixels and
// tall enough that the rows a 3x3 filter reads around them cost little (two
// in thirty-four), small enough that their float planes (about half a
// megabyte) stay in the second-level cache.  Against 512 x 16 the peaking
// overlay at 2160p took 8.0 ms instead of 9.9 on one core.
constexpr int kTileWidth = 1024;
constexpr int kTileHeight = 32;
constexpr int kPlainRows = 8;
// Below this many pixels a second thread costs more than it saves.
constexpr long long kPixelsPerWorker = 200'000;
constexpr int kBandRows = 32;

Error badDestination()
{
    return Error(PlatformErrorDomain, 1, "Images can only be drawn into BGRA pixel buffers.");
}

bool isFinite(const ImageRect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool isWholePixels(const ImageRect& r)
{
    return r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width)
        && r.height == std::floor(r.height) && std::abs(r.x) < PixelRect::kInfiniteBound
        && std::abs(r.y) < PixelRect::kInfiniteBound && r.width < PixelRect::kInfiniteBound
        && r.height < PixelRect::kInfiniteBound;
}

} // namespace

std::shared_ptr<ImageContext> ImageContext::create(Options options)
{
    int threads = options.maximumThreads;
    if (threads <= 0)
        threads = std::clamp(WorkerPool::usableProcessors(), 1, 4);
    return std::shared_ptr<ImageContext>(new ImageContext(threads));
}

ImageContext::ImageContext(int maximumThreads)
    : m_maximumThreads(maximumThreads)
    , m_pool(WorkerPool::create(maximumThreads))
{
    for (int i = 0; i < maximumThreads; ++i)
        m_renderers.push_back(std::make_unique<TileRenderer>());
}

ImageContext::~ImageContext() = default;

int ImageContext::workersFor(long long pixels) const
{
    return int(std::clamp<long long>(pixels / kPixelsPerWorker, 1, m_maximumThreads));
}

void ImageContext::renderRegion(const ImageNode& node, const PixelRect& region, std::uint8_t* pixels,
    std::size_t bytesPerRow)
{
    // A picture converted as it stands needs no tile-sized scratch: whole
    // rows stream through in the order memory lies.
    const bool plain = node.kind == ImageNode::Kind::Source;
    const int tileWidth = plain ? std::max(region.width, 1) : kTileWidth;
    const int tileHeight = plain ? kPlainRows : kTileHeight;
    const int columns = (region.width + tileWidth - 1) / tileWidth;
    const int rows = (region.height + tileHeight - 1) / tileHeight;
    m_pool->parallelFor(columns * rows, workersFor(region.area()), [&](int piece, int worker) {
        const int column = piece % columns, row = piece / columns;
        // Tiles are numbered from the top row of tiles down, as the destination is laid out.
        PixelRect tile { region.x + column * tileWidth, 0, 0, 0 };
        tile.width = std::min(tileWidth, region.maxX() - tile.x);
        const int top = region.maxY() - row * tileHeight;
        tile.height = std::min(tileHeight, top - region.y);
        tile.y = top - tile.height;
        std::uint8_t* out = pixels + std::size_t(region.maxY() - tile.maxY()) * bytesPerRow
            + std::size_t(tile.x - region.x) * 4;
        m_renderers[worker]->renderBGRA(node, tile, out, bytesPerRow);
    });
}

ErrorOr<void> ImageContext::render(const FilterImage& image, PixelBuffer& destination, const PixelRect& region, int x, int y)
{
    if (destination.pixelFormat() != PixelFormat::BGRA32)
        return badDestination();
    std::lock_guard lock(m_mutex);
    const PixelRect bounds { 0, 0, destination.width(), destination.height() };
    const PixelRect target = PixelRect { x, y, region.width, region.height }.intersection(bounds);
    if (target.isEmpty())
        return {};
    const PixelRect source { region.x + (target.x - x), region.y + (target.y - y), target.width, target.height };
    std::uint8_t* pixels = destination.row<std::uint8_t>(0, bounds.height - target.maxY()) + std::size_t(target.x) * 4;
    renderRegion(*image.node(), source, pixels, destination.bytesPerRow(0));
    return {};
}

ErrorOr<void> ImageContext::drawImage(const FilterImage& image, PixelBuffer& destination, const ImageRect& inRect,
    const ImageRect& fromRect, ImageOrientation orientation)
{
    if (destination.pixelFormat() != PixelFormat::BGRA32)
        return badDestination();
    if (!isFinite(inRect) || !isFinite(fromRect))
        return Error(PlatformErrorDomain, 1, "FilterImage rectangles must be finite.");
    if (inRect.isEmpty() || fromRect.isEmpty())
        return {};

    if (orientation.isIdentity() && isWholePixels(inRect) && isWholePixels(fromRect) && inRect.width == fromRect.width
        && inRect.height == fromRect.height)
        return render(image, destination, PixelRect::covering(fromRect), int(inRect.x), int(inRect.y));

    // Render what the filter taps reach, then scale it into place.
    const PixelRect needed = PixelRect::covering(fromRect).grownBy(1).intersection(image.node()->extent);
    std::lock_guard lock(m_mutex);
    const int width = needed.isEmpty() ? 1 : needed.width, height = needed.isEmpty() ? 1 : needed.height;
    // Drawing the same region size frame after frame reuses one buffer.
    if (!m_scratch || m_scratch->width() != width || m_scratch->height() != height)
        m_scratch = PixelBuffer::create(PixelFormat::BGRA32, width, height);
    if (!m_scratch)
        return Error(PlatformErrorDomain, 1, "The part of the image to draw is too large.");
    std::shared_ptr<PixelBuffer> source = m_scratch; // an empty region leaves it out of reach below
    ImageRect from = needed.isEmpty() ? ImageRect { -2, -2, 1, 1 }
                                      : ImageRect { fromRect.x - needed.x, fromRect.y - needed.y, fromRect.width,
                                            fromRect.height };
    if (!needed.isEmpty())
        renderRegion(*image.node(), needed, source->baseAddress(0), source->bytesPerRow(0));
    if (!orientation.isIdentity()) {
        from = BilinearScaler::orientedRect(from, source->width(), source->height(), orientation);
        source = BilinearScaler::orientedCopy(*source, orientation);
    }

    BilinearScaler scaler(*source, from, destination, inRect);
    const int rows = scaler.endRow() - scaler.firstRow();
    if (rows <= 0)
        return {};
    const int workers = workersFor((long long)rows * destination.width());
    const int bands = workers == 1 ? 1 : (rows + kBandRows - 1) / kBandRows;
    m_pool->parallelFor(bands, workers, [&](int band, int) {
        const int begin = scaler.firstRow() + band * rows / bands;
        const int end = scaler.firstRow() + (band + 1) * rows / bands;
        scaler.draw(begin, end);
    });
    return {};
}

ErrorOr<std::shared_ptr<PixelBuffer>> ImageContext::createPixelBuffer(const FilterImage& image)
{
    const PixelRect extent = image.node()->extent;
    auto buffer = extent.isInfinite() ? nullptr : PixelBuffer::create(PixelFormat::BGRA32, extent.width, extent.height);
    if (!buffer)
        return Error(PlatformErrorDomain, 1, "The image is empty, infinite or too large to render.");
    auto result = render(image, *buffer, extent, 0, 0);
    if (result.isError())
        return result.error();
    return buffer;
}
