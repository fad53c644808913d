/*
 * Row kernels for the image renderer, all working on one row or run of pixels at a time. They
 * convert YUV pictures (a luma row plus an interleaved Cb/Cr row shared by pixel pairs, 8- or
 * 16-bit samples) into float colour planes or straight into premultiplied BGRA bytes, and can fold
 * in a 3x3 centre-and-ring filter. They also unpack and pack BGRA, run 3x3 float convolutions with
 * an optional background underneath, composite source-over, apply cubic polynomials per channel,
 * and mark and paint colour boxes. On x86-64 with GCC or Clang, the YUV, ring and packing entry
 * points pick an AVX-512, AVX2+FMA or SSE2 variant on every call through level(), which is the
 * lower of what the processor reports and the cap set by limitInstructionSet. The other loops rely
 * on compiler target clones. Each vector loop covers whole groups of pixels and leaves the rest to
 * scalar code.
 */
#include "platform/image/ImageKernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

// GCC 12 warns about its own AVX-512 headers ("is used" or "may be used uninitialized") when they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// Clones are picked by load-time resolvers, which ThreadSanitizer's
// instrumentation breaks; its builds run the baseline loops.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
// For loops written with 16-float vectors, which AVX-512 runs one register at a time.
#define WIDE_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#define WIDE_CLONES
#endif

namespace ImageKernels {

namespace {

// Converts two neighbouring pixels that share one chroma pair: cbcr[0] is Cb and cbcr[1] is Cr.
// Every sample is first shifted right by `shift`. For example, with lumaBlack 16 and lumaScale
// 1/219, a luma sample of 235 gives y = (235 - 16) / 219 = 1.
template<typename Sample>
inline void yuvPair(const Sample* luma, const Sample* cbcr, int shift, const YUVCoefficients& k, float* red,
    float* green, float* blue)
{
    // Chroma is normalised once and then used by both pixels of the pair.
    float cb = (float(cbcr[0] >> shift) - k.chromaZero) * k.chromaScale;
    float cr = (float(cbcr[1] >> shift) - k.chromaZero) * k.chromaScale;
    for (int i = 0; i < 2; ++i) {
        float y = (float(luma[i] >> shift) - k.lumaBlack) * k.lumaScale;
        red[i] = y + k.redFromCr * cr;
        green[i] = y + k.greenFromCb * cb + k.greenFromCr * cr;
        blue[i] = y + k.blueFromCb * cb;
    }
}

// Packs one pixel into a 32-bit word with blue in the low byte and alpha in the high byte, so a
// little-endian store puts the bytes in memory as B, G, R, A. The vector store loops use it for
// the pixels left after their last whole group.
inline std::uint32_t packPixel(float red, float green, float blue, float alpha)
{
    // max(0, x) first: it turns NaN into 0.
    float a = std::min(1.f, std::max(0.f, alpha));
    // Each colour is capped at alpha, so the packed value keeps premultiplied colour no greater
    // than alpha. For example, red 0.8 with alpha 0.5 is stored as 0.5.
    float r = std::min(a, std::max(0.f, red));
    float g = std::min(a, std::max(0.f, green));
    float b = std::min(a, std::max(0.f, blue));
    // Conversion to int truncates, so adding 0.5 rounds non-negative values half up. For example,
    // 0.3 * 255 = 76.5 becomes 77.
    return std::uint32_t(int(b * 255.f + 0.5f)) | (std::uint32_t(int(g * 255.f + 0.5f)) << 8)
        | (std::uint32_t(int(r * 255.f + 0.5f)) << 16) | (std::uint32_t(int(a * 255.f + 0.5f)) << 24);
}

// The compiler cannot vectorise the widening loads and byte packing of
// these loops well, so they are spelled out for three instruction sets,
// chosen once by what the processor has: AVX-512 (sixteen pixels a step),
// AVX2 with FMA (eight), and the SSE2 every x86-64 has (four).
#if defined(__x86_64__) && defined(__GNUC__)

using Level = InstructionSet;
// A process-wide cap on the instruction set. It starts at the highest level, so until
// limitInstructionSet lowers it only the processor decides. Relaxed ordering is enough: each call
// just reads the last stored value, and nothing else is synchronised through it.
std::atomic<int> g_limit { int(Level::AVX512) };

// Probed once, on first use, through a function-local static. AVX-512 here needs only avx512f,
// while the AVX2 level also needs fma because those loops use fused multiply-adds.
Level available()
{
    static const Level found = __builtin_cpu_supports("avx512f")                                  ? Level::AVX512
        : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Level::AVX2
                                                                                                   : Level::Baseline;
    return found;
}

// The two levels are compared as integers, so the cap can only lower the level the processor
// offers and never raise it.
Level level() { return Level(std::min(int(available()), g_limit.load(std::memory_order_relaxed))); }

// These attributes let single functions use wider instructions in a baseline build. They must only
// be reached after level() has chosen them.
#define TARGET_AVX512 __attribute__((target("avx512f")))
#define TARGET_AVX2 __attribute__((target("avx2,fma")))

// Samples widened to floats, 16-bit ones shifted right by `shift`.
TARGET_AVX512 inline __m512 widen512(const std::uint8_t* p, __m128i)
{
    // Loads 16 bytes, zero-extends them to 32-bit integers and converts them to floats. The shift
    // is not used, because 8-bit samples are never shifted.
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
TARGET_AVX512 inline __m512 widen512(const std::uint16_t* p, __m128i shift)
{
    // Loads 16 words, zero-extends them, shifts each right by the count in `shift`, then converts
    // them to floats.
    return _mm512_cvtepi32_ps(
        _mm512_srl_epi32(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), shift));
}
TARGET_AVX2 inline __m256 widen256(const std::uint8_t* p, __m128i)
{
    // Eight bytes to eight floats.
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
TARGET_AVX2 inline __m256 widen256(const std::uint16_t* p, __m128i shift)
{
    // Eight words to eight floats, each shifted right.
    return _mm256_cvtepi32_ps(
        _mm256_srl_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), shift));
}
// SSE2 has no byte-to-int widening. Four bytes go in through memcpy, which reads exactly four
// bytes at any alignment, and two unpacks against zero then extend them to 32 bits.
inline __m128 widen128(const std::uint8_t* p, __m128i)
{
    std::int32_t bytes;
    std::memcpy(&bytes, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero));
}
inline __m128 widen128(const std::uint16_t* p, __m128i shift)
{
    // Four words (eight bytes) are zero-extended to 32 bits by unpacking against zero, then
    // shifted.
    __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    return _mm_cvtepi32_ps(_mm_srl_epi32(v, shift));
}

// Takes eight pairs, or sixteen pixels, per step. `c` holds Cb and Cr interleaved, [Cb0, Cr0, Cb1,
// Cr1, …]. moveldup copies the even lanes, giving [Cb0, Cb0, Cb1, Cb1, …], and movehdup copies the
// odd lanes for Cr, so each pixel lines up with its pair's chroma.
template<typename Sample>
TARGET_AVX512 void yuvRow512(const Sample* luma, const Sample* cbcr, int pairs, int shift, const YUVCoefficients& k,
    float* red, float* green, float* blue)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m512 black = _mm512_set1_ps(k.lumaBlack), lumaScale = _mm512_set1_ps(k.lumaScale);
    const __m512 zero = _mm512_set1_ps(k.chromaZero), chromaScale = _mm512_set1_ps(k.chromaScale);
    int p = 0;
    // `p` counts pairs, and luma, chroma and output all advance by 2 * p samples.
    for (; p + 8 <= pairs; p += 8) {
        __m512 y = _mm512_mul_ps(_mm512_sub_ps(widen512(luma + 2 * p, count), black), lumaScale);
        __m512 c = _mm512_mul_ps(_mm512_sub_ps(widen512(cbcr + 2 * p, count), zero), chromaScale);
        __m512 cb = _mm512_moveldup_ps(c), cr = _mm512_movehdup_ps(c);
        _mm512_storeu_ps(red + 2 * p, _mm512_fmadd_ps(cr, _mm512_set1_ps(k.redFromCr), y));
        _mm512_storeu_ps(green + 2 * p,
            _mm512_fmadd_ps(cb, _mm512_set1_ps(k.greenFromCb), _mm512_fmadd_ps(cr, _mm512_set1_ps(k.greenFromCr), y)));
        _mm512_storeu_ps(blue + 2 * p, _mm512_fmadd_ps(cb, _mm512_set1_ps(k.blueFromCb), y));
    }
    // Pairs left after the last whole group of eight go through the scalar pair conversion.
    for (; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, shift, k, red + 2 * p, green + 2 * p, blue + 2 * p);
}

// The AVX2 version of the same loop, four pairs (eight pixels) per step.
template<typename Sample>
TARGET_AVX2 void yuvRow256(const Sample* luma, const Sample* cbcr, int pairs, int shift, const YUVCoefficients& k,
    float* red, float* green, float* blue)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256 black = _mm256_set1_ps(k.lumaBlack), lumaScale = _mm256_set1_ps(k.lumaScale);
    const __m256 zero = _mm256_set1_ps(k.chromaZero), chromaScale = _mm256_set1_ps(k.chromaScale);
    int p = 0;
    for (; p + 4 <= pairs; p += 4) {
        __m256 y = _mm256_mul_ps(_mm256_sub_ps(widen256(luma + 2 * p, count), black), lumaScale);
        __m256 c = _mm256_mul_ps(_mm256_sub_ps(widen256(cbcr + 2 * p, count), zero), chromaScale);
        __m256 cb = _mm256_moveldup_ps(c), cr = _mm256_movehdup_ps(c);
        _mm256_storeu_ps(red + 2 * p, _mm256_fmadd_ps(cr, _mm256_set1_ps(k.redFromCr), y));
        _mm256_storeu_ps(green + 2 * p,
            _mm256_fmadd_ps(cb, _mm256_set1_ps(k.greenFromCb), _mm256_fmadd_ps(cr, _mm256_set1_ps(k.greenFromCr), y)));
        _mm256_storeu_ps(blue + 2 * p, _mm256_fmadd_ps(cb, _mm256_set1_ps(k.blueFromCb), y));
    }
    for (; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, shift, k, red + 2 * p, green + 2 * p, blue + 2 * p);
}

// The SSE2 version, two pairs per step. Without SSE3's duplicate moves, the shuffles pick lanes 0,
// 0, 2, 2 for Cb and 1, 1, 3, 3 for Cr. Without FMA, each multiply and add is separate.
template<typename Sample>
void yuvRow128(const Sample* luma, const Sample* cbcr, int pairs, int shift, const YUVCoefficients& k, float* red,
    float* green, float* blue)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128 black = _mm_set1_ps(k.lumaBlack), lumaScale = _mm_set1_ps(k.lumaScale);
    const __m128 zero = _mm_set1_ps(k.chromaZero), chromaScale = _mm_set1_ps(k.chromaScale);
    int p = 0;
    for (; p + 2 <= pairs; p += 2) {
        __m128 y = _mm_mul_ps(_mm_sub_ps(widen128(luma + 2 * p, count), black), lumaScale);
        __m128 c = _mm_mul_ps(_mm_sub_ps(widen128(cbcr + 2 * p, count), zero), chromaScale);
        __m128 cb = _mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 0, 0)), cr = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 1, 1));
        _mm_storeu_ps(red + 2 * p, _mm_add_ps(y, _mm_mul_ps(cr, _mm_set1_ps(k.redFromCr))));
        _mm_storeu_ps(green + 2 * p,
            _mm_add_ps(_mm_add_ps(y, _mm_mul_ps(cb, _mm_set1_ps(k.greenFromCb))), _mm_mul_ps(cr, _mm_set1_ps(k.greenFromCr))));
        _mm_storeu_ps(blue + 2 * p, _mm_add_ps(y, _mm_mul_ps(cb, _mm_set1_ps(k.blueFromCb))));
    }
    for (; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, shift, k, red + 2 * p, green + 2 * p, blue + 2 * p);
}

// Reads the level on every call, so a cap set with limitInstructionSet takes effect from the next
// row on.
template<typename Sample>
void yuvRowAny(const Sample* luma, const Sample* cbcr, int pairs, int shift, const YUVCoefficients& k, float* red,
    float* green, float* blue)
{
    switch (level()) {
    case Level::AVX512: return yuvRow512(luma, cbcr, pairs, shift, k, red, green, blue);
    case Level::AVX2: return yuvRow256(luma, cbcr, pairs, shift, k, red, green, blue);
    case Level::Baseline: return yuvRow128(luma, cbcr, pairs, shift, k, red, green, blue);
    }
}

// Clamping with max(x, 0) first also turns NaN into 0 (max returns its second operand then).
TARGET_AVX512 void storeBGRA512(const float* red, const float* green, const float* blue, const float* alpha, int count,
    std::uint32_t* out)
{
    // `half` is added after scaling by 255, and truncation then rounds half up, as in packPixel.
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.f), scale = _mm512_set1_ps(255.f),
                 half = _mm512_set1_ps(0.5f);
    auto toByte = [&](__m512 v) TARGET_AVX512 { return _mm512_cvttps_epi32(_mm512_fmadd_ps(v, scale, half)); };
    int i = 0;
    // Sixteen pixels per step. Alpha is clamped to [0, 1] first, because it is also the upper
    // bound for the three colours.
    for (; i + 16 <= count; i += 16) {
        __m512 a = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(alpha + i), zero), one);
        __m512 r = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(red + i), zero), a);
        __m512 g = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(green + i), zero), a);
        __m512 b = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(blue + i), zero), a);
        // Each converted channel is shifted into its byte of the 32-bit word: blue at bit 0, green
        // at 8, red at 16 and alpha at 24.
        __m512i word = _mm512_or_si512(_mm512_or_si512(toByte(b), _mm512_slli_epi32(toByte(g), 8)),
            _mm512_or_si512(_mm512_slli_epi32(toByte(r), 16), _mm512_slli_epi32(toByte(a), 24)));
        _mm512_storeu_si512(out + i, word);
    }
    // Pixels after the last whole group of sixteen go through packPixel.
    for (; i < count; ++i)
        out[i] = packPixel(red[i], green[i], blue[i], alpha[i]);
}

// The AVX2 version of the packing loop, eight pixels per step.
TARGET_AVX2 void storeBGRA256(const float* red, const float* green, const float* blue, const float* alpha, int count,
    std::uint32_t* out)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f), scale = _mm256_set1_ps(255.f),
                 half = _mm256_set1_ps(0.5f);
    auto toByte = [&](__m256 v) TARGET_AVX2 { return _mm256_cvttps_epi32(_mm256_fmadd_ps(v, scale, half)); };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 a = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(alpha + i), zero), one);
        __m256 r = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(red + i), zero), a);
        __m256 g = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(green + i), zero), a);
        __m256 b = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(blue + i), zero), a);
        __m256i word = _mm256_or_si256(_mm256_or_si256(toByte(b), _mm256_slli_epi32(toByte(g), 8)),
            _mm256_or_si256(_mm256_slli_epi32(toByte(r), 16), _mm256_slli_epi32(toByte(a), 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), word);
    }
    for (; i < count; ++i)
        out[i] = packPixel(red[i], green[i], blue[i], alpha[i]);
}

// The SSE2 version, four pixels per step, with a separate multiply and add in place of FMA.
void storeBGRA128(const float* red, const float* green, const float* blue, const float* alpha, int count,
    std::uint32_t* out)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f), scale = _mm_set1_ps(255.f), half = _mm_set1_ps(0.5f);
    auto toByte = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half)); };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(alpha + i), zero), one);
        __m128 r = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(red + i), zero), a);
        __m128 g = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(green + i), zero), a);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(blue + i), zero), a);
        __m128i word = _mm_or_si128(_mm_or_si128(toByte(b), _mm_slli_epi32(toByte(g), 8)),
            _mm_or_si128(_mm_slli_epi32(toByte(r), 16), _mm_slli_epi32(toByte(a), 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), word);
    }
    for (; i < count; ++i)
        out[i] = packPixel(red[i], green[i], blue[i], alpha[i]);
}


// yuvRow and storeBGRA in one pass, the same operations in the same order.
template<typename Sample>
TARGET_AVX512 int yuvToBGRA512(const Sample* luma, const Sample* cbcr, int count, int shift, const YUVCoefficients& k,
    std::uint32_t* out)
{
    // `count` is in pixels, not pairs. Each step starts at an even pixel, so `cbcr + i` is where
    // that pixel's pair begins. The function returns how many pixels it wrote, always a multiple
    // of sixteen, and the caller converts the rest.
    const __m128i bits = _mm_cvtsi32_si128(shift);
    const __m512 black = _mm512_set1_ps(k.lumaBlack), lumaScale = _mm512_set1_ps(k.lumaScale);
    const __m512 zero = _mm512_set1_ps(k.chromaZero), chromaScale = _mm512_set1_ps(k.chromaScale);
    const __m512 none = _mm512_setzero_ps(), one = _mm512_set1_ps(1.f), scale = _mm512_set1_ps(255.f),
                 half = _mm512_set1_ps(0.5f);
    // The output is opaque, so alpha is a constant 255 ORed into every word. The colours are then
    // clamped to [0, 1] instead of to alpha.
    const __m512i opaque = _mm512_set1_epi32(int(0xff000000u));
    auto toByte = [&](__m512 v) TARGET_AVX512 {
        // Clamps, scales by 255 and rounds half up in one step.
        return _mm512_cvttps_epi32(_mm512_fmadd_ps(_mm512_min_ps(_mm512_max_ps(v, none), one), scale, half));
    };
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512 y = _mm512_mul_ps(_mm512_sub_ps(widen512(luma + i, bits), black), lumaScale);
        __m512 c = _mm512_mul_ps(_mm512_sub_ps(widen512(cbcr + i, bits), zero), chromaScale);
        __m512 cb = _mm512_moveldup_ps(c), cr = _mm512_movehdup_ps(c);
        __m512 r = _mm512_fmadd_ps(cr, _mm512_set1_ps(k.redFromCr), y);
        __m512 g = _mm512_fmadd_ps(cb, _mm512_set1_ps(k.greenFromCb), _mm512_fmadd_ps(cr, _mm512_set1_ps(k.greenFromCr), y));
        __m512 b = _mm512_fmadd_ps(cb, _mm512_set1_ps(k.blueFromCb), y);
        __m512i word = _mm512_or_si512(_mm512_or_si512(toByte(b), _mm512_slli_epi32(toByte(g), 8)),
            _mm512_or_si512(_mm512_slli_epi32(toByte(r), 16), opaque));
        _mm512_storeu_si512(out + i, word);
    }
    // For example, count 100 returns 96, and four pixels are left to the caller.
    return i;
}

// The AVX2 version, eight pixels per step. For example, count 100 returns 96.
template<typename Sample>
TARGET_AVX2 int yuvToBGRA256(const Sample* luma, const Sample* cbcr, int count, int shift, const YUVCoefficients& k,
    std::uint32_t* out)
{
    const __m128i bits = _mm_cvtsi32_si128(shift);
    const __m256 black = _mm256_set1_ps(k.lumaBlack), lumaScale = _mm256_set1_ps(k.lumaScale);
    const __m256 zero = _mm256_set1_ps(k.chromaZero), chromaScale = _mm256_set1_ps(k.chromaScale);
    const __m256 none = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f), scale = _mm256_set1_ps(255.f),
                 half = _mm256_set1_ps(0.5f);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    auto toByte = [&](__m256 v) TARGET_AVX2 {
        return _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_min_ps(_mm256_max_ps(v, none), one), scale, half));
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 y = _mm256_mul_ps(_mm256_sub_ps(widen256(luma + i, bits), black), lumaScale);
        __m256 c = _mm256_mul_ps(_mm256_sub_ps(widen256(cbcr + i, bits), zero), chromaScale);
        __m256 cb = _mm256_moveldup_ps(c), cr = _mm256_movehdup_ps(c);
        __m256 r = _mm256_fmadd_ps(cr, _mm256_set1_ps(k.redFromCr), y);
        __m256 g = _mm256_fmadd_ps(cb, _mm256_set1_ps(k.greenFromCb), _mm256_fmadd_ps(cr, _mm256_set1_ps(k.greenFromCr), y));
        __m256 b = _mm256_fmadd_ps(cb, _mm256_set1_ps(k.blueFromCb), y);
        __m256i word = _mm256_or_si256(_mm256_or_si256(toByte(b), _mm256_slli_epi32(toByte(g), 8)),
            _mm256_or_si256(_mm256_slli_epi32(toByte(r), 16), opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), word);
    }
    return i;
}

#undef TARGET_AVX512
#undef TARGET_AVX2

#endif

} // namespace

// Reports the effective level, the processor's capped by limitInstructionSet. Other builds always
// report Baseline.
InstructionSet instructionSet()
{
#if defined(__x86_64__) && defined(__GNUC__)
    return level();
#else
    return InstructionSet::Baseline;
#endif
}

// Only lowers the level: a cap above what the processor has changes nothing, because level() takes
// the lower of the two. It has no effect outside x86-64 builds.
void limitInstructionSet(InstructionSet highest)
{
#if defined(__x86_64__) && defined(__GNUC__)
    g_limit.store(int(highest), std::memory_order_relaxed);
#endif
}

// Writes 2 * pairs floats into each of red, green and blue. 8-bit samples are used unshifted.
void yuvRow(const std::uint8_t* luma, const std::uint8_t* cbcr, int pairs, const YUVCoefficients& k, float* red,
    float* green, float* blue)
{
#if defined(__x86_64__) && defined(__GNUC__)
    yuvRowAny(luma, cbcr, pairs, 0, k, red, green, blue);
#else
    for (int p = 0; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, 0, k, red + 2 * p, green + 2 * p, blue + 2 * p);
#endif
}

// 16-bit samples, each shifted right by `shift` before conversion.
void yuvRow(const std::uint16_t* luma, const std::uint16_t* cbcr, int pairs, int shift, const YUVCoefficients& k,
    float* red, float* green, float* blue)
{
#if defined(__x86_64__) && defined(__GNUC__)
    yuvRowAny(luma, cbcr, pairs, shift, k, red, green, blue);
#else
    for (int p = 0; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, shift, k, red + 2 * p, green + 2 * p, blue + 2 * p);
#endif
}

namespace {

// The pixels the vector loops leave (and every pixel below AVX2), a short
// run at a time through the two-step path.
template<typename Sample>
void yuvToBGRATail(const Sample* luma, const Sample* cbcr, int count, int shift, const YUVCoefficients& k,
    std::uint8_t* pixels)
{
    // Runs of 128 pixels keep the three float buffers on the stack, at 512 bytes each.
    constexpr int kRun = 128;
    alignas(64) float red[kRun], green[kRun], blue[kRun];
    // A shared row of 1.0 alphas, built once on first use, so storeBGRA packs every pixel as
    // opaque.
    alignas(64) static const auto opaque = [] {
        std::array<float, kRun> ones;
        ones.fill(1.f);
        return ones;
    }();
    for (int start = 0; start < count; start += kRun) {
        // The last run is shorter: for example, count 300 gives runs of 128, 128 and 44.
        const int n = std::min(kRun, count - start);
        // (n + 1) / 2 pairs cover every one of the n pixels. For example, n = 5 converts three
        // pairs, and the store below packs only the first five.
        if constexpr (sizeof(Sample) == 1)
            yuvRow(luma + start, cbcr + start, (n + 1) / 2, k, red, green, blue);
        else
            yuvRow(luma + start, cbcr + start, (n + 1) / 2, shift, k, red, green, blue);
        // Each BGRA pixel takes four bytes, hence start * 4.
        storeBGRA(red, green, blue, opaque.data(), n, pixels + std::size_t(start) * 4);
    }
}

// The vector loop writes whole groups of pixels, and the rest go through the two-step tail. At the
// Baseline level every pixel takes the tail, whose yuvRow and storeBGRA then use SSE2.
template<typename Sample>
void yuvToBGRAAny(const Sample* luma, const Sample* cbcr, int count, int shift, const YUVCoefficients& k,
    std::uint8_t* pixels)
{
    int done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    auto* out = reinterpret_cast<std::uint32_t*>(pixels);
    switch (level()) {
    case Level::AVX512: done = yuvToBGRA512(luma, cbcr, count, shift, k, out); break;
    case Level::AVX2: done = yuvToBGRA256(luma, cbcr, count, shift, k, out); break;
    case Level::Baseline: break;
    }
#endif
    // `done` is a multiple of 8 or 16, so it is even and the tail starts at a pair boundary in the
    // chroma row.
    if (done < count)
        yuvToBGRATail(luma + done, cbcr + done, count - done, shift, k, pixels + std::size_t(done) * 4);
}

} // namespace

void yuvToBGRA(const std::uint8_t* luma, const std::uint8_t* cbcr, int count, const YUVCoefficients& k,
    std::uint8_t* pixels)
{
    yuvToBGRAAny(luma, cbcr, count, 0, k, pixels);
}

void yuvToBGRA(const std::uint16_t* luma, const std::uint16_t* cbcr, int count, int shift, const YUVCoefficients& k,
    std::uint8_t* pixels)
{
    yuvToBGRAAny(luma, cbcr, count, shift, k, pixels);
}

namespace {

// The ring kernel's sums with the picture's black and chroma zero folded
// in, and the scales that turn them into colours times 255 (rounding half
// up included in the offset).
struct RingTerms {
    // `own` weighs the centre sample and `ring` each of the nine samples of the 3x3 box, the
    // centre included. The offsets subtract black (or chroma zero) once per unit of total weight.
    // For example, own 17, ring -1 and black 16 give lumaOffset = -(17 - 9) * 16 = -128. A flat
    // area of value Y then sums to 17Y - 9Y - 128 = 8 * (Y - 16).
    int own, ring, lumaOffset, chromaOffset;
    // Scales that turn the integer sums into colour times 255. `offset` carries the bias times 255
    // plus 0.5, so truncating the final value rounds half up.
    float luma, redFromCr, greenFromCb, greenFromCr, blueFromCb, offset;
    RingTerms(const YUVCoefficients& k, const RingWeights& w)
        : own(w.own)
        , ring(w.ring)
        , lumaOffset(-(w.own + 9 * w.ring) * int(k.lumaBlack))
        , chromaOffset(-(w.own + 9 * w.ring) * int(k.chromaZero))
        , luma(float(255.0 * k.lumaScale))
        , redFromCr(float(255.0 * k.chromaScale * k.redFromCr))
        , greenFromCb(float(255.0 * k.chromaScale * k.greenFromCb))
        , greenFromCr(float(255.0 * k.chromaScale * k.greenFromCr))
        , blueFromCb(float(255.0 * k.chromaScale * k.blueFromCb))
        , offset(float(255.0 * w.bias + 0.5))
    {
    }
};

#if defined(__x86_64__) && defined(__GNUC__)

// `Count` samples of a row `size` samples long from `first` on (a multiple
// of `Unit`, 2 for chroma pairs, and at least -Unit), each unit beyond the
// row read as the nearest one: a window of the row copied whole, with its
// first unit before it and its last unit repeated after it.  Copies of
// fixed size, so that a block at the picture's edges costs little more
// than one inside it.
template<int Count, int Unit, typename Sample>
const Sample* clampedWindow(const Sample* row, int first, int size, Sample (&buffer)[Unit + 2 * Count])
{
    // `n` samples are copied from `start`, which is clamped so the copy stays inside the row. The
    // buffer then holds the row's first unit, those n samples, and Count samples' worth of the
    // last unit repeated. The buffer's size of Unit + 2 * Count has room for this even when n
    // equals Count.
    const int n = std::min(Count, size), start = std::clamp(first, 0, size - n);
    // Reading one unit before the row's start, with first = -Unit, lands on this copy of the row's
    // first unit.
    std::memcpy(buffer, row, sizeof(Sample) * Unit);
    // A copy of constant size can be inlined. Only rows shorter than Count take the variable-size
    // copy.
    if (n == Count)
        std::memcpy(buffer + Unit, row + start, sizeof(Sample) * Count);
    else
        std::memcpy(buffer + Unit, row + start, sizeof(Sample) * std::size_t(n));
    // With Unit 2, the whole last Cb/Cr pair is repeated, so a pair is never split between its Cb
    // and its Cr.
    for (int i = 0; i < Count; i += Unit)
        std::memcpy(buffer + Unit + n + i, row + size - Unit, sizeof(Sample) * Unit);
    // For example, with Count 18, Unit 1, size 20 and first 10: start = 2, and the returned
    // pointer is at row[10]. Its 18 samples are row[10..19] and then eight copies of row[19]. With
    // first = -1, the pointer is at the buffer's first slot, which holds row[0].
    return buffer + Unit + (first - start);
}

// Blocks of N pixels from even columns: straight from the rows where every
// sample a block reads lies inside them and the whole block is wanted,
// else from clamped copies of what it reads, into a block of its own.
// A block reads luma from one column before it to one after, and chroma
// from one pair before to one after.
template<int N, typename Sample, typename Block>
void ringBlocks(const Sample* const luma[3], const Sample* const cbcr[3], int width, int x, int count,
    const Block& block, std::uint32_t* out)
{
    // The chroma row holds one Cb/Cr pair for every two pixels, so its length is the width rounded
    // up to even. For example, width 101 gives 102 samples.
    const int end = x + count, chromaSize = (width + 1) & ~1;
    // Blocks start at `x` rounded down to even, so each block begins on a chroma pair.
    for (int s = x & ~1; s < end; s += N) {
        // The block reads luma columns s - 1 to s + N, and chroma samples s - 2 to s + N + 1. Both
        // ranges lie in the row exactly when s is at least 2 and s + N + 2 is at most the width.
        const bool inside = s >= 2 && s + N + 2 <= width;
        // The whole block falls inside the wanted columns [x, end).
        const bool whole = s >= x && s + N <= end;
        const Sample* rows[3] = { luma[0] + s, luma[1] + s, luma[2] + s };
        const Sample* pairs[3] = { cbcr[0] + s, cbcr[1] + s, cbcr[2] + s };
        if (inside && whole) {
            block(rows, pairs, out + (s - x));
            continue;
        }
        // Room for clampedWindow: a luma window of N + 2 samples from column s - 1, and a chroma
        // window of N + 4 samples from pair s - 2.
        Sample lumaCopy[3][1 + 2 * (N + 2)], chromaCopy[3][2 + 2 * (N + 4)];
        // A block that is inside the row but only partly wanted reads straight from the rows, and
        // only its output goes through `part`.
        if (!inside) {
            for (int r = 0; r < 3; ++r) {
                // The windows start one luma sample and one chroma pair before column s, so the
                // returned pointers are moved forward to s.
                rows[r] = clampedWindow<N + 2, 1>(luma[r], s - 1, width, lumaCopy[r]) + 1;
                pairs[r] = clampedWindow<N + 4, 2>(cbcr[r], s - 2, chromaSize, chromaCopy[r]) + 2;
            }
        }
        alignas(64) std::uint32_t part[N];
        block(rows, pairs, part);
        // Only the wanted columns are copied out. For example, with x = 5, count 10 and N = 8, the
        // first block s = 4 copies part[1..8) to out[0..7), and block s = 12 copies part[0..3) to
        // out[7..10).
        const int from = std::max(s, x), to = std::min(s + N, end);
        std::memcpy(out + (from - x), part + (from - s), sizeof(std::uint32_t) * std::size_t(to - from));
    }
}

// The 512-bit ring kernels use 16-bit vector operations from AVX-512BW, which level() does not
// check, so this is probed once on its own.
bool hasAVX512BW()
{
    static const bool has = __builtin_cpu_supports("avx512bw");
    return has;
}

#define TARGET_AVX512BW __attribute__((target("avx512f,avx512bw")))
#define TARGET_AVX2 __attribute__((target("avx2,fma")))

// Samples widened to 16-bit lanes: thirty-two, sixteen or eight.
TARGET_AVX512BW inline __m512i widenWords512(const std::uint8_t* p, __m128i)
{
    // Thirty-two bytes zero-extended to thirty-two 16-bit lanes.
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
TARGET_AVX512BW inline __m512i widenWords512(const std::uint16_t* p, __m128i shift)
{
    // Thirty-two words shifted in place. They are already 16 bits wide.
    return _mm512_srl_epi16(_mm512_loadu_si512(p), shift);
}
TARGET_AVX2 inline __m256i widenWords256(const std::uint8_t* p, __m128i)
{
    // Sixteen bytes to sixteen words.
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
TARGET_AVX2 inline __m256i widenWords256(const std::uint16_t* p, __m128i shift)
{
    // Sixteen words shifted in place.
    return _mm256_srl_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), shift);
}
inline __m128i widenWords128(const std::uint8_t* p, __m128i)
{
    // Eight bytes unpacked against zero into eight words.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline __m128i widenWords128(const std::uint16_t* p, __m128i shift)
{
    // Eight words shifted in place.
    return _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), shift);
}

// Within each 128-bit lane, four blue, four green, four red and four alpha
// bytes become four BGRA pixels.
alignas(64) constexpr std::int8_t kInterleaveBGRA[64] = { 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
    12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
    9, 13, 2, 6, 10, 14, 3, 7, 11, 15 };

// The terms as vectors, made once a row.  (The vector types go through a
// struct: as template arguments they would lose their attributes.)
struct Lanes512 {
    using Words = __m512i;
    using Floats = __m512;
};
struct Lanes256 {
    using Words = __m256i;
    using Floats = __m256;
};
struct Lanes128 {
    using Words = __m128i;
    using Floats = __m128;
};
template<typename Lanes>
struct RingVectors {
    // The shift count for the 16-bit samples, kept in the low 64 bits as the srl intrinsics
    // expect.
    __m128i shift;
    // `twiceRing` weighs the pixel's own pair, which appears twice in its box. `opaque` holds
    // 32-bit 255s, which the packs turn into the alpha bytes.
    typename Lanes::Words own, ring, twiceRing, lumaOffset, chromaOffset, opaque;
    // The float scales and offset of RingTerms, one copy per lane.
    typename Lanes::Floats luma, offset, redFromCr, greenFromCb, greenFromCr, blueFromCb;
};

// The 16-bit sums of a block: luma times the weights, and each pixel's Cb
// and Cr the same way, the chroma still interleaved by pair and in two
// versions: for the first pixels of the pairs and for the second ones (a
// pixel's box holds its own pair twice and the pair on its outer side once).
// Exact: every partial sum fits 16 bits (ringFitsSamples).
#define SKELLIPER_RING_SUMS(add, mullo, widen)                                                                         \
    auto box = add(add(widen(luma[0] - 1), widen(luma[0])), widen(luma[0] + 1));                                       \
    auto left = widen(cbcr[0] - 2), here = widen(cbcr[0]), right = widen(cbcr[0] + 2);                                 \
    for (int r = 1; r < 3; ++r) {                                                                                      \
        box = add(box, add(add(widen(luma[r] - 1), widen(luma[r])), widen(luma[r] + 1)));                              \
        left = add(left, widen(cbcr[r] - 2));                                                                          \
        here = add(here, widen(cbcr[r]));                                                                              \
        right = add(right, widen(cbcr[r] + 2));                                                                        \
    }                                                                                                                  \
    const auto y = add(add(mullo(v.own, widen(luma[1])), mullo(v.ring, box)), v.lumaOffset);                           \
    const auto shared = add(add(mullo(v.own, widen(cbcr[1])), mullo(v.twiceRing, here)), v.chromaOffset);              \
    const auto first = add(shared, mullo(v.ring, left));                                                               \
    const auto second = add(shared, mullo(v.ring, right))

// Thirty-two pixels from column 0 of the rows, an even column of the picture.
template<typename Sample>
TARGET_AVX512BW inline void ringBlock512(const Sample* const luma[3], const Sample* const cbcr[3],
    const RingVectors<Lanes512>& v, std::uint32_t* out)
{
    auto widen = [&](const Sample* p) TARGET_AVX512BW { return widenWords512(p, v.shift); };
    SKELLIPER_RING_SUMS(_mm512_add_epi16, _mm512_mullo_epi16, widen);
    alignas(64) static constexpr std::int16_t blueLanes[32] = { 0, 32, 2, 34, 4, 36, 6, 38, 8, 40, 10, 42, 12, 44, 14,
        46, 16, 48, 18, 50, 20, 52, 22, 54, 24, 56, 26, 58, 28, 60, 30, 62 };
    alignas(64) static constexpr std::int16_t redLanes[32] = { 1, 33, 3, 35, 5, 37, 7, 39, 9, 41, 11, 43, 13, 45, 15,
        47, 17, 49, 19, 51, 21, 53, 23, 55, 25, 57, 27, 59, 29, 61, 31, 63 };
    const __m512i cb = _mm512_permutex2var_epi16(first, _mm512_load_si512(blueLanes), second);
    const __m512i cr = _mm512_permutex2var_epi16(first, _mm512_load_si512(redLanes), second);

    // Sums can be negative once the offsets are in, so words are sign-extended to 32 bits before
    // they become floats.
    auto floats = [](__m256i words) TARGET_AVX512BW { return _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(words)); };
    // Selects the low or high sixteen pixels of the thirty-two-pixel block.
    auto half = [](__m512i words, int h) TARGET_AVX512BW {
        return h ? _mm512_extracti64x4_epi64(words, 1) : _mm512_castsi512_si256(words);
    };
    for (int h = 0; h < 2; ++h) {
        // The luma term, with bias and rounding, which the three colours share.
        const __m512 base = _mm512_fmadd_ps(floats(half(y, h)), v.luma, v.offset);
        const __m512 b = floats(half(cb, h)), r = floats(half(cr, h));
        // Truncation after the +0.5 in the offset rounds half up. Negative values are clamped to 0
        // by the saturating pack below.
        const __m512i red = _mm512_cvttps_epi32(_mm512_fmadd_ps(r, v.redFromCr, base));
        const __m512i green
            = _mm512_cvttps_epi32(_mm512_fmadd_ps(b, v.greenFromCb, _mm512_fmadd_ps(r, v.greenFromCr, base)));
        const __m512i blue = _mm512_cvttps_epi32(_mm512_fmadd_ps(b, v.blueFromCb, base));
        // Saturating packs clamp to bytes on the way.
        const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(blue, green), _mm512_packs_epi32(red, v.opaque));
        _mm512_storeu_si512(out + 16 * h, _mm512_shuffle_epi8(bytes, _mm512_load_si512(kInterleaveBGRA)));
    }
}

// Sixteen pixels.
template<typename Sample>
TARGET_AVX2 inline void ringBlock256(const Sample* const luma[3], const Sample* const cbcr[3],
    const RingVectors<Lanes256>& v, std::uint32_t* out)
{
    // Sixteen pixels per block, the AVX2 counterpart of the 512-bit block.
    auto widen = [&](const Sample* p) TARGET_AVX2 { return widenWords256(p, v.shift); };
    SKELLIPER_RING_SUMS(_mm256_add_epi16, _mm256_mullo_epi16, widen);
    // Even lanes from the first pixels of the pairs, odd lanes from the second.
    const __m256i cb = _mm256_blend_epi16(first, _mm256_slli_epi32(second, 16), 0xaa);
    // Cr moves first's high words down into the even words and takes second's Cr, already in the
    // high words, for the odd ones.
    const __m256i cr = _mm256_blend_epi16(_mm256_srli_epi32(first, 16), second, 0xaa);

    auto floats = [](__m128i words) TARGET_AVX2 { return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(words)); };
    auto half = [](__m256i words, int h) TARGET_AVX2 {
        return h ? _mm256_extracti128_si256(words, 1) : _mm256_castsi256_si128(words);
    };
    // Each half is eight pixels, sign-extended and converted as in the 512-bit kernel.
    for (int h = 0; h < 2; ++h) {
        const __m256 base = _mm256_fmadd_ps(floats(half(y, h)), v.luma, v.offset);
        const __m256 b = floats(half(cb, h)), r = floats(half(cr, h));
        const __m256i red = _mm256_cvttps_epi32(_mm256_fmadd_ps(r, v.redFromCr, base));
        const __m256i green
            = _mm256_cvttps_epi32(_mm256_fmadd_ps(b, v.greenFromCb, _mm256_fmadd_ps(r, v.greenFromCr, base)));
        const __m256i blue = _mm256_cvttps_epi32(_mm256_fmadd_ps(b, v.blueFromCb, base));
        // Saturating packs clamp to bytes here too, and the lane-wise shuffle puts them in BGRA
        // order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(blue, green), _mm256_packs_epi32(red, v.opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * h),
            _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(kInterleaveBGRA))));
    }
}

// Eight pixels with SSE2 only: no multiply-add, no blends, no byte shuffles.
template<typename Sample>
inline void ringBlock128(const Sample* const luma[3], const Sample* const cbcr[3],
    const RingVectors<Lanes128>& v, std::uint32_t* out)
{
    // Eight pixels per block.
    auto widen = [&](const Sample* p) { return widenWords128(p, v.shift); };
    SKELLIPER_RING_SUMS(_mm_add_epi16, _mm_mullo_epi16, widen);
    // Builds the same Cb and Cr words as the AVX2 blends, using masks: `low` keeps first's Cb
    // words, and the shifted `second` fills the odd words.
    const __m128i low = _mm_set1_epi32(0xffff);
    const __m128i cb = _mm_or_si128(_mm_and_si128(first, low), _mm_slli_epi32(second, 16));
    // andnot keeps second's high words, its Cr, while first's Cr moves down into the low words.
    const __m128i cr = _mm_or_si128(_mm_srli_epi32(first, 16), _mm_andnot_si128(low, second));

    // Sign-extended by unpacking each word into the high half and shifting back.
    auto floats = [](__m128i words, int h) {
        // Unpacking a register with itself copies each word into both halves of a 32-bit lane. The
        // arithmetic shift by 16 then leaves the signed value. `h` picks the low four or the high
        // four words.
        return _mm_cvtepi32_ps(_mm_srai_epi32(h ? _mm_unpackhi_epi16(words, words) : _mm_unpacklo_epi16(words, words), 16));
    };
    for (int h = 0; h < 2; ++h) {
        // Without FMA, the same sums are built from separate multiplies and adds.
        const __m128 base = _mm_add_ps(_mm_mul_ps(floats(y, h), v.luma), v.offset);
        const __m128 b = floats(cb, h), r = floats(cr, h);
        const __m128i red = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(r, v.redFromCr), base));
        const __m128i green = _mm_cvttps_epi32(
            _mm_add_ps(_mm_mul_ps(b, v.greenFromCb), _mm_add_ps(_mm_mul_ps(r, v.greenFromCr), base)));
        const __m128i blue = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(b, v.blueFromCb), base));
        // Blue and green words, red and alpha words, then pixel by pixel.
        const __m128i bg = _mm_packs_epi32(blue, green), ra = _mm_packs_epi32(red, v.opaque);
        // br becomes b0 r0 b1 r1 b2 r2 b3 r3, and ga becomes g0 a0 g1 a1 … g3 a3.
        const __m128i br = _mm_unpacklo_epi16(bg, ra), ga = _mm_unpackhi_epi16(bg, ra);
        // Interleaving br with ga gives b0 g0 r0 a0 … b3 g3 r3 a3. packus clamps each to a byte,
        // giving four BGRA pixels.
        const __m128i bytes = _mm_packus_epi16(_mm_unpacklo_epi16(br, ga), _mm_unpackhi_epi16(br, ga));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * h), bytes);
    }
}

#undef SKELLIPER_RING_SUMS

template<typename Sample>
TARGET_AVX512BW void ringRow512(const Sample* const luma[3], const Sample* const cbcr[3], int width, int x, int count,
    int shift, const RingTerms& t, std::uint32_t* out)
{
    // Builds the vectors once per call, in the order of RingVectors' fields. The weights and
    // offsets are narrowed to 16 bits, which gives exact sums only when ringFitsSamples holds.
    const RingVectors<Lanes512> v { _mm_cvtsi32_si128(shift), _mm512_set1_epi16(std::int16_t(t.own)),
        _mm512_set1_epi16(std::int16_t(t.ring)), _mm512_set1_epi16(std::int16_t(2 * t.ring)),
        _mm512_set1_epi16(std::int16_t(t.lumaOffset)), _mm512_set1_epi16(std::int16_t(t.chromaOffset)),
        _mm512_set1_epi32(255), _mm512_set1_ps(t.luma), _mm512_set1_ps(t.offset), _mm512_set1_ps(t.redFromCr),
        _mm512_set1_ps(t.greenFromCb), _mm512_set1_ps(t.greenFromCr), _mm512_set1_ps(t.blueFromCb) };
    // Blocks of thirty-two pixels. The lambda carries the AVX-512BW target so the kernel can be
    // inlined into it.
    ringBlocks<32>(luma, cbcr, width, x, count,
        [&](const Sample* const* l, const Sample* const* c, std::uint32_t* o) TARGET_AVX512BW {
            ringBlock512(l, c, v, o);
        },
        out);
}

template<typename Sample>
TARGET_AVX2 void ringRow256(const Sample* const luma[3], const Sample* const cbcr[3], int width, int x, int count,
    int shift, const RingTerms& t, std::uint32_t* out)
{
    // The same setup in 256-bit vectors.
    const RingVectors<Lanes256> v { _mm_cvtsi32_si128(shift), _mm256_set1_epi16(std::int16_t(t.own)),
        _mm256_set1_epi16(std::int16_t(t.ring)), _mm256_set1_epi16(std::int16_t(2 * t.ring)),
        _mm256_set1_epi16(std::int16_t(t.lumaOffset)), _mm256_set1_epi16(std::int16_t(t.chromaOffset)),
        _mm256_set1_epi32(255), _mm256_set1_ps(t.luma), _mm256_set1_ps(t.offset), _mm256_set1_ps(t.redFromCr),
        _mm256_set1_ps(t.greenFromCb), _mm256_set1_ps(t.greenFromCr), _mm256_set1_ps(t.blueFromCb) };
    // Blocks of sixteen pixels.
    ringBlocks<16>(luma, cbcr, width, x, count,
        [&](const Sample* const* l, const Sample* const* c, std::uint32_t* o) TARGET_AVX2 { ringBlock256(l, c, v, o); },
        out);
}

template<typename Sample>
void ringRow128(const Sample* const luma[3], const Sample* const cbcr[3], int width, int x, int count, int shift,
    const RingTerms& t, std::uint32_t* out)
{
    // The same setup in SSE2 vectors.
    const RingVectors<Lanes128> v { _mm_cvtsi32_si128(shift), _mm_set1_epi16(std::int16_t(t.own)),
        _mm_set1_epi16(std::int16_t(t.ring)), _mm_set1_epi16(std::int16_t(2 * t.ring)),
        _mm_set1_epi16(std::int16_t(t.lumaOffset)), _mm_set1_epi16(std::int16_t(t.chromaOffset)), _mm_set1_epi32(255),
        _mm_set1_ps(t.luma), _mm_set1_ps(t.offset), _mm_set1_ps(t.redFromCr), _mm_set1_ps(t.greenFromCb),
        _mm_set1_ps(t.greenFromCr), _mm_set1_ps(t.blueFromCb) };
    // Blocks of eight pixels.
    ringBlocks<8>(luma, cbcr, width, x, count,
        [&](const Sample* const* l, const Sample* const* c, std::uint32_t* o) { ringBlock128(l, c, v, o); }, out);
}

#undef TARGET_AVX512BW
#undef TARGET_AVX2

#else

// One pixel at a time where there are no vector loops: the same sums and steps.
template<typename Sample>
std::uint32_t ringPixel(const Sample* const luma[3], const Sample* const cbcr[3], int width, int x, int shift,
    const RingTerms& t)
{
    // box[0] sums the 3x3 luma samples, and box[1] and box[2] sum the Cb and Cr of each of those
    // columns' pairs. Columns past an edge are clamped to the edge column.
    int box[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int d = -1; d <= 1; ++d) {
            // `at & ~1` is the column's pair. For x = 4, columns 3, 4 and 5 give pairs 2, 4 and 4.
            // For x = 5, they give 4, 4 and 6. So the own pair counts twice and the outer
            // neighbour's pair once, as in the vector sums.
            const int at = std::clamp(x + d, 0, width - 1), pair = at & ~1;
            box[0] += luma[r][at] >> shift;
            box[1] += cbcr[r][pair] >> shift;
            box[2] += cbcr[r][pair + 1] >> shift;
        }
    const int pair = x & ~1;
    // The luma term, already scaled and holding bias and rounding, which the colours are added to.
    const float y = float(t.own * (luma[1][x] >> shift) + t.ring * box[0] + t.lumaOffset) * t.luma + t.offset;
    // Chroma stays unscaled here, because the per-colour terms in RingTerms already include
    // chromaScale and 255.
    const float cb = float(t.own * (cbcr[1][pair] >> shift) + t.ring * box[1] + t.chromaOffset);
    const float cr = float(t.own * (cbcr[1][pair + 1] >> shift) + t.ring * box[2] + t.chromaOffset);
    // int() truncates and the value is then clamped to a byte, matching the vector path's
    // truncation and saturating packs.
    auto byte = [](float v) { return std::uint32_t(std::clamp(int(v), 0, 255)); };
    // Alpha is 255 for every pixel.
    return byte(y + cb * t.blueFromCb) | byte(y + cr * t.greenFromCr + cb * t.greenFromCb) << 8
        | byte(y + cr * t.redFromCr) << 16 | 0xff000000u;
}

#endif

template<typename Sample>
void ringYUVToBGRAAny(const Sample* const luma[3], const Sample* const cbcr[3], int width, int x, int count, int shift,
    const YUVCoefficients& k, const RingWeights& w, std::uint8_t* pixels)
{
    // The terms are worked out again on every call, once per row.
    const RingTerms t(k, w);
    auto* out = reinterpret_cast<std::uint32_t*>(pixels);
#if defined(__x86_64__) && defined(__GNUC__)
    switch (level()) {
    case Level::AVX512:
        // AVX-512F without BW falls through to the 256-bit kernels.
        if (hasAVX512BW())
            return ringRow512(luma, cbcr, width, x, count, shift, t, out);
        [[fallthrough]];
    case Level::AVX2: return ringRow256(luma, cbcr, width, x, count, shift, t, out);
    case Level::Baseline: return ringRow128(luma, cbcr, width, x, count, shift, t, out);
    }
#else
    // Without vector kernels, pixels are converted one at a time from column x on.
    for (int i = 0; i < count; ++i)
        out[i] = ringPixel(luma, cbcr, width, x + i, shift, t);
#endif
}

} // namespace

// The YUV ring kernels sum in 16-bit lanes, so their results are exact only when this holds. For
// example, with own 17 and ring -1: at 8 bits the bound is 26 * 255 + 8 * 256 = 8678, which fits.
// At 10 bits it is 26 * 1023 + 8 * 1024 = 34790, which does not.
bool ringFitsSamples(const RingWeights& w, int bits)
{
    // Every partial sum is bounded by the sum of the terms' magnitudes.
    const long long largest = (1LL << bits) - 1;
    // The offset terms are bounded by taking black and chroma zero to be at most 2^bits.
    const long long own = std::abs(w.own), ring = std::abs(w.ring), offsets = std::abs(w.own + 9LL * w.ring);
    return (own + 9 * ring) * largest + offsets * (largest + 1) <= 32767;
}

// 8-bit samples are used unshifted. luma and cbcr each hold the rows above, at and below the
// output row.
void ringYUVToBGRA(const std::uint8_t* const luma[3], const std::uint8_t* const cbcr[3], int width, int x, int count,
    const YUVCoefficients& k, const RingWeights& w, std::uint8_t* pixels)
{
    ringYUVToBGRAAny(luma, cbcr, width, x, count, 0, k, w, pixels);
}

void ringYUVToBGRA(const std::uint16_t* const luma[3], const std::uint16_t* const cbcr[3], int width, int x,
    int count, int shift, const YUVCoefficients& k, const RingWeights& w, std::uint8_t* pixels)
{
    ringYUVToBGRAAny(luma, cbcr, width, x, count, shift, k, w, pixels);
}

// Each byte divided by 255 gives a value in [0, 1]. Premultiplied values stay premultiplied, and
// storeBGRA packs them back. The four planes must not overlap the pixels or each other.
VECTOR_CLONES void planesFromBGRA(const std::uint8_t* __restrict pixels, int count, float* __restrict red,
    float* __restrict green, float* __restrict blue, float* __restrict alpha)
{
    constexpr float k = 1.f / 255.f;
    for (int i = 0; i < count; ++i) {
        blue[i] = float(pixels[4 * i]) * k;
        green[i] = float(pixels[4 * i + 1]) * k;
        red[i] = float(pixels[4 * i + 2]) * k;
        alpha[i] = float(pixels[4 * i + 3]) * k;
    }
}

// `pixels` receives count * 4 bytes.
void storeBGRA(const float* red, const float* green, const float* blue, const float* alpha, int count,
    std::uint8_t* pixels)
{
    // Whole pixels as 32-bit words (bytes B, G, R, A in memory).
    auto* out = reinterpret_cast<std::uint32_t*>(pixels);
#if defined(__x86_64__) && defined(__GNUC__)
    switch (level()) {
    case Level::AVX512: return storeBGRA512(red, green, blue, alpha, count, out);
    case Level::AVX2: return storeBGRA256(red, green, blue, alpha, count, out);
    case Level::Baseline: return storeBGRA128(red, green, blue, alpha, count, out);
    }
#else
    for (int i = 0; i < count; ++i)
        out[i] = packPixel(red[i], green[i], blue[i], alpha[i]);
#endif
}

namespace {

// Sixteen floats: one AVX-512 register where there is one, else two AVX or four SSE registers.
typedef float Sixteen __attribute__((vector_size(64)));

// memcpy loads sixteen floats from any address and at any alignment.
__attribute__((always_inline)) inline Sixteen loadSixteen(const float* p)
{
    Sixteen v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Weights run row by row: w0..w2 apply to the row above at columns i - 1, i and i + 1, then the
// middle row, then the row below. Each input row is read from index -1 to index count, so one
// float must be readable on each side. With Over set, under * keep is added as a background.
template<bool Over>
inline void convolve(const float* __restrict above, const float* __restrict row, const float* __restrict below,
    int count, const float* weights, float bias, const float* __restrict under, float keep, float* __restrict out)
{
    const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
    const float w3 = weights[3], w4 = weights[4], w5 = weights[5];
    const float w6 = weights[6], w7 = weights[7], w8 = weights[8];
    int i = 0;
    // Sixteen outputs per step, from nine unaligned loads.
    for (; i + 16 <= count; i += 16) {
        // The scalar bias is broadcast to all sixteen lanes.
        Sixteen s = bias + w0 * loadSixteen(above + i - 1) + w1 * loadSixteen(above + i) + w2 * loadSixteen(above + i + 1);
        Sixteen t = w3 * loadSixteen(row + i - 1) + w4 * loadSixteen(row + i) + w5 * loadSixteen(row + i + 1);
        Sixteen u = w6 * loadSixteen(below + i - 1) + w7 * loadSixteen(below + i) + w8 * loadSixteen(below + i + 1);
        if constexpr (Over)
            s += loadSixteen(under + i) * keep;
        Sixteen r = s + t + u;
        std::memcpy(out + i, &r, sizeof r);
    }
    // The remaining columns, with the same terms one at a time.
    for (; i < count; ++i) {
        float s = bias;
        s += w0 * above[i - 1] + w1 * above[i] + w2 * above[i + 1];
        s += w3 * row[i - 1] + w4 * row[i] + w5 * row[i + 1];
        s += w6 * below[i - 1] + w7 * below[i] + w8 * below[i + 1];
        if constexpr (Over)
            s += under[i] * keep;
        out[i] = s;
    }
}


// Sixteen lanes of a, moved one lane up with b's last lane coming in first,
// or one lane down with c's first lane coming in last.
// Always inlined, as every helper of the cloned loops, so each clone gets the
// instructions of its own target rather than a call into baseline code.
#define ALWAYS_INLINE __attribute__((always_inline))

// GCC and Clang spell the two-vector shuffle differently.
#if defined(__clang__)
#define SHUFFLE_SIXTEEN(x, y, ...) __builtin_shufflevector(x, y, __VA_ARGS__)
#else
// GCC's two-vector shuffle takes its lane indices as an integer vector of the same width.
typedef std::int32_t SixteenLanes __attribute__((vector_size(64)));
#define SHUFFLE_SIXTEEN(x, y, ...) __builtin_shuffle(x, y, SixteenLanes { __VA_ARGS__ })
#endif

// Lane 0 gets b's lane 15 and lanes 1 to 15 get a's lanes 0 to 14. If a holds columns i..i + 15,
// the result holds columns i - 1..i + 14.
ALWAYS_INLINE inline Sixteen fromLeft(Sixteen b, Sixteen a)
{
    return SHUFFLE_SIXTEEN(b, a, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
}
// Lanes 0 to 14 get a's lanes 1 to 15 and lane 15 gets c's lane 0, giving columns i + 1..i + 16.
ALWAYS_INLINE inline Sixteen fromRight(Sixteen a, Sixteen c)
{
    return SHUFFLE_SIXTEEN(a, c, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
}

// `centre` weighs the pixel itself and `ring` each of its eight neighbours. The first loop folds
// this into own = centre - ring on the pixel plus ring on the full nine-sample box.
template<bool Over>
ALWAYS_INLINE inline void convolveRing(const float* __restrict above, const float* __restrict row, const float* __restrict below,
    int count, float centre, float ring, float bias, const float* __restrict under, float keep, float* __restrict out)
{
    int i = 0;
    // Column sums of the three rows first, then the sums of three columns:
    // every sample is loaded once, from where it lies, instead of nine times
    // from addresses that straddle cache lines.  The block after the current
    // one must be readable, so the last blocks take the plain loop below.
    if (count >= 32) {
        auto column = [&](int at) ALWAYS_INLINE {
            return loadSixteen(above + at) + loadSixteen(row + at) + loadSixteen(below + at);
        };
        // Only lane 15 of `previous` is ever read, by fromLeft, and it holds the column sum at
        // index -1.
        Sixteen previous {};
        previous[15] = above[-1] + row[-1] + below[-1];
        Sixteen current = column(0), centreRow = loadSixteen(row);
        const float own = centre - ring;
        // The step reads columns up to i + 31, and index count is still readable. For example,
        // count 47 runs blocks at 0 and 16, and the loops below finish 32..46. With count 40, only
        // the block at 0 runs here.
        for (; i + 32 <= count + 1; i += 16) {
            const Sixteen next = column(i + 16), nextRow = loadSixteen(row + i + 16);
            const Sixteen box = fromLeft(previous, current) + current + fromRight(current, next);
            Sixteen s = bias + own * centreRow;
            if constexpr (Over)
                s += loadSixteen(under + i) * keep;
            const Sixteen r = s + ring * box;
            std::memcpy(out + i, &r, sizeof r);
            // The column sums just worked out move along, so each block's sums are computed once.
            previous = current, current = next, centreRow = nextRow;
        }
    }
    // Blocks that the column-sum loop cannot reach, using nine loads per output.
    for (; i + 16 <= count; i += 16) {
        Sixteen a = loadSixteen(above + i - 1) + loadSixteen(above + i) + loadSixteen(above + i + 1);
        Sixteen b = loadSixteen(below + i - 1) + loadSixteen(below + i) + loadSixteen(below + i + 1);
        Sixteen sides = loadSixteen(row + i - 1) + loadSixteen(row + i + 1);
        Sixteen s = bias + centre * loadSixteen(row + i);
        if constexpr (Over)
            s += loadSixteen(under + i) * keep;
        Sixteen r = s + ring * ((a + b) + sides);
        std::memcpy(out + i, &r, sizeof r);
    }
    // Single columns after the last whole block.
    for (; i < count; ++i) {
        float a = above[i - 1] + above[i] + above[i + 1];
        float b = below[i - 1] + below[i] + below[i + 1];
        float sides = row[i - 1] + row[i + 1];
        float s = bias + centre * row[i];
        if constexpr (Over)
            s += under[i] * keep;
        out[i] = s + ring * ((a + b) + sides);
    }
}

} // namespace

WIDE_CLONES void convolveRingRow(const float* above, const float* row, const float* below, int count, float centre,
    float ring, float bias, const float* under, float keep, float* out)
{
    // Drawn over itself, the background folds into the centre weight.
    if (under == row)
        return convolveRing<false>(above, row, below, count, centre + keep, ring, bias, nullptr, 0, out);
    // A separate background is added, scaled by keep.
    if (under)
        return convolveRing<true>(above, row, below, count, centre, ring, bias, under, keep, out);
    // No background: plain filter.
    convolveRing<false>(above, row, below, count, centre, ring, bias, nullptr, 0, out);
}

// General 3x3 weights, with no background.
WIDE_CLONES void convolveRow(const float* above, const float* row, const float* below, int count,
    const float* weights, float bias, float* out)
{
    convolve<false>(above, row, below, count, weights, bias, nullptr, 0, out);
}

// General 3x3 weights, with under * keep added to each output.
WIDE_CLONES void convolveRowOver(const float* above, const float* row, const float* below, int count,
    const float* weights, float bias, const float* under, float keep, float* out)
{
    convolve<true>(above, row, below, count, weights, bias, under, keep, out);
}

// Premultiplied source-over: out = source + background * (1 - alpha). For example, source 0.3 with
// alpha 0.5 over background 0.8 gives 0.3 + 0.4 = 0.7.
VECTOR_CLONES void sourceOverRow(const float* __restrict source, const float* __restrict background,
    const float* __restrict sourceAlpha, int count, float* __restrict out)
{
    for (int i = 0; i < count; ++i)
        out[i] = source[i] + background[i] * (1.f - sourceAlpha[i]);
}

// The same with one factor for the whole row, `keep` standing for 1 - alpha.
VECTOR_CLONES void sourceOverRow(const float* __restrict source, const float* __restrict background, float keep,
    int count, float* __restrict out)
{
    for (int i = 0; i < count; ++i)
        out[i] = source[i] + background[i] * keep;
}

// Divides the channel by alpha, applies k0 + k1 c + k2 c² + k3 c³ in Horner form, then multiplies
// by newAlpha. Pixels with zero alpha come out 0 and are never divided. For example, k = {0, 0, 1,
// 0}, channel 0.25, alpha 0.5 and newAlpha 0.5 give c = 0.5, p = 0.25 and out = 0.125. The result
// is not clamped.
VECTOR_CLONES void polynomialRow(const float* __restrict channel, const float* __restrict alpha,
    const float* __restrict newAlpha, int count, const float* k, float* __restrict out)
{
    const float k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
    for (int i = 0; i < count; ++i) {
        float a = alpha[i];
        float c = a > 0.f ? channel[i] / a : 0.f;
        float p = k0 + c * (k1 + c * (k2 + c * k3));
        out[i] = a > 0.f ? p * newAlpha[i] : 0.f;
    }
}

// The channel is taken as already unpremultiplied, alpha 1, so there is no division and no alpha
// factor.
VECTOR_CLONES void polynomialRowOpaque(const float* __restrict channel, int count, const float* k,
    float* __restrict out)
{
    const float k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
    for (int i = 0; i < count; ++i) {
        float c = channel[i];
        out[i] = k0 + c * (k1 + c * (k2 + c * k3));
    }
}

VECTOR_CLONES void fillRow(float value, int count, float* __restrict out)
{
    for (int i = 0; i < count; ++i)
        out[i] = value;
}

namespace {

// Vector comparisons give -1 in true lanes and 0 in false ones, and the masks keep that form in
// `inside` too.
typedef std::int32_t SixteenMask __attribute__((vector_size(64)));

// A bound at infinity holds for every colour but NaN, and most boxes reach a
// corner of the cube (clipped highlights or shadows), so only finite bounds
// are compared; a channel with a finite bound still keeps NaN out.
struct BoxBounds {
    // Six floats: red minimum and maximum, then green, then blue.
    const float* bounds; // minimum and maximum red, then green, then blue
    // isfinite is also false for a NaN bound, so such a bound is skipped like an infinite one.
    bool finite[6];
    explicit BoxBounds(const float* box)
        : bounds(box)
    {
        // Classified once per box, so the loops test only the bounds that count.
        for (int c = 0; c < 6; ++c)
            finite[c] = std::isfinite(box[c]);
    }
    // The same test as the vector loops, for the pixels after the last whole group.
    bool contains(float r, float g, float b) const
    {
        const float v[3] = { r, g, b };
        // Even indices are minimums (>=) and odd ones maximums (<=), for channel c / 2. Both
        // comparisons are false for NaN, so a NaN colour fails any finite bound.
        for (int c = 0; c < 6; ++c)
            if (finite[c] && !(c % 2 ? v[c / 2] <= bounds[c] : v[c / 2] >= bounds[c]))
                return false;
        return true;
    }
};

// Written out in each loop, one test per branch, on purpose: GCC then keeps
// the comparisons as vector instructions in every clone (and unswitches the
// branches out of the loop), where one expression of comparisons is split
// into scalars; and a helper returning a vector would be called with the
// baseline's conventions from the wider clones in unoptimised builds.
#define SKELLIPER_INSIDE_BOX(in, box, r, g, b)                                                                          \
    SixteenMask in = ~SixteenMask {};                                                                                    \
    if ((box).finite[0])                                                                                                 \
        in &= (r) >= (box).bounds[0];                                                                                    \
    if ((box).finite[1])                                                                                                 \
        in &= (r) <= (box).bounds[1];                                                                                    \
    if ((box).finite[2])                                                                                                 \
        in &= (g) >= (box).bounds[2];                                                                                    \
    if ((box).finite[3])                                                                                                 \
        in &= (g) <= (box).bounds[3];                                                                                    \
    if ((box).finite[4])                                                                                                 \
        in &= (b) >= (box).bounds[4];                                                                                    \
    if ((box).finite[5])                                                                                                 \
        in &= (b) <= (box).bounds[5]

} // namespace

// Sets inside[i] to -1 for pixels in at least one box and 0 for the rest, and returns whether any
// pixel was marked. `whole` rounds the count down to groups of sixteen: for example, count 37
// gives 32 in vectors and 5 singly.
WIDE_CLONES bool markInsideBoxes(const float* __restrict red, const float* __restrict green,
    const float* __restrict blue, int count, const float* boxes, int boxCount, std::int32_t* __restrict inside)
{
    // Box by box, so that each box's bounds are looked at once per row.
    const int whole = count / 16 * 16;
    // With no boxes the loop below never runs, so the vector part has to be cleared here.
    // Otherwise the first box overwrites it.
    if (boxCount == 0)
        std::memset(inside, 0, sizeof(std::int32_t) * std::size_t(whole));
    // The tail starts cleared for every box count, because the tail loop only ever sets marks.
    for (int i = whole; i < count; ++i)
        inside[i] = 0;
    // Gathers every lane's mark across all groups and boxes, so the answer needs one reduction at
    // the end.
    SixteenMask any {};
    for (int k = 0; k < boxCount; ++k) {
        const BoxBounds box(boxes + 6 * k);
        for (int i = 0; i < whole; i += 16) {
            Sixteen r, g, b;
            std::memcpy(&r, red + i, sizeof r);
            std::memcpy(&g, green + i, sizeof g);
            std::memcpy(&b, blue + i, sizeof b);
            SKELLIPER_INSIDE_BOX(in, box, r, g, b);
            // The first box writes fresh masks without reading whatever `inside` held before.
            // Later boxes add theirs to the marks already made.
            if (k > 0) {
                SixteenMask was;
                std::memcpy(&was, inside + i, sizeof was);
                in |= was;
            }
            any |= in;
            std::memcpy(inside + i, &in, sizeof in);
        }
        for (int i = whole; i < count; ++i)
            if (box.contains(red[i], green[i], blue[i]))
                inside[i] = -1;
    }
    // A lane of `any` is nonzero if some vector pixel was marked.
    bool found = false;
    for (int k = 0; k < 16; ++k)
        found = found || any[k] != 0;
    // Checks the tail pixels, which `any` does not cover.
    for (int i = whole; i < count && !found; ++i)
        found = inside[i] != 0;
    return found;
}

WIDE_CLONES bool paintSolidBox(float* __restrict red, float* __restrict green, float* __restrict blue, int count,
    const float* bounds, const float* entry, std::int32_t* __restrict inside)
{
    const BoxBounds box(bounds);
    // One minus the entry's alpha scales the colour that is already there.
    const float keep = 1.f - entry[3];
    SixteenMask left {};
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        SixteenMask was;
        std::memcpy(&was, inside + i, sizeof was);
        Sixteen r, g, b;
        std::memcpy(&r, red + i, sizeof r);
        std::memcpy(&g, green + i, sizeof g);
        std::memcpy(&b, blue + i, sizeof b);
        // The box is tested on the colour before this box paints it.
        SKELLIPER_INSIDE_BOX(in, box, r, g, b);
        in &= was != 0;
        // Selects lane by lane: painted lanes get the blend and the others keep their colour.
        r = in ? entry[0] + r * keep : r;
        g = in ? entry[1] + g * keep : g;
        b = in ? entry[2] + b * keep : b;
        // Painted pixels lose their mark. Pixels still marked go into `left`.
        was = in ? SixteenMask {} : was;
        left |= was;
        std::memcpy(red + i, &r, sizeof r);
        std::memcpy(green + i, &g, sizeof g);
        std::memcpy(blue + i, &b, sizeof b);
        std::memcpy(inside + i, &was, sizeof was);
    }
    // Reduces the vector part's leftover marks to one flag.
    bool remaining = false;
    for (int k = 0; k < 16; ++k)
        remaining = remaining || left[k] != 0;
    for (; i < count; ++i) {
        const float r = red[i], g = green[i], b = blue[i];
        // Tail pixels: a pixel that is unmarked or outside the box is left as it is, and a
        // still-marked one is counted as remaining.
        if (!inside[i] || !box.contains(r, g, b)) {
            remaining = remaining || inside[i];
            continue;
        }
        red[i] = entry[0] + r * keep;
        green[i] = entry[1] + g * keep;
        blue[i] = entry[2] + b * keep;
        // Cleared after painting, as in the vector loop.
        inside[i] = 0;
    }
    return remaining;
}

#undef SKELLIPER_INSIDE_BOX

} // namespace ImageKernels
