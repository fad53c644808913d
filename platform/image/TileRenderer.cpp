/*
 * Renders a tree of ImageNodes into one tile of 8-bit BGRA pixels. renderBGRA first tries paths
 * that write the destination directly: an uncropped YUV source, a whole-number ring convolution
 * over its own YUV source, or an edge filter alone or over a background. Otherwise evaluate walks
 * the tree, giving each node a Tile of four float channels whose rows run upwards from rect.y, a
 * constant channel being one row at stride 0. Each tile is recorded in m_computed by node address
 * for reuse; planes come from m_arena, which is reset together with m_computed before each general
 * render.
 */
#include "platform/image/TileRenderer.h"

#include "platform/image/ImageKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Plane strides are rounded up to this many floats, so with the arena's 64-byte aligned spans
// every row starts aligned.
constexpr std::ptrdiff_t kStrideAlign = 16;

// Derives the YUV conversion constants from the buffer's bit depth, range and matrix. For 8-bit
// video range, luma runs 16 to 235 (scale 1/219) and chroma is centred on 128 over 224 steps;
// 10-bit multiplies each by unit = 4, giving, for example, black 64 and white 940.
ImageKernels::YUVCoefficients yuvCoefficients(const PixelBuffer& buffer)
{
    const int bits = buffer.isTenBit() ? 10 : 8;
    const float unit = float(1 << (bits - 8));
    float black, white, chromaRange;
    if (buffer.isFullRange()) {
        black = 0;
        white = float((1 << bits) - 1);
        chromaRange = white;
    } else {
        black = 16 * unit;
        white = 235 * unit;
        chromaRange = 224 * unit;
    }
    // These are the BT.709 values, also used when the matrix is unspecified.
    double kr = 0.2126, kb = 0.0722;
    switch (buffer.yCbCrMatrix()) {
    case YCbCrMatrix::BT601: kr = 0.299, kb = 0.114; break;
    case YCbCrMatrix::BT2020: kr = 0.2627, kb = 0.0593; break;
    case YCbCrMatrix::BT709:
    case YCbCrMatrix::Unspecified: break;
    }
    const double kg = 1 - kr - kb;
    ImageKernels::YUVCoefficients k;
    k.lumaBlack = black;
    // White must read exactly 1: the highlight tests downstream compare with it.
    k.lumaScale = 1.f / (white - black);
    // The rounded reciprocal can leave the product just under 1 in float; the scale is raised one
    // float step at a time and stops as soon as the product reaches 1.
    while ((white - black) * k.lumaScale < 1.f)
        k.lumaScale = std::nextafter(k.lumaScale, 2.f);
    k.chromaZero = 128 * unit;
    k.chromaScale = 1.f / chromaRange;
    // With chroma taken as an offset from chromaZero over chromaRange, about -0.5 to 0.5, R = Y +
    // 2(1 - kr)Cr and B = Y + 2(1 - kb)Cb; green follows from Y = kr R + kg G + kb B.
    k.redFromCr = float(2 * (1 - kr));
    k.blueFromCb = float(2 * (1 - kb));
    k.greenFromCb = float(-2 * kb * (1 - kb) / kg);
    k.greenFromCr = float(-2 * kr * (1 - kr) / kg);
    return k;
}

} // namespace

// A constant channel is a single filled row at stride 0, so every row index reaches the same row;
// one float is allocated even at width 0.
TileRenderer::Channel TileRenderer::constantChannel(float value, int width)
{
    float* row = m_arena.allocate(std::size_t(std::max(width, 1)));
    ImageKernels::fillRow(value, width, row);
    return { row, 0, true, value };
}

// Rows are padded to a multiple of kStrideAlign floats: width 100 gets stride 112.
float* TileRenderer::newPlane(const PixelRect& rect, std::ptrdiff_t& stride)
{
    stride = (rect.width + kStrideAlign - 1) / kStrideAlign * kStrideAlign;
    return m_arena.allocate(std::size_t(stride) * rect.height);
}

void TileRenderer::renderBGRA(const ImageNode& image, const PixelRect& rect, std::uint8_t* pixels,
    std::size_t bytesPerRow)
{
    // A YUV source covering the whole tile converts straight to BGRA without float planes.
    if (image.kind == ImageNode::Kind::Source && image.buffer->pixelFormat() != PixelFormat::BGRA32
        && image.extent.contains(rect))
        return renderYUV(*image.buffer, rect, pixels, bytesPerRow);
    if (renderRingOverYUV(image, rect, pixels, bytesPerRow))
        return;
    // Both are cleared together because m_computed entries point into arena memory that later
    // allocations overwrite.
    m_arena.reset();
    m_computed.clear();
    // An edge filter, drawn over a picture or alone, writes its rows straight out.
    const ImageNode* edges = image.kind == ImageNode::Kind::Convolution ? &image
        : image.kind == ImageNode::Kind::SourceOver && image.input->kind == ImageNode::Kind::Convolution
        ? image.input.get()
        : nullptr;
    // evaluateConvolution is called here without evaluateClipped, so both extents must hold the
    // tile.
    if (edges && image.extent.contains(rect) && edges->extent.contains(rect)) {
        const Output output { pixels, bytesPerRow };
        bool composited;
        const ImageNode* background = edges == &image ? nullptr : image.background.get();
        // written stays false when a background was given but the input alpha varies; the planes
        // built then are dropped, and the arena and m_computed are cleared before the general path
        // starts over.
        if (evaluateConvolution(*edges, rect, background, composited, &output).written)
            return;
        m_arena.reset();
        m_computed.clear();
    }
    Tile tile = evaluate(image, rect);
    for (int j = 0; j < rect.height; ++j) {
        // Destination rows run downwards, image rows upwards.
        std::uint8_t* out = pixels + std::size_t(rect.height - 1 - j) * bytesPerRow;
        ImageKernels::storeBGRA(tile.channels[0].row(j), tile.channels[1].row(j), tile.channels[2].row(j),
            tile.channels[3].row(j), rect.width, out);
    }
}

void TileRenderer::renderYUV(const PixelBuffer& buffer, const PixelRect& rect, std::uint8_t* pixels,
    std::size_t bytesPerRow)
{
    const auto info = PixelFormatInfo::of(buffer.pixelFormat());
    const auto k = yuvCoefficients(buffer);
    const int height = buffer.height();
    // A rect that starts on the second pixel of a pair takes that pixel from
    // the two-step path and the rest from its first whole pair.
    const int x0 = (rect.x + 1) & ~1;
    for (int j = 0; j < rect.height; ++j) {
        const int bufferRow = height - 1 - (rect.y + j);
        // chromaShiftY maps luma rows to their shared chroma row; when it is 1, rows 6 and 7 both
        // read chroma row 3.
        const int chromaRow = bufferRow >> info.chromaShiftY;
        std::uint8_t* out = pixels + std::size_t(rect.height - 1 - j) * bytesPerRow;
        // For odd rect.x, say 5, x0 is 6: the pair starting at 4 is converted into two-entry
        // arrays, and only its second pixel, index 1, is stored, as opaque.
        if (x0 > rect.x) {
            float red[2], green[2], blue[2];
            const float alpha = 1.f;
            if (info.bytesPerSample == 1)
                ImageKernels::yuvRow(buffer.row<std::uint8_t>(0, bufferRow) + rect.x - 1,
                    buffer.row<std::uint8_t>(1, chromaRow) + rect.x - 1, 1, k, red, green, blue);
            else
                ImageKernels::yuvRow(buffer.row<std::uint16_t>(0, bufferRow) + rect.x - 1,
                    buffer.row<std::uint16_t>(1, chromaRow) + rect.x - 1, 1, 6, k, red, green, blue);
            ImageKernels::storeBGRA(red + 1, green + 1, blue + 1, &alpha, 1, out);
        }
        // A one-pixel tile at an odd x leaves count 0.
        const int count = rect.maxX() - x0;
        if (count <= 0)
            continue;
        std::uint8_t* target = out + std::size_t(x0 - rect.x) * 4;
        if (info.bytesPerSample == 1)
            ImageKernels::yuvToBGRA(buffer.row<std::uint8_t>(0, bufferRow) + x0,
                buffer.row<std::uint8_t>(1, chromaRow) + x0, count, k, target);
        else
            ImageKernels::yuvToBGRA(buffer.row<std::uint16_t>(0, bufferRow) + x0,
                buffer.row<std::uint16_t>(1, chromaRow) + x0, count, 6, k, target);
    }
}

bool TileRenderer::renderRingOverYUV(const ImageNode& node, const PixelRect& rect, std::uint8_t* pixels,
    std::size_t bytesPerRow)
{
    // A crop that holds the whole tile leaves it as its input draws it, and
    // the same pixels must come out whichever way they are asked for.
    const ImageNode* top = &node;
    // Each Crop that holds the tile is skipped, since evaluateClipped would pass such a crop
    // straight to its input.
    while (top->kind == ImageNode::Kind::Crop && top->extent.contains(rect))
        top = top->input.get();
    const ImageNode& image = *top;
    if (image.kind != ImageNode::Kind::SourceOver || image.input->kind != ImageNode::Kind::Convolution
        || !image.extent.contains(rect))
        return false;
    const ImageNode& edges = *image.input;
    // Background and convolution input must be the same Source node, a YUV one covering the tile.
    if (edges.input != image.background || edges.input->kind != ImageNode::Kind::Source
        || !edges.input->extent.contains(rect))
        return false;
    const PixelBuffer& buffer = *edges.input->buffer;
    if (buffer.pixelFormat() == PixelFormat::BGRA32)
        return false;
    // Over its own opaque picture, the edges keep 1 - (sum of weights + bias)
    // of it; with whole weights and bias, that too is whole, and so is every
    // sum the kernel takes of the samples.
    const auto& w = edges.weights;
    // Weights and bias must be whole numbers no larger than 64 in magnitude, and the eight outer
    // weights must be equal.
    auto whole = [](float v) { return v == std::round(v) && std::abs(v) <= 64; };
    for (int i = 0; i < 9; ++i)
        if (!whole(w[i]) || (i != 4 && w[i] != w[0]))
            return false;
    if (!whole(edges.bias))
        return false;
    const int centre = int(w[4]), ring = int(w[0]), bias = int(edges.bias);
    // keep is one minus the edge alpha over an opaque source and is folded into the centre weight.
    // For example, centre 9, ring -1 and bias 0 give sum 1, so keep is 0 and the background
    // vanishes.
    const int keep = 1 - (centre + 8 * ring + bias);
    const ImageKernels::RingWeights weights { centre + keep - ring, ring, float(bias) };
    const auto info = PixelFormatInfo::of(buffer.pixelFormat());
    // When ringFitsSamples rejects these weights at the buffer's bit depth, the general path
    // renders the tile.
    if (!ImageKernels::ringFitsSamples(weights, info.bytesPerSample == 1 ? 8 : 10))
        return false;

    const auto k = yuvCoefficients(buffer);
    const int height = buffer.height();
    for (int j = 0; j < rect.height; ++j) {
        // Rows above and below, from the top of the buffer down; beyond the picture, its edge row.
        const int bufferRow = height - 1 - (rect.y + j);
        // rows[0] is the buffer row above, image row y + 1, matching the top-down order of the
        // weights.
        const int rows[3] = { std::max(bufferRow - 1, 0), bufferRow, std::min(bufferRow + 1, height - 1) };
        std::uint8_t* out = pixels + std::size_t(rect.height - 1 - j) * bytesPerRow;
        // The sample type comes from the dummy argument, and the shift pack is empty for 8-bit
        // samples, so one body calls both kernels.
        auto draw = [&](auto sample, auto... shift) {
            using Sample = decltype(sample);
            const Sample* luma[3];
            const Sample* cbcr[3];
            for (int r = 0; r < 3; ++r) {
                luma[r] = buffer.row<Sample>(0, rows[r]);
                cbcr[r] = buffer.row<Sample>(1, rows[r] >> info.chromaShiftY);
            }
            ImageKernels::ringYUVToBGRA(luma, cbcr, buffer.width(), rect.x, rect.width, shift..., k, weights, out);
        };
        if (info.bytesPerSample == 1)
            draw(std::uint8_t {});
        else
            draw(std::uint16_t {}, 6);
    }
    return true;
}

// Looks for an earlier tile of the same node, by address, whose rect holds the request, and
// returns a view into it moved by dy rows and dx columns. Nothing is copied, and the first match
// wins.
bool TileRenderer::findComputed(const ImageNode& node, const PixelRect& rect, Tile& out) const
{
    for (const auto& computed : m_computed) {
        if (computed.node != &node || !computed.tile.rect.contains(rect))
            continue;
        const int dx = rect.x - computed.tile.rect.x, dy = rect.y - computed.tile.rect.y;
        out.rect = rect;
        for (int c = 0; c < 4; ++c) {
            out.channels[c] = computed.tile.channels[c];
            out.channels[c].data += dy * out.channels[c].stride + dx;
        }
        return true;
    }
    return false;
}

// Every result is recorded, including those produced inside other nodes, so later requests for the
// same node within that rect reuse it.
TileRenderer::Tile TileRenderer::evaluate(const ImageNode& node, const PixelRect& rect)
{
    Tile known;
    if (findComputed(node, rect, known))
        return known;
    Tile tile = evaluateClipped(node, rect);
    m_computed.push_back({ &node, tile });
    return tile;
}

// When the extent misses part of rect, the node is evaluated on the overlap only and each channel
// is padded with zeros; with no overlap the node is not evaluated at all.
TileRenderer::Tile TileRenderer::evaluateClipped(const ImageNode& node, const PixelRect& rect)
{
    if (node.extent.contains(rect))
        return evaluateInside(node, rect);

    // Transparent outside the node's extent.
    Tile out { rect, {} };
    PixelRect inner = rect.intersection(node.extent);
    if (inner.isEmpty()) {
        for (auto& c : out.channels)
            c = constantChannel(0, rect.width);
        return out;
    }
    Tile in = evaluateInside(node, inner);
    const int dx = inner.x - rect.x, dy = inner.y - rect.y;
    for (int c = 0; c < 4; ++c) {
        // A zero constant stays constant; any other channel, a nonzero constant too, needs a plane
        // because its margin becomes 0.
        if (in.channels[c].constant && in.channels[c].value == 0) {
            out.channels[c] = constantChannel(0, rect.width);
            continue;
        }
        std::ptrdiff_t stride;
        float* plane = newPlane(rect, stride);
        for (int j = 0; j < rect.height; ++j) {
            float* row = plane + j * stride;
            int y = j - dy;
            if (y < 0 || y >= inner.height) {
                std::fill(row, row + rect.width, 0.f);
                continue;
            }
            // For example, rect x 0 to 10 and extent x from 3 give dx = 3, so columns 0 to 2 are
            // zero and columns 3 to 9 are copied.
            std::fill(row, row + dx, 0.f);
            std::memcpy(row + dx, in.channels[c].row(y), sizeof(float) * inner.width);
            std::fill(row + dx + inner.width, row + rect.width, 0.f);
        }
        out.channels[c] = { plane, stride, false, 0 };
    }
    return out;
}

TileRenderer::Tile TileRenderer::evaluateInside(const ImageNode& node, const PixelRect& rect)
{
    switch (node.kind) {
    case ImageNode::Kind::Source: return evaluateSource(node, rect);
    case ImageNode::Kind::Constant: {
        Tile out { rect, {} };
        for (int c = 0; c < 4; ++c)
            out.channels[c] = constantChannel(node.color[c], rect.width);
        return out;
    }
    // The crop's own clipping was done by evaluateClipped; inside its extent a crop is its input.
    case ImageNode::Kind::Crop: return evaluate(*node.input, rect);
    case ImageNode::Kind::Convolution: {
        bool composited;
        return evaluateConvolution(node, rect, nullptr, composited);
    }
    case ImageNode::Kind::SourceOver: return evaluateSourceOver(node, rect);
    case ImageNode::Kind::Polynomial: return evaluatePolynomial(node, rect);
    case ImageNode::Kind::Cube: return evaluateCube(node, rect);
    }
    return evaluate(*node.input, rect);
}

TileRenderer::Tile TileRenderer::evaluateSource(const ImageNode& node, const PixelRect& rect)
{
    const PixelBuffer& buffer = *node.buffer;
    const int height = buffer.height();
    Tile out { rect, {} };
    std::ptrdiff_t stride;
    float* planes[4];

    if (buffer.pixelFormat() == PixelFormat::BGRA32) {
        for (auto& p : planes)
            p = newPlane(rect, stride);
        for (int j = 0; j < rect.height; ++j) {
            const std::uint8_t* row = buffer.row<std::uint8_t>(0, height - 1 - (rect.y + j)) + 4 * rect.x;
            ImageKernels::planesFromBGRA(row, rect.width, planes[0] + j * stride, planes[1] + j * stride,
                planes[2] + j * stride, planes[3] + j * stride);
        }
        for (int c = 0; c < 4; ++c)
            out.channels[c] = { planes[c], stride, false, 0 };
        return out;
    }

    const auto info = PixelFormatInfo::of(buffer.pixelFormat());
    const auto k = yuvCoefficients(buffer);
    // Chroma is shared by pairs of pixels, so whole pairs are converted: the
    // planes get a spare column on either side, and start one column in when
    // the rect begins on the second pixel of a pair.
    const int x0 = rect.x & ~1;
    // As an example, rect.x 5 and width 4 give x0 4, pairs (9 - 4 + 1) / 2 = 3 and skip 1,
    // converting columns 4 to 9.
    const int pairs = (rect.maxX() - x0 + 1) / 2;
    const int skip = rect.x - x0;
    float* base[3];
    for (int c = 0; c < 3; ++c) {
        // Planes sized for the rect grown by one take the up to two extra columns, and planes[c]
        // points at column rect.x.
        base[c] = newPlane(rect.grownBy(1), stride);
        planes[c] = base[c] + skip;
    }
    // A buffer of odd width has no luma sample for the second half of its
    // last pair; its rows are padded, and the value read there is dropped.
    for (int j = 0; j < rect.height; ++j) {
        const int bufferRow = height - 1 - (rect.y + j);
        const int chromaRow = bufferRow >> info.chromaShiftY;
        const std::ptrdiff_t at = j * stride;
        if (info.bytesPerSample == 1)
            ImageKernels::yuvRow(buffer.row<std::uint8_t>(0, bufferRow) + x0, buffer.row<std::uint8_t>(1, chromaRow) + x0,
                pairs, k, base[0] + at, base[1] + at, base[2] + at);
        else
            ImageKernels::yuvRow(buffer.row<std::uint16_t>(0, bufferRow) + x0,
                buffer.row<std::uint16_t>(1, chromaRow) + x0, pairs, 6, k, base[0] + at, base[1] + at, base[2] + at);
    }
    for (int c = 0; c < 3; ++c)
        out.channels[c] = { planes[c], stride, false, 0 };
    // YUV sources are opaque.
    out.channels[3] = constantChannel(1, rect.width);
    return out;
}

TileRenderer::Tile TileRenderer::evaluateConvolution(const ImageNode& node, const PixelRect& rect,
    const ImageNode* background, bool& composited, const Output* output)
{
    // Pixels beyond the input's extent read as the nearest edge pixel.
    const PixelRect around = rect.grownBy(1).intersection(node.input->extent);
    Tile in = evaluate(*node.input, around);
    const float* w = node.weights.data();
    float sum = 0;
    for (float v : node.weights)
        sum += v;
    // ring is true when the eight outer weights are equal, which allows convolveRingRow.
    bool ring = true;
    for (int i = 0; i < 9; ++i)
        ring = ring && (i == 4 || w[i] == w[0]);

    // Drawn over a background with an alpha that comes out constant, the
    // compositing happens in the same pass: out = edges + background * (1 - alpha).
    // The background is evaluated after the input, which it often shares.
    composited = false;
    Tile under;
    float keep = 0;
    const Channel& alphaIn = in.channels[3];
    if (background && alphaIn.constant) {
        under = evaluate(*background, rect);
        // keep is one minus the edge output's alpha, alpha × sum + bias. With opaque input,
        // weights summing to 0 and bias 0, the background shows at full strength.
        keep = 1.f - (alphaIn.value * sum + node.bias);
        composited = true;
    }

    // Columns whose neighbours lie inside `around` go through the row kernel; edge columns clamp.
    const int first = std::max(rect.x, around.x + 1), last = std::min(rect.maxX(), around.maxX() - 1);
    // Row j of channel c into `target`, for a channel that varies.
    auto convolveRow = [&](int c, int j, float* target) {
        const Channel& src = in.channels[c];
        const Channel* below = composited ? &under.channels[c] : nullptr;
        // This branch is reached for a constant source only when composited over a varying
        // background, so below is set; every output is value plus below times keep.
        if (src.constant) {
            const float value = src.value * sum + node.bias;
            ImageKernels::sourceOverRow(constantChannel(value, rect.width).data, below->row(j), keep, rect.width,
                target);
            return;
        }
        const int y = rect.y + j;
        // Image y grows upwards, so the row above is y + 1; both neighbours clamp to around, and
        // indices are relative to around.y.
        const int rowAbove = std::min(y + 1, around.maxY() - 1) - around.y;
        const int rowHere = y - around.y;
        const int rowBelow = std::max(y - 1, around.y) - around.y;
        const float* rows[3] = { src.row(rowAbove), src.row(rowHere), src.row(rowBelow) };
        // A constant background folds into the bias.
        const float* addend = below && !below->constant ? below->row(j) : nullptr;
        const float bias = below && below->constant ? node.bias + below->value * keep : node.bias;
        if (last > first && ring) {
            const int offset = first - around.x;
            ImageKernels::convolveRingRow(rows[0] + offset, rows[1] + offset, rows[2] + offset, last - first, w[4],
                w[0], bias, addend ? addend + (first - rect.x) : nullptr, keep, target + (first - rect.x));
        } else if (last > first) {
            const int offset = first - around.x;
            if (addend)
                ImageKernels::convolveRowOver(rows[0] + offset, rows[1] + offset, rows[2] + offset, last - first, w,
                    bias, addend + (first - rect.x), keep, target + (first - rect.x));
            else
                ImageKernels::convolveRow(rows[0] + offset, rows[1] + offset, rows[2] + offset, last - first, w, bias,
                    target + (first - rect.x));
        }
        auto edgeColumn = [&](int x) {
            float s = bias;
            for (int r = 0; r < 3; ++r)
                for (int d = -1; d <= 1; ++d) {
                    // Weight index r × 3 + d + 1 takes rows from the top down and columns left to
                    // right, as weights stores them.
                    int xi = std::clamp(x + d, around.x, around.maxX() - 1) - around.x;
                    s += w[r * 3 + d + 1] * rows[r][xi];
                }
            target[x - rect.x] = addend ? s + addend[x - rect.x] * keep : s;
        };
        // When last is not past first, no column has both neighbours, and the two loops together
        // visit each column once.
        for (int x = rect.x; x < std::min(first, rect.maxX()); ++x)
            edgeColumn(x);
        for (int x = std::max(last, first); x < rect.maxX(); ++x)
            edgeColumn(x);
    };

    // Channels that come out constant need no rows.
    Tile out { rect, {} };
    bool varies[4];
    for (int c = 0; c < 4; ++c) {
        const Channel& src = in.channels[c];
        const Channel* below = composited ? &under.channels[c] : nullptr;
        varies[c] = !src.constant || (below && !below->constant);
        if (!varies[c]) {
            const float value = src.value * sum + node.bias;
            // A constant result needs only its value; a constant background adds its value times
            // keep.
            out.channels[c] = constantChannel(below ? value + below->value * keep : value, rect.width);
        }
    }

    // When a background was given but could not be folded, writing directly would drop it, so
    // planes are built instead and written stays false.
    if (output && (composited || !background)) {
        // Straight into the destination, a row at a time: the result never
        // becomes a plane of its own.
        float* rowOf[4];
        for (int c = 0; c < 4; ++c)
            rowOf[c] = varies[c] ? m_arena.allocate(std::size_t(rect.width)) : const_cast<float*>(out.channels[c].data);
        for (int j = 0; j < rect.height; ++j) {
            for (int c = 0; c < 4; ++c)
                if (varies[c])
                    convolveRow(c, j, rowOf[c]);
            ImageKernels::storeBGRA(rowOf[0], rowOf[1], rowOf[2], rowOf[3], rect.width,
                output->pixels + std::size_t(rect.height - 1 - j) * output->bytesPerRow);
        }
        // This tells renderBGRA that the destination already holds the tile.
        out.written = true;
        return out;
    }
    for (int c = 0; c < 4; ++c) {
        if (!varies[c])
            continue;
        std::ptrdiff_t stride;
        float* plane = newPlane(rect, stride);
        for (int j = 0; j < rect.height; ++j)
            convolveRow(c, j, plane + j * stride);
        out.channels[c] = { plane, stride, false, 0 };
    }
    return out;
}

TileRenderer::Tile TileRenderer::evaluateSourceOver(const ImageNode& node, const PixelRect& rect)
{
    if (node.input->kind == ImageNode::Kind::Convolution && node.input->extent.contains(rect)) {
        bool composited;
        Tile edges = evaluateConvolution(*node.input, rect, node.background.get(), composited);
        if (composited)
            return edges;
        // The convolved planes are recorded under the input node, so the evaluate below finds them
        // instead of convolving again.
        m_computed.push_back({ node.input.get(), edges });
    }
    // A cube drawn over the very node it reads goes through evaluateCubeOverInput when that path
    // applies.
    if (node.input->kind == ImageNode::Kind::Cube && node.input->input == node.background
        && node.input->extent.contains(rect)) {
        Tile marked;
        if (evaluateCubeOverInput(*node.input, rect, marked))
            return marked;
    }
    Tile fg = evaluate(*node.input, rect);
    // A foreground that is zero in every channel leaves the background tile unchanged.
    bool fgClear = true;
    for (auto& c : fg.channels)
        fgClear = fgClear && c.constant && c.value == 0;
    if (fgClear)
        return evaluate(*node.background, rect);
    Tile bg = evaluate(*node.background, rect);

    const Channel& fa = fg.channels[3];
    Tile out { rect, {} };
    for (int c = 0; c < 4; ++c) {
        const Channel& f = fg.channels[c];
        const Channel& b = bg.channels[c];
        if (fa.constant) {
            const float keep = 1.f - fa.value;
            // For example, foreground alpha 0.25 and colour 0.2 over 0.8 give 0.2 + 0.8 × 0.75 =
            // 0.8.
            if (f.constant && b.constant) {
                out.channels[c] = constantChannel(f.value + b.value * keep, rect.width);
                continue;
            }
            // An opaque constant foreground hides the background, so its channel passes through
            // with its storage shared.
            if (keep == 0) {
                out.channels[c] = f;
                continue;
            }
        }
        std::ptrdiff_t stride;
        float* plane = newPlane(rect, stride);
        for (int j = 0; j < rect.height; ++j) {
            if (fa.constant)
                ImageKernels::sourceOverRow(f.row(j), b.row(j), 1.f - fa.value, rect.width, plane + j * stride);
            else
                ImageKernels::sourceOverRow(f.row(j), b.row(j), fa.row(j), rect.width, plane + j * stride);
        }
        out.channels[c] = { plane, stride, false, 0 };
    }
    return out;
}

// Works only when the cube's background entry is transparent and the input alpha is constant 1:
// then pixels outside every active box come out as the input, and inside them the cube's entry is
// drawn over it. The result alpha stays the input's 1, since an entry of alpha e over opaque gives
// e + (1 - e) = 1. Otherwise it returns false, leaving out untouched.
bool TileRenderer::evaluateCubeOverInput(const ImageNode& cubeNode, const PixelRect& rect, Tile& out)
{
    // A cube that leaves most colours transparent, drawn over its own opaque
    // input: the input itself, changed only where a colour falls in an active box.
    const ColorCube& cube = *cubeNode.cube;
    const auto& background = cube.backgroundEntry();
    if (background != std::array<float, 4> { 0, 0, 0, 0 })
        return false;
    Tile in = evaluate(*cubeNode.input, rect);
    const Channel& a = in.channels[3];
    if (!(a.constant && a.value == 1))
        return false;
    const float* boxes = cube.activeBoxes().empty() ? nullptr : cube.activeBoxes()[0].bounds;
    const int boxCount = int(cube.activeBoxes().size());
    // m_inside keeps its capacity between calls and holds one flag per column.
    m_inside.resize(std::size_t(rect.width));
    std::int32_t* inside = m_inside.data();

    out = in;
    std::ptrdiff_t stride = 0;
    float* planes[3] = {};
    for (int j = 0; j < rect.height; ++j) {
        const float* r = in.channels[0].row(j);
        const float* g = in.channels[1].row(j);
        const float* b = in.channels[2].row(j);
        // Rows with no pixel in an active box keep the shared input rows.
        if (!ImageKernels::markInsideBoxes(r, g, b, rect.width, boxes, boxCount, inside))
            continue;
        // All rows of the three colour planes are copied at once, so earlier and later unmarked
        // rows keep the input's values; alpha stays shared.
        if (!planes[0]) {
            // First marked row: from here on the tile needs planes of its own.
            for (int c = 0; c < 3; ++c) {
                planes[c] = newPlane(rect, stride);
                for (int k = 0; k < rect.height; ++k)
                    std::memcpy(planes[c] + k * stride, in.channels[c].row(k), sizeof(float) * rect.width);
                out.channels[c] = { planes[c], stride, false, 0 };
            }
        }
        float* o[3] = { planes[0] + j * stride, planes[1] + j * stride, planes[2] + j * stride };
        // Clipped areas first, a whole row at a time; then what is left, one lookup each.
        bool left = true;
        // Once paintSolidBox returns false, later solid boxes and the per-pixel pass are skipped
        // for this row.
        for (const auto& solid : cube.solidBoxes())
            left = left
                && ImageKernels::paintSolidBox(o[0], o[1], o[2], rect.width, solid.box.bounds, solid.entry.data(), inside);
        for (int x = 0; left && x < rect.width; ++x) {
            if (!inside[x])
                continue;
            auto e = cube.lookup(r[x], g[x], b[x]);
            // Each entry is composited over the input pixel: out = e + o × (1 - e alpha).
            const float keep = 1.f - e[3];
            for (int c = 0; c < 3; ++c)
                o[c][x] = e[c] + o[c][x] * keep;
        }
    }
    return true;
}

// Applies a cubic per channel: alpha is mapped directly, while each colour is unpremultiplied by
// the input alpha, mapped, and premultiplied by the new alpha.
TileRenderer::Tile TileRenderer::evaluatePolynomial(const ImageNode& node, const PixelRect& rect)
{
    Tile in = evaluate(*node.input, rect);
    const auto& k = node.coefficients;
    // Horner form of q0 + q1 c + q2 c² + q3 c³; {0, 1, 0, 0} leaves c unchanged.
    auto poly = [](const std::array<float, 4>& q, float c) { return q[0] + c * (q[1] + c * (q[2] + c * q[3])); };
    const Channel& a = in.channels[3];
    Tile out { rect, {} };

    if (a.constant) {
        const float newAlpha = poly(k[3], a.value);
        out.channels[3] = constantChannel(newAlpha, rect.width);
        // With zero, negative or NaN alpha no colour can be recovered, so the colours become 0
        // whatever newAlpha is.
        if (!(a.value > 0)) {
            for (int c = 0; c < 3; ++c)
                out.channels[c] = constantChannel(0, rect.width);
            return out;
        }
        // When input and output are both fully opaque, neither the division nor the multiply is
        // needed.
        const bool opaque = a.value == 1 && newAlpha == 1;
        for (int c = 0; c < 3; ++c) {
            const Channel& src = in.channels[c];
            if (src.constant) {
                out.channels[c] = constantChannel(poly(k[c], src.value / a.value) * newAlpha, rect.width);
                continue;
            }
            std::ptrdiff_t stride;
            float* plane = newPlane(rect, stride);
            for (int j = 0; j < rect.height; ++j) {
                if (opaque)
                    ImageKernels::polynomialRowOpaque(src.row(j), rect.width, k[c].data(), plane + j * stride);
                else
                    ImageKernels::polynomialRow(src.row(j), a.row(0), out.channels[3].row(0), rect.width, k[c].data(),
                        plane + j * stride);
            }
            out.channels[c] = { plane, stride, false, 0 };
        }
        return out;
    }

    std::ptrdiff_t alphaStride;
    float* alphaPlane = newPlane(rect, alphaStride);
    // Alpha is not premultiplied, so it goes through the opaque kernel as it is.
    for (int j = 0; j < rect.height; ++j)
        ImageKernels::polynomialRowOpaque(a.row(j), rect.width, k[3].data(), alphaPlane + j * alphaStride);
    out.channels[3] = { alphaPlane, alphaStride, false, 0 };
    for (int c = 0; c < 3; ++c) {
        std::ptrdiff_t stride;
        float* plane = newPlane(rect, stride);
        for (int j = 0; j < rect.height; ++j)
            ImageKernels::polynomialRow(in.channels[c].row(j), a.row(j), alphaPlane + j * alphaStride, rect.width,
                k[c].data(), plane + j * stride);
        out.channels[c] = { plane, stride, false, 0 };
    }
    return out;
}

// Maps colours through the cube. When every channel is constant, one lookup covers the tile;
// otherwise each pixel is unpremultiplied, looked up and multiplied back by its alpha, and at
// alpha 0 or below it comes out transparent.
TileRenderer::Tile TileRenderer::evaluateCube(const ImageNode& node, const PixelRect& rect)
{
    Tile in = evaluate(*node.input, rect);
    const ColorCube& cube = *node.cube;
    const auto& background = cube.backgroundEntry();
    const float* boxes = cube.activeBoxes().empty() ? nullptr : cube.activeBoxes()[0].bounds;
    const Channel& a = in.channels[3];

    Tile out { rect, {} };
    bool allConstant = true;
    for (auto& c : in.channels)
        allConstant = allConstant && c.constant;
    if (allConstant) {
        const float av = a.value;
        std::array<float, 4> e {};
        if (av > 0)
            e = cube.lookup(in.channels[0].value / av, in.channels[1].value / av, in.channels[2].value / av);
        for (int c = 0; c < 4; ++c)
            out.channels[c] = constantChannel(av > 0 ? e[c] * av : 0.f, rect.width);
        return out;
    }

    std::ptrdiff_t stride;
    float* planes[4];
    for (auto& p : planes)
        p = newPlane(rect, stride);
    m_inside.resize(std::size_t(rect.width));
    std::int32_t* inside = m_inside.data();
    // A constant alpha of 1 needs no division, and pixels outside every active box are given the
    // background entry without a lookup.
    const bool opaque = a.constant && a.value == 1;
    for (int j = 0; j < rect.height; ++j) {
        const float* r = in.channels[0].row(j);
        const float* g = in.channels[1].row(j);
        const float* b = in.channels[2].row(j);
        const float* alpha = a.row(j);
        float* o[4] = { planes[0] + j * stride, planes[1] + j * stride, planes[2] + j * stride, planes[3] + j * stride };
        if (!opaque) {
            for (int x = 0; x < rect.width; ++x) {
                float av = alpha[x];
                std::array<float, 4> e {};
                if (av > 0)
                    e = cube.lookup(r[x] / av, g[x] / av, b[x] / av);
                for (int c = 0; c < 4; ++c)
                    o[c][x] = av > 0 ? e[c] * av : 0.f;
            }
            continue;
        }
        // Opaque pixels: most fall outside every active box and take the background entry.
        for (int c = 0; c < 4; ++c)
            ImageKernels::fillRow(background[c], rect.width, o[c]);
        // When markInsideBoxes returns false, the row is left filled with the background entry.
        if (!ImageKernels::markInsideBoxes(r, g, b, rect.width, boxes, int(cube.activeBoxes().size()), inside))
            continue;
        for (int x = 0; x < rect.width; ++x) {
            if (!inside[x])
                continue;
            auto e = cube.lookup(r[x], g[x], b[x]);
            for (int c = 0; c < 4; ++c)
                o[c][x] = e[c];
        }
    }
    for (int c = 0; c < 4; ++c)
        out.channels[c] = { planes[c], stride, false, 0 };
    return out;
}
