#pragma once
// ImageContext: renders image recipes into BGRA pixel buffers (premultiplied,
// 8 bits per channel).  A context keeps its render workers and their scratch
// memory between frames; large regions are split into tiles shared among up
// to `maximumThreads` threads (the caller's included), small ones render on
// the calling thread alone.
// Threading: one render at a time per context (calls from several threads
// wait for each other); make a context per drawing queue.

#include "platform/foundation/Error.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/image/FilterImage.h"
#include "platform/image/ImageOrientation.h"
#include "platform/image/ImageRect.h"

#include <memory>
#include <mutex>
#include <vector>

class TileRenderer;
class WorkerPool;

class ImageContext {
public:
    struct Options {
        int maximumThreads = 0; // 0: up to four, as the machine allows
    };
    static std::shared_ptr<ImageContext> create(Options options);
    static std::shared_ptr<ImageContext> create() { return create(Options {}); }
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    int maximumThreads() const { return m_maximumThreads; }

    // Renders the pixels of `region` 1:1 into `destination`, the region's
    // bottom-left pixel landing at (x, y) of the destination (image
    // coordinates); the part beyond the destination is dropped.
    ErrorOr<void> render(const FilterImage& image, PixelBuffer& destination, const PixelRect& region, int x = 0, int y = 0);

    // Draws the `fromRect` part of the image into `inRect` of the destination
    // (both in image coordinates, origin bottom left), turned by `orientation`
    // and scaled with bilinear filtering.  Destination pixels whose centres lie
    // outside `inRect` are left alone; parts of `fromRect` beyond the image's
    // extent come out transparent.
    ErrorOr<void> drawImage(const FilterImage& image, PixelBuffer& destination, const ImageRect& inRect,
        const ImageRect& fromRect, ImageOrientation orientation = {});

    // A new BGRA buffer holding the image's extent (which must be finite and
    // at most 16384 pixels on a side).
    ErrorOr<std::shared_ptr<PixelBuffer>> createPixelBuffer(const FilterImage& image);

private:
    explicit ImageContext(int maximumThreads);
    // Renders `region` into the BGRA rows starting at `pixels` (the region's top row).
    void renderRegion(const ImageNode& node, const PixelRect& region, std::uint8_t* pixels, std::size_t bytesPerRow);
    int workersFor(long long pixels) const;

    int m_maximumThreads;
    std::mutex m_mutex; // one render at a time
    std::shared_ptr<WorkerPool> m_pool;
    std::vector<std::unique_ptr<TileRenderer>> m_renderers; // one per worker
    std::shared_ptr<PixelBuffer> m_scratch; // the region drawImage scales
};
