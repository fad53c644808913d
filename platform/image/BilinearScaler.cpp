#include "platform/image/BilinearScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#endif

namespace {

// Pixels whose centres lie in [from, to).
void centresWithin(double from, double to, int size, int& begin, int& end)
{
    begin = int(std::clamp(std::ceil(from - 0.5), 0.0, double(size)));
    end = int(std::clamp(std::ceil(to - 0.5), 0.0, double(size)));
    if (end < begin)
        end = begin;
}

VECTOR_CLONES void blendRows(const std::uint16_t* __restrict a, const std::uint16_t* __restrict b, int weight,
    int count, std::uint8_t* __restrict out)
{
    const std::uint32_t wb = std::uint32_t(weight), wa = 128u - wb;
    for (int i = 0; i < count; ++i)
        out[i] = std::uint8_t((a[i] * wa + b[i] * wb + 8192u) >> 14);
}

} // namespace

BilinearScaler::BilinearScaler(const PixelBuffer& source, const ImageRect& from, PixelBuffer& destination,
    const ImageRect& to)
    : m_source(source)
    , m_destination(destination)
    , m_from(from)
    , m_to(to)
{
    centresWithin(to.x, to.maxX(), destination.width(), m_columnBegin, m_columnEnd);
    centresWithin(to.y, to.maxY(), destination.height(), m_rowBegin, m_rowEnd);
    m_columns.reserve(std::size_t(m_columnEnd - m_columnBegin));
    for (int x = m_columnBegin; x < m_columnEnd; ++x) {
        double s = from.x + (x + 0.5 - to.x) / to.width * from.width;
        m_columns.push_back(tapFor(s, source.width(), 4));
    }
}

BilinearScaler::Tap BilinearScaler::tapFor(double s, int size, int stride) const
{
    if (!(s >= 0 && s <= size))
        return { 0, 0, -1 };
    double centre = s - 0.5;
    double i0 = std::floor(centre);
    int weight = int(std::lround((centre - i0) * 128));
    int a = std::clamp(int(i0), 0, size - 1), b = std::clamp(int(i0) + 1, 0, size - 1);
    return { a * stride, b * stride, weight };
}

void BilinearScaler::filterRow(int sourceRow, std::uint16_t* out) const
{
    const std::uint8_t* row = m_source.row<std::uint8_t>(0, sourceRow);
    const std::size_t n = m_columns.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Tap& t = m_columns[i];
        std::uint16_t* o = out + 4 * i;
        if (t.weight < 0) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        const std::uint8_t* p = row + t.offset0;
        const std::uint8_t* q = row + t.offset1;
        const int wb = t.weight, wa = 128 - wb;
        o[0] = std::uint16_t(p[0] * wa + q[0] * wb);
        o[1] = std::uint16_t(p[1] * wa + q[1] * wb);
        o[2] = std::uint16_t(p[2] * wa + q[2] * wb);
        o[3] = std::uint16_t(p[3] * wa + q[3] * wb);
    }
}

void BilinearScaler::draw(int rowBegin, int rowEnd)
{
    rowBegin = std::max(rowBegin, m_rowBegin);
    rowEnd = std::min(rowEnd, m_rowEnd);
    const int columns = m_columnEnd - m_columnBegin;
    if (rowBegin >= rowEnd || columns <= 0)
        return;
    const int sourceHeight = m_source.height();
    const int destinationHeight = m_destination.height();
    std::vector<std::uint16_t> storage(std::size_t(columns) * 8);
    std::uint16_t* cache[2] = { storage.data(), storage.data() + std::size_t(columns) * 4 };
    int cached[2] = { -1, -1 }; // source buffer rows held in the cache
    auto filtered = [&](int sourceRow) -> const std::uint16_t* {
        for (int k = 0; k < 2; ++k)
            if (cached[k] == sourceRow)
                return cache[k];
        // Rows are asked for in increasing order, so the lower one is no longer needed.
        int k = cached[0] < cached[1] ? 0 : 1;
        filterRow(sourceRow, cache[k]);
        cached[k] = sourceRow;
        return cache[k];
    };

    // From the top row down, so that source rows are visited in buffer order.
    for (int y = rowEnd - 1; y >= rowBegin; --y) {
        std::uint8_t* out = m_destination.row<std::uint8_t>(0, destinationHeight - 1 - y) + 4 * m_columnBegin;
        double t = m_from.y + (y + 0.5 - m_to.y) / m_to.height * m_from.height;
        Tap tap = tapFor(t, sourceHeight, 1);
        if (tap.weight < 0) {
            std::memset(out, 0, std::size_t(columns) * 4);
            continue;
        }
        // Image rows run upwards, buffer rows downwards.
        const int upper = sourceHeight - 1 - tap.offset1, lower = sourceHeight - 1 - tap.offset0;
        const std::uint16_t* a = filtered(upper);
        const std::uint16_t* b = filtered(lower);
        // `weight` belongs to the upper image row.
        blendRows(b, a, tap.weight, columns * 4, out);
    }
}

std::shared_ptr<PixelBuffer> BilinearScaler::orientedCopy(const PixelBuffer& source, ImageOrientation orientation)
{
    const int w = source.width(), h = source.height();
    const int turns = orientation.normalizedTurns();
    const bool swap = turns % 2 == 1;
    auto out = PixelBuffer::create(PixelFormat::BGRA32, swap ? h : w, swap ? w : h);
    if (!out)
        return nullptr;
    const int ow = out->width(), oh = out->height();
    for (int r = 0; r < h; ++r) {
        const std::uint32_t* in = source.row<std::uint32_t>(0, r);
        for (int x = 0; x < w; ++x) {
            // Work in image coordinates (y up): rotate counter-clockwise, then mirror.
            int ix = x, iy = h - 1 - r;
            int nx, ny;
            switch (turns) {
            case 1: nx = h - 1 - iy, ny = ix; break;
            case 2: nx = w - 1 - ix, ny = h - 1 - iy; break;
            case 3: nx = iy, ny = w - 1 - ix; break;
            default: nx = ix, ny = iy; break;
            }
            if (orientation.mirrored)
                nx = ow - 1 - nx;
            out->row<std::uint32_t>(0, oh - 1 - ny)[nx] = in[x];
        }
    }
    return out;
}

ImageRect BilinearScaler::orientedRect(const ImageRect& rect, int width, int height, ImageOrientation orientation)
{
    ImageRect r = rect;
    double w = width, h = height;
    switch (orientation.normalizedTurns()) {
    case 1: r = { h - rect.y - rect.height, rect.x, rect.height, rect.width }; std::swap(w, h); break;
    case 2: r = { w - rect.x - rect.width, h - rect.y - rect.height, rect.width, rect.height }; break;
    case 3: r = { rect.y, w - rect.x - rect.width, rect.height, rect.width }; std::swap(w, h); break;
    default: break;
    }
    if (orientation.mirrored)
        r.x = w - r.x - r.width;
    return r;
}
