#pragma once
// ImageKernels: the per-row loops of image rendering, written plainly so the
// compiler vectorises them; on x86-64 each also gets a clone for AVX2 and FMA,
// chosen once at load time on processors that have them.  Rows are runs of
// float samples, one plane per channel.
// Threading: pure functions.

#include <cstdint>

namespace ImageKernels {

// The hand-written loops run with the best of these the processor has.
// Tests and benchmarks may hold them to a lower one to exercise every path;
// the compiler-vectorised loops choose for themselves.
enum class InstructionSet { Baseline, AVX2, AVX512 }; // Baseline: SSE2 on x86-64, plain C++ elsewhere
InstructionSet instructionSet();
void limitInstructionSet(InstructionSet highest);

// Conversion of a YUV buffer's samples to normalised values.
struct YUVCoefficients {
    float lumaBlack; // Y of black, in the buffer's sample units
    float lumaScale; // 1 / (Y of white - Y of black), adjusted so white reads exactly 1
    float chromaZero;
    float chromaScale;
    float redFromCr;
    float greenFromCb;
    float greenFromCr;
    float blueFromCb;
};

// Pairs of pixels sharing one chroma sample, to red, green and blue rows;
// `cbcr` points at the pair of `luma[0]`.  `shift` drops the low padding bits
// of 16-bit samples (6 for 10-bit samples kept in the high bits).
void yuvRow(const std::uint8_t* luma, const std::uint8_t* cbcr, int pairs, const YUVCoefficients& k, float* red,
    float* green, float* blue);
void yuvRow(const std::uint16_t* luma, const std::uint16_t* cbcr, int pairs, int shift, const YUVCoefficients& k,
    float* red, float* green, float* blue);

// The same pairs straight to opaque BGRA bytes, `count` pixels from the
// first of a pair; the bytes equal those of yuvRow followed by storeBGRA
// with alpha 1.
void yuvToBGRA(const std::uint8_t* luma, const std::uint8_t* cbcr, int count, const YUVCoefficients& k,
    std::uint8_t* pixels);
void yuvToBGRA(const std::uint16_t* luma, const std::uint16_t* cbcr, int count, int shift, const YUVCoefficients& k,
    std::uint8_t* pixels);

// A YUV picture drawn over itself through a 3x3 kernel of whole-number
// weights equal all around the centre (a sharpening kernel), straight to
// opaque BGRA bytes: each colour c becomes
//     bias + own * c + ring * (sum of the 3x3 neighbourhood of c, c included).
// The sums are taken on the integer samples, where they are exact, and
// converted once per pixel.  `luma` and `cbcr` are the rows above, at and
// below the output row, from column 0 of a picture `width` pixels wide;
// columns beyond it read as the nearest one.  Writes `count` pixels from
// column `x`.
struct RingWeights {
    int own;
    int ring;
    float bias;
};
// Whether the integer sums hold for samples of `bits` bits.
bool ringFitsSamples(const RingWeights& w, int bits);
void ringYUVToBGRA(const std::uint8_t* const luma[3], const std::uint8_t* const cbcr[3], int width, int x, int count,
    const YUVCoefficients& k, const RingWeights& w, std::uint8_t* pixels);
void ringYUVToBGRA(const std::uint16_t* const luma[3], const std::uint16_t* const cbcr[3], int width, int x,
    int count, int shift, const YUVCoefficients& k, const RingWeights& w, std::uint8_t* pixels);

// Premultiplied BGRA bytes to four planes.
void planesFromBGRA(const std::uint8_t* pixels, int count, float* red, float* green, float* blue, float* alpha);
// Four planes to premultiplied BGRA bytes: alpha clamped to [0, 1], colours to [0, alpha], rounded.
void storeBGRA(const float* red, const float* green, const float* blue, const float* alpha, int count,
    std::uint8_t* pixels);

// out[x] = sum of weights * 3x3 neighbourhood + bias; `above`, `row` and
// `below` point at the first output pixel and must be readable one sample
// to either side.
void convolveRow(const float* above, const float* row, const float* below, int count, const float* weights,
    float bias, float* out);

// The same drawn over a background: out = convolution + under * keep.
void convolveRowOver(const float* above, const float* row, const float* below, int count, const float* weights,
    float bias, const float* under, float keep, float* out);

// The same for weights that are equal all around the centre (edge and
// sharpening kernels): out = centre * row[x] + ring * (sum of the eight
// neighbours) + bias, with `under` (when not null) added times `keep`.
// Adding the neighbours first takes fewer multiplications than nine weights.
void convolveRingRow(const float* above, const float* row, const float* below, int count, float centre, float ring,
    float bias, const float* under, float keep, float* out);

// out = source + background * (1 - sourceAlpha).
void sourceOverRow(const float* source, const float* background, const float* sourceAlpha, int count, float* out);
// out = source + background * keep, for a source of constant alpha.
void sourceOverRow(const float* source, const float* background, float keep, int count, float* out);

// Polynomial of an unpremultiplied channel: out = p(c / alpha) * newAlpha (0 where alpha is not positive).
void polynomialRow(const float* channel, const float* alpha, const float* newAlpha, int count, const float* k,
    float* out);
// The same for a constant alpha 1 kept at 1.
void polynomialRowOpaque(const float* channel, int count, const float* k, float* out);

void fillRow(float value, int count, float* out);

// Sets inside[x] to non-zero where the colour lies in one of the boxes (six floats
// each: minimum and maximum of red, green, blue; inclusive), else 0.
// Returns whether any pixel does.
bool markInsideBoxes(const float* red, const float* green, const float* blue, int count, const float* boxes,
    int boxCount, std::int32_t* inside);
// Where inside[x] is set and the colour lies in `box`: each channel c of the
// opaque colour becomes entry[c] + c * (1 - entry alpha), and inside[x] is cleared.
// Returns whether any inside[x] is still set.
bool paintSolidBox(float* red, float* green, float* blue, int count, const float* box, const float* entry,
    std::int32_t* inside);

} // namespace ImageKernels
