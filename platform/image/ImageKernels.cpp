#include "platform/image/ImageKernels.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#endif

namespace ImageKernels {

VECTOR_CLONES void lumaRow(const std::uint8_t* __restrict luma, int count, const YUVCoefficients& k,
    float* __restrict out)
{
    const float black = k.lumaBlack, scale = k.lumaScale;
    for (int i = 0; i < count; ++i)
        out[i] = (float(luma[i]) - black) * scale;
}

VECTOR_CLONES void lumaRow(const std::uint16_t* __restrict luma, int count, int shift, const YUVCoefficients& k,
    float* __restrict out)
{
    const float black = k.lumaBlack, scale = k.lumaScale;
    for (int i = 0; i < count; ++i)
        out[i] = (float(luma[i] >> shift) - black) * scale;
}

VECTOR_CLONES void chromaRow(const std::uint8_t* __restrict cbcr, int pairs, const YUVCoefficients& k,
    float* __restrict red, float* __restrict green, float* __restrict blue)
{
    const float zero = k.chromaZero, scale = k.chromaScale;
    for (int p = 0; p < pairs; ++p) {
        float cb = (float(cbcr[2 * p]) - zero) * scale;
        float cr = (float(cbcr[2 * p + 1]) - zero) * scale;
        red[p] = k.redFromCr * cr;
        green[p] = k.greenFromCb * cb + k.greenFromCr * cr;
        blue[p] = k.blueFromCb * cb;
    }
}

VECTOR_CLONES void chromaRow(const std::uint16_t* __restrict cbcr, int pairs, int shift, const YUVCoefficients& k,
    float* __restrict red, float* __restrict green, float* __restrict blue)
{
    const float zero = k.chromaZero, scale = k.chromaScale;
    for (int p = 0; p < pairs; ++p) {
        float cb = (float(cbcr[2 * p] >> shift) - zero) * scale;
        float cr = (float(cbcr[2 * p + 1] >> shift) - zero) * scale;
        red[p] = k.redFromCr * cr;
        green[p] = k.greenFromCb * cb + k.greenFromCr * cr;
        blue[p] = k.blueFromCb * cb;
    }
}

VECTOR_CLONES void addChromaPairs(const float* __restrict luma, const float* __restrict offset, int pairs,
    float* __restrict out)
{
    for (int p = 0; p < pairs; ++p) {
        out[2 * p] = luma[2 * p] + offset[p];
        out[2 * p + 1] = luma[2 * p + 1] + offset[p];
    }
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

VECTOR_CLONES void storeBGRA(const float* __restrict red, const float* __restrict green, const float* __restrict blue,
    const float* __restrict alpha, int count, std::uint8_t* __restrict pixels)
{
    for (int i = 0; i < count; ++i) {
        // Written as comparisons rather than std::clamp so NaN lands on 0.
        float a = alpha[i] > 0.f ? (alpha[i] < 1.f ? alpha[i] : 1.f) : 0.f;
        float r = red[i] > 0.f ? (red[i] < a ? red[i] : a) : 0.f;
        float g = green[i] > 0.f ? (green[i] < a ? green[i] : a) : 0.f;
        float b = blue[i] > 0.f ? (blue[i] < a ? blue[i] : a) : 0.f;
        pixels[4 * i] = std::uint8_t(int(b * 255.f + 0.5f));
        pixels[4 * i + 1] = std::uint8_t(int(g * 255.f + 0.5f));
        pixels[4 * i + 2] = std::uint8_t(int(r * 255.f + 0.5f));
        pixels[4 * i + 3] = std::uint8_t(int(a * 255.f + 0.5f));
    }
}

VECTOR_CLONES void convolveRow(const float* __restrict above, const float* __restrict row,
    const float* __restrict below, int count, const float* weights, float bias, float* __restrict out)
{
    const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
    const float w3 = weights[3], w4 = weights[4], w5 = weights[5];
    const float w6 = weights[6], w7 = weights[7], w8 = weights[8];
    for (int i = 0; i < count; ++i) {
        float s = bias;
        s += w0 * above[i - 1] + w1 * above[i] + w2 * above[i + 1];
        s += w3 * row[i - 1] + w4 * row[i] + w5 * row[i + 1];
        s += w6 * below[i - 1] + w7 * below[i] + w8 * below[i + 1];
        out[i] = s;
    }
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

} // namespace ImageKernels
