/*
 * Holds a cube of n³ RGBA float entries, red varying fastest, and looks colours up in it by
 * trilinear interpolation. create() checks the dimension, size and finiteness before the
 * constructor calls findActiveBoxes. That step takes the most common entry as the background and
 * marks the lattice cells with any corner off it. It then groups connected marked cells into
 * colour-space boxes and adds solid boxes beyond non-background corners.
 */
#include "platform/image/ColorCube.h"

#include <algorithm>
#include <cmath>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// More connected groups than this are merged into one bounding box.
constexpr std::size_t kMaximumBoxes = 8;
}

ErrorOr<std::shared_ptr<const ColorCube>> ColorCube::create(int dimension, std::vector<float> data)
{
    if (dimension < 2 || dimension > 64)
        return Error(PlatformErrorDomain, 1, "The colour cube dimension must lie between 2 and 64.");
    // Example: dimension 17 needs 17 * 17 * 17 * 4 = 19652 floats.
    std::size_t expected = std::size_t(dimension) * dimension * dimension * 4;
    if (data.size() != expected)
        return Error(PlatformErrorDomain, 1, "The colour cube data does not match its dimension.");
    // Every value must be finite, so lookups and the background tally never see NaN or infinity.
    for (float v : data) {
        if (!std::isfinite(v))
            return Error(PlatformErrorDomain, 1, "The colour cube data holds a value that is not a number.");
    }
    return std::shared_ptr<const ColorCube>(new ColorCube(dimension, std::move(data)));
}

ColorCube::ColorCube(int dimension, std::vector<float> data)
    : m_dimension(dimension)
    , m_data(std::move(data))
{
    findActiveBoxes();
}

std::array<float, 4> ColorCube::entry(int index) const
{
    const float* e = &m_data[std::size_t(index) * 4];
    return { e[0], e[1], e[2], e[3] };
}

std::array<float, 4> ColorCube::lookup(float r, float g, float b) const
{
    const int n = m_dimension;
    const float scale = float(n - 1);
    auto split = [&](float v, int& i, float& f) {
        // max(0, v) first: it turns NaN into 0.
        v = std::min(1.f, std::max(0.f, v)) * scale;
        // i stops at n - 2 so that i + 1 is still an entry; v = 1 with n = 17 gives i = 15 and f =
        // 1, landing on entry 16.
        i = std::min(int(v), n - 2);
        f = v - float(i);
    };
    int ir, ig, ib;
    float fr, fg, fb;
    split(r, ir, fr);
    split(g, ig, fg);
    split(b, ib, fb);
    // dg and db are the float strides of one green and one blue step.
    const float* base = &m_data[(std::size_t(ir) + std::size_t(n) * (ig + std::size_t(n) * ib)) * 4];
    const std::size_t dg = std::size_t(n) * 4, db = std::size_t(n) * n * 4;
    std::array<float, 4> out;
#if defined(__SSE2__)
    // An entry is four floats: one register, all channels at once.
    auto lerp = [](__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); };
    const __m128 tr = _mm_set1_ps(fr), tg = _mm_set1_ps(fg), tb = _mm_set1_ps(fb);
    // Red is interpolated first along the cell's four red edges, then green, then blue.
    __m128 c00 = lerp(_mm_loadu_ps(base), _mm_loadu_ps(base + 4), tr);
    __m128 c10 = lerp(_mm_loadu_ps(base + dg), _mm_loadu_ps(base + dg + 4), tr);
    __m128 c01 = lerp(_mm_loadu_ps(base + db), _mm_loadu_ps(base + db + 4), tr);
    __m128 c11 = lerp(_mm_loadu_ps(base + db + dg), _mm_loadu_ps(base + db + dg + 4), tr);
    _mm_storeu_ps(out.data(), lerp(lerp(c00, c10, tg), lerp(c01, c11, tg), tb));
#else
    for (int c = 0; c < 4; ++c) {
        float c00 = base[c] + (base[4 + c] - base[c]) * fr;
        float c10 = base[dg + c] + (base[dg + 4 + c] - base[dg + c]) * fr;
        float c01 = base[db + c] + (base[db + 4 + c] - base[db + c]) * fr;
        float c11 = base[db + dg + c] + (base[db + dg + 4 + c] - base[db + dg + c]) * fr;
        float c0 = c00 + (c10 - c00) * fg;
        float c1 = c01 + (c11 - c01) * fg;
        out[c] = c0 + (c1 - c0) * fb;
    }
#endif
    return out;
}

void ColorCube::findActiveBoxes()
{
    const int n = m_dimension;
    const std::size_t count = std::size_t(n) * n * n;
    std::map<std::array<float, 4>, std::size_t> tally;
    for (std::size_t i = 0; i < count; ++i)
        ++tally[entry(int(i))];
    // Among equal counts, max_element keeps the first, which is the lowest entry in the map's
    // order.
    m_background = std::max_element(tally.begin(), tally.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;

    // A cell (the span between neighbouring entries) is active when one of its corners differs from the background.
    const int cells = n - 1;
    std::vector<char> differs(count);
    for (std::size_t i = 0; i < count; ++i)
        differs[i] = entry(int(i)) != m_background;
    auto index = [n](int r, int g, int b) { return std::size_t(r) + std::size_t(n) * (g + std::size_t(n) * b); };
    auto cellIndex = [cells](int r, int g, int b) { return std::size_t(r) + std::size_t(cells) * (g + std::size_t(cells) * b); };
    std::vector<char> active(std::size_t(cells) * cells * cells);
    for (int b = 0; b < cells; ++b)
        for (int g = 0; g < cells; ++g)
            for (int r = 0; r < cells; ++r) {
                bool any = false;
                // Bits 0, 1 and 2 of k pick the corner along red, green and blue; an inactive cell
                // has eight background corners, so lookup returns exactly the background anywhere
                // in it.
                for (int k = 0; k < 8 && !any; ++k)
                    any = differs[index(r + (k & 1), g + ((k >> 1) & 1), b + ((k >> 2) & 1))];
                active[cellIndex(r, g, b)] = any;
            }

    // Each connected group of active cells becomes one box.
    struct CellBox {
        int lo[3];
        int hi[3];
    };
    std::vector<CellBox> boxes;
    std::vector<char> seen(active.size());
    std::vector<std::array<int, 3>> stack;
    for (int b = 0; b < cells; ++b)
        for (int g = 0; g < cells; ++g)
            for (int r = 0; r < cells; ++r) {
                if (!active[cellIndex(r, g, b)] || seen[cellIndex(r, g, b)])
                    continue;
                // Flood fill over the six face neighbours grows the group's bounding box; cells
                // that touch only at an edge or corner form separate groups.
                CellBox box { { r, g, b }, { r, g, b } };
                stack.push_back({ r, g, b });
                // Cells are marked when pushed, so none is pushed twice.
                seen[cellIndex(r, g, b)] = 1;
                while (!stack.empty()) {
                    auto p = stack.back();
                    stack.pop_back();
                    for (int a = 0; a < 3; ++a) {
                        box.lo[a] = std::min(box.lo[a], p[a]);
                        box.hi[a] = std::max(box.hi[a], p[a]);
                    }
                    for (int a = 0; a < 3; ++a)
                        for (int d = -1; d <= 1; d += 2) {
                            auto q = p;
                            q[a] += d;
                            if (q[a] < 0 || q[a] >= cells)
                                continue;
                            std::size_t qi = cellIndex(q[0], q[1], q[2]);
                            if (active[qi] && !seen[qi]) {
                                seen[qi] = 1;
                                stack.push_back(q);
                            }
                        }
                }
                boxes.push_back(box);
            }
    // Past the limit, one box around all groups replaces them, and it may cover inactive cells
    // too.
    if (boxes.size() > kMaximumBoxes) {
        CellBox all = boxes.front();
        for (auto& box : boxes)
            for (int a = 0; a < 3; ++a) {
                all.lo[a] = std::min(all.lo[a], box.lo[a]);
                all.hi[a] = std::max(all.hi[a], box.hi[a]);
            }
        boxes = { all };
    }
    // Each cube corner whose entry is not the background gets a solid box over the colours beyond
    // it, where lookup's clamping sends every channel to that corner; for the all-high corner,
    // that means r, g and b are each at least 1.
    for (int corner = 0; corner < 8; ++corner) {
        SolidBox solid;
        int at[3];
        for (int a = 0; a < 3; ++a) {
            const bool high = (corner >> a) & 1;
            at[a] = high ? n - 1 : 0;
            solid.box.bounds[2 * a] = high ? 1.f : -INFINITY;
            solid.box.bounds[2 * a + 1] = high ? INFINITY : 0.f;
        }
        solid.entry = entry(int(index(at[0], at[1], at[2])));
        if (solid.entry != m_background)
            m_solidBoxes.push_back(solid);
    }

    // Cell i spans colours [i, i + 1] / (n - 1); the boxes are closed so that
    // colours on a cell boundary are always looked up in full.
    for (auto& box : boxes) {
        Box out;
        for (int a = 0; a < 3; ++a) {
            // Example: n = 5 gives 4 cells a side, and a group spanning cells 1 to 2 covers [0.25,
            // 0.75]; a group touching cell 0 or cell 3 opens to -infinity or infinity, since
            // out-of-range colours clamp onto the edge cells.
            out.bounds[2 * a] = box.lo[a] == 0 ? -INFINITY : float(box.lo[a]) / float(cells);
            out.bounds[2 * a + 1] = box.hi[a] + 1 == cells ? INFINITY : float(box.hi[a] + 1) / float(cells);
        }
        m_boxes.push_back(out);
    }
}
