/*
 * Blurs pixel buffers in place with a running-sum box filter. Each pass of boxBlur sweeps every
 * row and then every column through blurRows, which treats a column as a row by swapping the pixel
 * step and the row step; the radius is capped at the length swept, and one scratch line serves
 * every sweep.
 */
#include "platform/ui/ImageBlur.h"

#include <algorithm>
#include <vector>

namespace {

// One horizontal box pass over each row: a running sum with clamped edges.
void blurRows(std::uint8_t* px, int w, int h, std::size_t stride, std::size_t step, int rowCount, std::size_t rowStep,
    int channels, int r, std::vector<std::uint32_t>& line)
{
    // Each output is the mean of 2r+1 samples, with indices past either end clamped to the edge
    // pixel. Example with r=1 over [10, 20, 30]: the running sums 40, 60 and 80 give 13, 20 and 26
    // after integer division.
    int len = w;
    line.resize(std::size_t(len) * std::size_t(channels));
    int window = 2 * r + 1;
    for (int row = 0; row < rowCount; ++row) {
        std::uint8_t* base = px + std::size_t(row) * rowStep;
        for (int c = 0; c < channels; ++c) {
            std::uint32_t sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += base[std::size_t(std::clamp(i, 0, len - 1)) * step + std::size_t(c)];
            for (int i = 0; i < len; ++i) {
                line[std::size_t(i) * std::size_t(channels) + std::size_t(c)] = sum / std::uint32_t(window);
                int out = std::clamp(i - r, 0, len - 1), in = std::clamp(i + r + 1, 0, len - 1);
                sum += base[std::size_t(in) * step + std::size_t(c)];
                sum -= base[std::size_t(out) * step + std::size_t(c)];
            }
        }
        // Results wait in line and are copied back only once the whole row is summed, because
        // writing them in place would feed blurred values back into the running sum.
        for (int i = 0; i < len; ++i)
            for (int c = 0; c < channels; ++c)
                base[std::size_t(i) * step + std::size_t(c)] = std::uint8_t(line[std::size_t(i) * std::size_t(channels) + std::size_t(c)]);
    }
    (void)h;
    (void)stride;
}

} // namespace

void ImageBlur::boxBlur(std::uint8_t* pixels, int width, int height, std::size_t stride, int channels, int radius, int passes)
{
    if (!pixels || width <= 0 || height <= 0 || radius <= 0)
        return;
    std::vector<std::uint32_t> line;
    for (int p = 0; p < passes; ++p) {
        // Rows: pixels step by `channels`, rows by `stride`.
        blurRows(pixels, width, height, stride, std::size_t(channels), height, stride, channels, std::min(radius, width), line);
        // Columns: pixels step by `stride`, columns by `channels`.
        blurRows(pixels, height, width, stride, stride, width, std::size_t(channels), channels, std::min(radius, height), line);
    }
}
