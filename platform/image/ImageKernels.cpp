#include "platform/image/ImageKernels.h"

#include <algorithm>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
// For loops written with 16-float vectors, which AVX-512 runs one register at a time.
#define WIDE_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#define WIDE_CLONES
#endif

namespace ImageKernels {

namespace {

template<typename Sample>
inline void yuvPair(const Sample* luma, const Sample* cbcr, int shift, const YUVCoefficients& k, float* red,
    float* green, float* blue)
{
    float cb = (float(cbcr[0] >> shift) - k.chromaZero) * k.chromaScale;
    float cr = (float(cbcr[1] >> shift) - k.chromaZero) * k.chromaScale;
    for (int i = 0; i < 2; ++i) {
        float y = (float(luma[i] >> shift) - k.lumaBlack) * k.lumaScale;
        red[i] = y + k.redFromCr * cr;
        green[i] = y + k.greenFromCb * cb + k.greenFromCr * cr;
        blue[i] = y + k.blueFromCb * cb;
    }
}

inline std::uint32_t packPixel(float red, float green, float blue, float alpha)
{
    // max(0, x) first: it turns NaN into 0.
    float a = std::min(1.f, std::max(0.f, alpha));
    float r = std::min(a, std::max(0.f, red));
    float g = std::min(a, std::max(0.f, green));
    float b = std::min(a, std::max(0.f, blue));
    return std::uint32_t(int(b * 255.f + 0.5f)) | (std::uint32_t(int(g * 255.f + 0.5f)) << 8)
        | (std::uint32_t(int(r * 255.f + 0.5f)) << 16) | (std::uint32_t(int(a * 255.f + 0.5f)) << 24);
}

// The compiler cannot vectorise the widening loads and byte packing of
// these three loops well, so they are spelled out: eight pixels at a time
// with AVX2 where the processor has it, four with the SSE2 every x86-64 has.
#if defined(__x86_64__) && defined(__GNUC__)

__attribute__((target("avx2,fma"))) inline void yuvEightAVX2(__m256 y, __m256 c, const YUVCoefficients& k,
    float* red, float* green, float* blue)
{
    __m256 luma = _mm256_mul_ps(_mm256_sub_ps(y, _mm256_set1_ps(k.lumaBlack)), _mm256_set1_ps(k.lumaScale));
    __m256 chroma = _mm256_mul_ps(_mm256_sub_ps(c, _mm256_set1_ps(k.chromaZero)), _mm256_set1_ps(k.chromaScale));
    __m256 cb = _mm256_moveldup_ps(chroma), cr = _mm256_movehdup_ps(chroma);
    _mm256_storeu_ps(red, _mm256_fmadd_ps(cr, _mm256_set1_ps(k.redFromCr), luma));
    _mm256_storeu_ps(green,
        _mm256_fmadd_ps(cb, _mm256_set1_ps(k.greenFromCb), _mm256_fmadd_ps(cr, _mm256_set1_ps(k.greenFromCr), luma)));
    _mm256_storeu_ps(blue, _mm256_fmadd_ps(cb, _mm256_set1_ps(k.blueFromCb), luma));
}

__attribute__((target("avx2,fma"))) void yuvRow8AVX2(const std::uint8_t* luma, const std::uint8_t* cbcr, int pairs,
    const YUVCoefficients& k, float* red, float* green, float* blue)
{
    int p = 0;
    for (; p + 4 <= pairs; p += 4) {
        __m256 y = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + 2 * p))));
        __m256 c = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbcr + 2 * p))));
        yuvEightAVX2(y, c, k, red + 2 * p, green + 2 * p, blue + 2 * p);
    }
    for (; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, 0, k, red + 2 * p, green + 2 * p, blue + 2 * p);
}

__attribute__((target("avx2,fma"))) void yuvRow16AVX2(const std::uint16_t* luma, const std::uint16_t* cbcr, int pairs,
    int shift, const YUVCoefficients& k, float* red, float* green, float* blue)
{
    int p = 0;
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (; p + 4 <= pairs; p += 4) {
        __m256i y16 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 2 * p)));
        __m256i c16 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cbcr + 2 * p)));
        yuvEightAVX2(_mm256_cvtepi32_ps(_mm256_srl_epi32(y16, count)), _mm256_cvtepi32_ps(_mm256_srl_epi32(c16, count)), k,
            red + 2 * p, green + 2 * p, blue + 2 * p);
    }
    for (; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, shift, k, red + 2 * p, green + 2 * p, blue + 2 * p);
}

__attribute__((target("avx2,fma"))) void storeBGRAAVX2(const float* red, const float* green, const float* blue,
    const float* alpha, int count, std::uint32_t* out)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f), scale = _mm256_set1_ps(255.f),
                 half = _mm256_set1_ps(0.5f);
    auto toByte = [&](__m256 v) __attribute__((target("avx2,fma"))) {
        return _mm256_cvttps_epi32(_mm256_fmadd_ps(v, scale, half));
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // maxps with zero as second operand also turns NaN into 0.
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

inline void yuvFourSSE2(__m128 y, __m128 c, const YUVCoefficients& k, float* red, float* green, float* blue)
{
    __m128 luma = _mm_mul_ps(_mm_sub_ps(y, _mm_set1_ps(k.lumaBlack)), _mm_set1_ps(k.lumaScale));
    __m128 chroma = _mm_mul_ps(_mm_sub_ps(c, _mm_set1_ps(k.chromaZero)), _mm_set1_ps(k.chromaScale));
    __m128 cb = _mm_shuffle_ps(chroma, chroma, _MM_SHUFFLE(2, 2, 0, 0));
    __m128 cr = _mm_shuffle_ps(chroma, chroma, _MM_SHUFFLE(3, 3, 1, 1));
    _mm_storeu_ps(red, _mm_add_ps(luma, _mm_mul_ps(cr, _mm_set1_ps(k.redFromCr))));
    _mm_storeu_ps(green, _mm_add_ps(_mm_add_ps(luma, _mm_mul_ps(cb, _mm_set1_ps(k.greenFromCb))),
                             _mm_mul_ps(cr, _mm_set1_ps(k.greenFromCr))));
    _mm_storeu_ps(blue, _mm_add_ps(luma, _mm_mul_ps(cb, _mm_set1_ps(k.blueFromCb))));
}

void yuvRow8SSE2(const std::uint8_t* luma, const std::uint8_t* cbcr, int pairs, const YUVCoefficients& k, float* red,
    float* green, float* blue)
{
    const __m128i zero = _mm_setzero_si128();
    auto widen = [&](const std::uint8_t* p) {
        std::int32_t bytes;
        std::memcpy(&bytes, p, 4);
        __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
    };
    int p = 0;
    for (; p + 2 <= pairs; p += 2)
        yuvFourSSE2(widen(luma + 2 * p), widen(cbcr + 2 * p), k, red + 2 * p, green + 2 * p, blue + 2 * p);
    for (; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, 0, k, red + 2 * p, green + 2 * p, blue + 2 * p);
}

void yuvRow16SSE2(const std::uint16_t* luma, const std::uint16_t* cbcr, int pairs, int shift, const YUVCoefficients& k,
    float* red, float* green, float* blue)
{
    const __m128i zero = _mm_setzero_si128(), count = _mm_cvtsi32_si128(shift);
    auto widen = [&](const std::uint16_t* p) {
        __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        return _mm_cvtepi32_ps(_mm_srl_epi32(v, count));
    };
    int p = 0;
    for (; p + 2 <= pairs; p += 2)
        yuvFourSSE2(widen(luma + 2 * p), widen(cbcr + 2 * p), k, red + 2 * p, green + 2 * p, blue + 2 * p);
    for (; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, shift, k, red + 2 * p, green + 2 * p, blue + 2 * p);
}

void storeBGRASSE2(const float* red, const float* green, const float* blue, const float* alpha, int count,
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

bool hasAVX2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

#endif

} // namespace

void yuvRow(const std::uint8_t* luma, const std::uint8_t* cbcr, int pairs, const YUVCoefficients& k, float* red,
    float* green, float* blue)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAVX2())
        return yuvRow8AVX2(luma, cbcr, pairs, k, red, green, blue);
    return yuvRow8SSE2(luma, cbcr, pairs, k, red, green, blue);
#else
    for (int p = 0; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, 0, k, red + 2 * p, green + 2 * p, blue + 2 * p);
#endif
}

void yuvRow(const std::uint16_t* luma, const std::uint16_t* cbcr, int pairs, int shift, const YUVCoefficients& k,
    float* red, float* green, float* blue)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAVX2())
        return yuvRow16AVX2(luma, cbcr, pairs, shift, k, red, green, blue);
    return yuvRow16SSE2(luma, cbcr, pairs, shift, k, red, green, blue);
#else
    for (int p = 0; p < pairs; ++p)
        yuvPair(luma + 2 * p, cbcr + 2 * p, shift, k, red + 2 * p, green + 2 * p, blue + 2 * p);
#endif
}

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

void storeBGRA(const float* red, const float* green, const float* blue, const float* alpha, int count,
    std::uint8_t* pixels)
{
    // Whole pixels as 32-bit words (bytes B, G, R, A in memory).
    auto* out = reinterpret_cast<std::uint32_t*>(pixels);
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAVX2())
        return storeBGRAAVX2(red, green, blue, alpha, count, out);
    return storeBGRASSE2(red, green, blue, alpha, count, out);
#else
    for (int i = 0; i < count; ++i)
        out[i] = packPixel(red[i], green[i], blue[i], alpha[i]);
#endif
}

namespace {

// Sixteen floats: one AVX-512 register where there is one, else two AVX or four SSE registers.
typedef float Sixteen __attribute__((vector_size(64)));

inline Sixteen loadSixteen(const float* p)
{
    Sixteen v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template<bool Over>
inline void convolve(const float* __restrict above, const float* __restrict row, const float* __restrict below,
    int count, const float* weights, float bias, const float* __restrict under, float keep, float* __restrict out)
{
    const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
    const float w3 = weights[3], w4 = weights[4], w5 = weights[5];
    const float w6 = weights[6], w7 = weights[7], w8 = weights[8];
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        Sixteen s = bias + w0 * loadSixteen(above + i - 1) + w1 * loadSixteen(above + i) + w2 * loadSixteen(above + i + 1);
        Sixteen t = w3 * loadSixteen(row + i - 1) + w4 * loadSixteen(row + i) + w5 * loadSixteen(row + i + 1);
        Sixteen u = w6 * loadSixteen(below + i - 1) + w7 * loadSixteen(below + i) + w8 * loadSixteen(below + i + 1);
        if constexpr (Over)
            s += loadSixteen(under + i) * keep;
        Sixteen r = s + t + u;
        std::memcpy(out + i, &r, sizeof r);
    }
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

} // namespace

WIDE_CLONES void convolveRow(const float* above, const float* row, const float* below, int count,
    const float* weights, float bias, float* out)
{
    convolve<false>(above, row, below, count, weights, bias, nullptr, 0, out);
}

WIDE_CLONES void convolveRowOver(const float* above, const float* row, const float* below, int count,
    const float* weights, float bias, const float* under, float keep, float* out)
{
    convolve<true>(above, row, below, count, weights, bias, under, keep, out);
}

VECTOR_CLONES void sourceOverRow(const float* __restrict source, const float* __restrict background,
    const float* __restrict sourceAlpha, int count, float* __restrict out)
{
    for (int i = 0; i < count; ++i)
        out[i] = source[i] + background[i] * (1.f - sourceAlpha[i]);
}

VECTOR_CLONES void sourceOverRow(const float* __restrict source, const float* __restrict background, float keep,
    int count, float* __restrict out)
{
    for (int i = 0; i < count; ++i)
        out[i] = source[i] + background[i] * keep;
}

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

VECTOR_CLONES bool markInsideBoxes(const float* __restrict red, const float* __restrict green,
    const float* __restrict blue, int count, const float* boxes, int boxCount, std::int32_t* __restrict inside)
{
    typedef float Eight __attribute__((vector_size(32)));
    typedef std::int32_t Mask __attribute__((vector_size(32)));
    Mask any {};
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Eight r, g, b;
        std::memcpy(&r, red + i, sizeof r);
        std::memcpy(&g, green + i, sizeof g);
        std::memcpy(&b, blue + i, sizeof b);
        Mask in {};
        for (int k = 0; k < boxCount; ++k) {
            const float* box = boxes + 6 * k;
            in |= (r >= box[0]) & (r <= box[1]) & (g >= box[2]) & (g <= box[3]) & (b >= box[4]) & (b <= box[5]);
        }
        any |= in;
        std::memcpy(inside + i, &in, sizeof in);
    }
    bool found = false;
    for (int k = 0; k < 8; ++k)
        found = found || any[k] != 0;
    for (; i < count; ++i) {
        std::int32_t in = 0;
        for (int k = 0; k < boxCount; ++k) {
            const float* box = boxes + 6 * k;
            in |= red[i] >= box[0] && red[i] <= box[1] && green[i] >= box[2] && green[i] <= box[3]
                && blue[i] >= box[4] && blue[i] <= box[5];
        }
        inside[i] = in;
        found = found || in;
    }
    return found;
}

} // namespace ImageKernels
