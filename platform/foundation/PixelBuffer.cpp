/*
 * Describes pixel formats, allocates multi-plane pixel buffers in one zeroed block, and pools
 * finished buffers for reuse. A buffer lays its planes one after another in a single allocation,
 * each row padded to a multiple of 64 bytes. A pool hands out idle buffers first. It tops up its
 * idle list on a global dispatch queue so that at least min(ahead, maximumRetained) are ready.
 * Buffers return to it through their shared_ptr deleter.
 */
#include "platform/foundation/PixelBuffer.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/LargeBuffer.h"

#include <cstdlib>
#include <cstring>

// Places the highest byte of the code first in the string.
std::string fourCCString(std::uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    return s;
}

PixelFormatInfo PixelFormatInfo::of(PixelFormat format)
{
    switch (format) {
    case PixelFormat::YUV420BiPlanar8Video: return { 2, 1, 1, 1, false, true };
    case PixelFormat::YUV420BiPlanar8Full: return { 2, 1, 1, 1, true, true };
    case PixelFormat::YUV420BiPlanar10Video: return { 2, 2, 1, 1, false, true };
    case PixelFormat::YUV422BiPlanar10Video: return { 2, 2, 1, 0, false, true };
    case PixelFormat::BGRA32: return { 1, 1, 0, 0, true, false };
    }
    return { 1, 1, 0, 0, true, false };
}

namespace {
constexpr int kMaximumSide = 16384;
constexpr std::size_t kAlignment = 64;
std::size_t alignUp(std::size_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height)
    : m_format(format)
    , m_width(width)
    , m_height(height)
{
    auto info = PixelFormatInfo::of(format);
    std::size_t total = 0;
    // Non-YUV formats get one plane of 4 bytes per pixel. YUV formats get a luma plane and an
    // interleaved chroma plane (two samples per chroma pixel), whose size is rounded up by the
    // chroma shifts. For 8-bit 4:2:0 at 101x51, the luma rows are 128 bytes, and the chroma plane
    // is 51x26 with 102 bytes per row padded to 128. The block then holds 128*51 + 128*26 = 9856
    // bytes.
    if (!info.isYUV) {
        m_planes.push_back({ nullptr, alignUp(std::size_t(width) * 4), width, height });
    } else {
        m_planes.push_back({ nullptr, alignUp(std::size_t(width) * info.bytesPerSample), width, height });
        int cw = (width + (1 << info.chromaShiftX) - 1) >> info.chromaShiftX;
        int ch = (height + (1 << info.chromaShiftY) - 1) >> info.chromaShiftY;
        m_planes.push_back({ nullptr, alignUp(std::size_t(cw) * 2 * info.bytesPerSample), cw, ch });
    }
    for (auto& p : m_planes)
        total += p.bytesPerRow * std::size_t(p.height);
    m_storage = static_cast<std::uint8_t*>(LargeBuffer::allocate(alignUp(total), kAlignment));
    if (!m_storage)
        throw std::bad_alloc();
    std::memset(m_storage, 0, alignUp(total));
    // Plane pointers are set only after the total is known, since every plane begins right after
    // the rows of the plane before it.
    std::size_t offset = 0;
    for (auto& p : m_planes) {
        p.data = m_storage + offset;
        offset += p.bytesPerRow * std::size_t(p.height);
    }
    if (!info.isYUV)
        m_matrix = YCbCrMatrix::Unspecified;
}

PixelBuffer::~PixelBuffer() { std::free(m_storage); }

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height)
{
    // The constructor itself checks no sizes, so this limit holds only for buffers made here or by
    // a pool. At most 16384 per side and 4 bytes per pixel, that is 1 GiB.
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide)
        return nullptr;
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(format, width, height));
}

int PixelBuffer::planeWidth(int plane) const { return m_planes[plane].width; }
int PixelBuffer::planeHeight(int plane) const { return m_planes[plane].height; }

PixelBufferPool::PixelBufferPool(PixelFormat format, int width, int height, int maximumRetained)
    : m_format(format)
    , m_width(width)
    , m_height(height)
    , m_maximumRetained(maximumRetained)
{
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(PixelFormat format, int width, int height, int maximumRetained)
{
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide)
        return nullptr;
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(format, width, height, maximumRetained));
}

std::shared_ptr<PixelBuffer> PixelBufferPool::makeBuffer()
{
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(m_mutex);
        // Buffers are taken from the back, so the most recently recycled one is reused first. Its
        // pixels are not cleared, only its tags.
        if (!m_idle.empty()) {
            buffer = std::move(m_idle.back());
            m_idle.pop_back();
        }
        refillIfLowLocked();
    }
    // Allocated outside the lock, since zeroing a large block would otherwise stall other callers.
    // This can throw bad_alloc.
    if (!buffer)
        buffer.reset(new PixelBuffer(m_format, m_width, m_height));
    // Buffers come back with default tags so one frame's tags never leak into the next.
    buffer->m_primaries = ColorPrimaries::BT709;
    buffer->m_transfer = TransferFunction::BT709;
    buffer->m_matrix = PixelFormatInfo::of(m_format).isYUV ? YCbCrMatrix::BT709 : YCbCrMatrix::Unspecified;
    // The deleter holds the pool only weakly, so buffers still in use do not keep the pool alive.
    // A buffer released after the pool is gone is simply deleted.
    std::weak_ptr<PixelBufferPool> weakPool = weak_from_this();
    return std::shared_ptr<PixelBuffer>(buffer.release(), [weakPool](PixelBuffer* b) {
        if (auto pool = weakPool.lock())
            pool->recycle(b);
        else
            delete b;
    });
}

void PixelBufferPool::keepAhead(int count)
{
    std::lock_guard lock(m_mutex);
    m_ahead = std::max(0, count);
    refillIfLowLocked();
}

int PixelBufferPool::idleCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_idle.size());
}

void PixelBufferPool::refillIfLowLocked()
{
    // `m_refilling` allows at most one background refill task at a time. It is cleared only by
    // that task once the target is met. With ahead set to 0, nothing is made ahead.
    if (m_refilling || int(m_idle.size()) >= std::min(m_ahead, m_maximumRetained))
        return;
    m_refilling = true;
    DispatchQueue::global()->async([weakPool = weak_from_this()] { refill(weakPool); });
}

// Holds the pool a buffer at a time, so a pool let go stops filling.
void PixelBufferPool::refill(const std::weak_ptr<PixelBufferPool>& weakPool)
{
    // Each round locks the pool again and allocates without the mutex held. A pool destroyed
    // meanwhile ends the loop after at most one more buffer.
    while (auto pool = weakPool.lock()) {
        {
            std::lock_guard lock(pool->m_mutex);
            if (int(pool->m_idle.size()) >= std::min(pool->m_ahead, pool->m_maximumRetained)) {
                pool->m_refilling = false;
                return;
            }
        }
        std::unique_ptr<PixelBuffer> made(new PixelBuffer(pool->m_format, pool->m_width, pool->m_height));
        std::lock_guard lock(pool->m_mutex);
        pool->m_idle.push_back(std::move(made));
    }
}

void PixelBufferPool::recycle(PixelBuffer* buffer)
{
    std::unique_ptr<PixelBuffer> owned(buffer);
    std::lock_guard lock(m_mutex);
    // Once the idle list holds maximumRetained buffers, further returned buffers are freed by
    // `owned`.
    if (static_cast<int>(m_idle.size()) < m_maximumRetained)
        m_idle.push_back(std::move(owned));
}
