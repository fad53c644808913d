/*
 * Scales in two passes. filterRow weights each source row's two horizontal taps into 16-bit sums,
 * using column taps the constructor precomputes. draw() then blends pairs of those rows vertically
 * into 8-bit BGRA and keeps the last two filtered rows in a per-call cache. On x86-64, SIMD loops
 * handle most pixels and scalar loops handle the rest. orientedCopy and orientedRect turn a
 * buffer, or a rectangle in it, by quarter turns and a mirror.
 */
#include "platform/image/BilinearScaler.h"

#include "platform/image/ImageKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Pixels whose centres lie in [from, to).
void centresWithin(double from, double to, int size, int& begin, int& end)
{
    // Pixel k's centre is k + 0.5, so the range runs from ceil(from - 0.5) to ceil(to - 0.5), end
    // excluded: from 1.2 to 3.5 gives pixels 1 and 2.
    begin = int(std::clamp(std::ceil(from - 0.5), 0.0, double(size)));
    end = int(std::clamp(std::ceil(to - 0.5), 0.0, double(size)));
    if (end < begin)
        end = begin;
}

// out = (a * (128 - w) + b * w) / 2^14 for 15-bit a and b, in 16-bit lanes:
// each product keeps its top bits (a * w >> 8), the sum is rounded down to 8 bits.
inline std::uint8_t blendOne(std::uint16_t a, std::uint16_t b, std::uint32_t wa, std::uint32_t wb)
{
    // Shifting a weight up 8 bits makes the >> 16 a division by 256, matching the SIMD
    // multiply-high. With a = b = 255 * 128 and weight 64, each term is 8160, and (16320 + 32) >>
    // 6 gives 255 back.
    std::uint32_t sum = ((a * (wa << 8)) >> 16) + ((b * (wb << 8)) >> 16);
    return std::uint8_t((sum + 32) >> 6);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void blendRowsAVX2(const std::uint16_t* a, const std::uint16_t* b, int weight,
    int count, std::uint8_t* out)
{
    // At weight 0, 128 << 8 is 32768; stored in a short it keeps its bit pattern, which the
    // unsigned multiply-high reads as 32768.
    const __m256i wa = _mm256_set1_epi16(short((128 - weight) << 8)), wb = _mm256_set1_epi16(short(weight << 8));
    const __m256i round = _mm256_set1_epi16(32);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i lo = _mm256_add_epi16(
            _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), wa),
            _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), wb));
        __m256i hi = _mm256_add_epi16(
            _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 16)), wa),
            _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 16)), wb));
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, round), 6);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, round), 6);
        // packus works within 128-bit lanes; put the quarters back in order.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    for (; i < count; ++i)
        out[i] = blendOne(a[i], b[i], std::uint32_t(128 - weight), std::uint32_t(weight));
}
#endif

void blendRows(const std::uint16_t* a, const std::uint16_t* b, int weight, int count, std::uint8_t* out)
{
    int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    // AVX2 is chosen at run time; otherwise the SSE2 loop below takes 16 values per step, and
    // blendOne takes the tail with the same rounding.
    if (ImageKernels::instructionSet() >= ImageKernels::InstructionSet::AVX2)
        return blendRowsAVX2(a, b, weight, count, out);
    const __m128i wa = _mm_set1_epi16(short((128 - weight) << 8)), wb = _mm_set1_epi16(short(weight << 8));
    const __m128i round = _mm_set1_epi16(32);
    for (; i + 16 <= count; i += 16) {
        __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), wa),
            _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), wb));
        __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 8)), wa),
            _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 8)), wb));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, round), 6);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, round), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i)
        out[i] = blendOne(a[i], b[i], std::uint32_t(128 - weight), std::uint32_t(weight));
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
        // Maps the column centre to a source point: with from.x 0, from.width 100, to.x 0 and
        // to.width 50, column 10 reads source point 21.
        double s = from.x + (x + 0.5 - to.x) / to.width * from.width;
        m_columns.push_back(tapFor(s, source.width(), 4));
        // Each weight is stored once per channel, so filterRow loads two columns' eight weights in
        // one 128-bit load.
        m_weights.insert(m_weights.end(), 4, std::int16_t(m_columns.back().weight));
    }
}

BilinearScaler::Tap BilinearScaler::tapFor(double s, int size, int stride) const
{
    // Points outside [0, size] read as transparent, and so does NaN, which fails both comparisons;
    // both offsets then sit on pixel 0.
    if (!(s >= 0 && s <= size))
        return { 0, 0, -1 };
    // Example: s = 2.3 gives centre 1.8, pixels 1 and 2, and weight lround(0.8 * 128) = 102 on
    // pixel 2; s = 0.2 gives i0 = -1, and clamping puts both taps on pixel 0, repeating the edge.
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
    const Tap* taps = m_columns.data();
    std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    // Two destination pixels per step: their four source pixels widened to
    // 16 bits and weighted with 16-bit multiplies (products stay below 2^15).
    const __m128i zero = _mm_setzero_si128();
    auto pixel = [row](int offset) {
        std::int32_t v;
        std::memcpy(&v, row + offset, 4);
        return _mm_cvtsi32_si128(v);
    };
    for (; i + 2 <= n; i += 2) {
        const Tap& t0 = taps[i];
        const Tap& t1 = taps[i + 1];
        // Two pixels side by side, widened to eight 16-bit lanes, one per channel of each column,
        // matching the layout of m_weights.
        __m128i first = _mm_unpacklo_epi8(_mm_unpacklo_epi32(pixel(t0.offset0), pixel(t1.offset0)), zero);
        __m128i second = _mm_unpacklo_epi8(_mm_unpacklo_epi32(pixel(t0.offset1), pixel(t1.offset1)), zero);
        __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m_weights[i * 4]));
        __m128i keep = _mm_sub_epi16(_mm_set1_epi16(128), weights);
        // Because the weights add to 128, a sum is at most 255 * 128 = 32640, which fits in a
        // 16-bit lane; transparent columns may wrap, but they are masked next.
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(first, keep), _mm_mullo_epi16(second, weights));
        // Transparent columns (weight -1) come out as 0.
        __m128i clear = _mm_cmplt_epi16(weights, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_andnot_si128(clear, sum));
    }
#endif
    for (; i < n; ++i) {
        const Tap& t = taps[i];
        std::uint16_t* o = out + 4 * i;
        if (t.weight < 0) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        const std::uint8_t* p = row + t.offset0;
        const std::uint8_t* q = row + t.offset1;
        const int wb = t.weight, wa = 128 - wb;
        for (int c = 0; c < 4; ++c)
            o[c] = std::uint16_t(p[c] * wa + q[c] * wb);
    }
}

void BilinearScaler::draw(int rowBegin, int rowEnd)
{
    // Bands are clipped to the covered rows, so callers may split [firstRow(), endRow()) into any
    // disjoint bands.
    rowBegin = std::max(rowBegin, m_rowBegin);
    rowEnd = std::min(rowEnd, m_rowEnd);
    const int columns = m_columnEnd - m_columnBegin;
    if (rowBegin >= rowEnd || columns <= 0)
        return;
    const int sourceHeight = m_source.height();
    const int destinationHeight = m_destination.height();
    // The two-row cache belongs to this call, which lets bands run at once; taps and weights are
    // only read.
    std::vector<std::uint16_t> storage(std::size_t(columns) * 8);
    std::uint16_t* cache[2] = { storage.data(), storage.data() + std::size_t(columns) * 4 };
    int cached[2] = { -1, -1 }; // source buffer rows held in the cache
    auto filtered = [&](int sourceRow) -> const std::uint16_t* {
        for (int k = 0; k < 2; ++k)
            if (cached[k] == sourceRow)
                return cache[k];
        // Rows are asked for in increasing order, so the lower one is no longer needed.
        int k = cached[0] < cached[1] ? 0 : 1;
        // Both slots start at -1, so the first miss fills slot 1 and the next fills slot 0; a row
        // repeated at an edge hits the cache.
        filterRow(sourceRow, cache[k]);
        cached[k] = sourceRow;
        return cache[k];
    };

    // From the top row down, so that source rows are visited in buffer order.
    for (int y = rowEnd - 1; y >= rowBegin; --y) {
        // Image row y is buffer row destinationHeight - 1 - y.
        std::uint8_t* out = m_destination.row<std::uint8_t>(0, destinationHeight - 1 - y) + 4 * m_columnBegin;
        // With stride 1, tapFor gives image row numbers rather than byte offsets, and weight -1
        // when the row's point lies outside the source.
        double t = m_from.y + (y + 0.5 - m_to.y) / m_to.height * m_from.height;
        Tap tap = tapFor(t, sourceHeight, 1);
        if (tap.weight < 0) {
            std::memset(out, 0, std::size_t(columns) * 4);
            continue;
        }
        // FilterImage rows run upwards, buffer rows downwards.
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
    // Odd turn counts swap the output's width and height; a failed allocation returns null.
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
            // Example: one turn of a 4 × 2 image sends image pixel (3, 0), its bottom right, to
            // (1, 3), the top right of the 2 × 4 result.
            case 1: nx = h - 1 - iy, ny = ix; break;
            case 2: nx = w - 1 - ix, ny = h - 1 - iy; break;
            case 3: nx = iy, ny = w - 1 - ix; break;
            default: nx = ix, ny = iy; break;
            }
            if (orientation.mirrored)
                nx = ow - 1 - nx;
            // Buffer row oh - 1 - ny undoes the y-up coordinates used above.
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
    // Rectangles follow the same turns: {1, 0, 2, 1} in a 4 × 3 image with one turn becomes {2, 1,
    // 1, 2}, and w and h swap so that a mirror uses the turned width.
    case 1: r = { h - rect.y - rect.height, rect.x, rect.height, rect.width }; std::swap(w, h); break;
    case 2: r = { w - rect.x - rect.width, h - rect.y - rect.height, rect.width, rect.height }; break;
    case 3: r = { rect.y, w - rect.x - rect.width, rect.height, rect.width }; std::swap(w, h); break;
    default: break;
    }
    if (orientation.mirrored)
        r.x = w - r.x - r.width;
    return r;
}
