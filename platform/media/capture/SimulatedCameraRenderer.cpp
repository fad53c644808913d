/*
 * Renders simulated camera frames from a fixed scene of three flat objects at different depths: a
 * wall, a poster and a card. prepare paints each object once into its own layer of an internal
 * picture at zoom 1, and Cache::level lazily caches blurred copies of each layer at a ladder of
 * half-widths. compose blends two levels per object for the current focus, then mixes the layers
 * into a composite that is kept until the blur changes. Each frame then samples the composite once
 * per 2x2 luma site, applying zoom and sway, exposure, gains and a transfer curve. It writes
 * Y'CbCr codes with per-row noise and sums colour and metering statistics band by band. render
 * writes into a pixel buffer; measure returns only the statistics.
 */
#include "platform/media/capture/SimulatedCameraRenderer.h"

#include "platform/foundation/LargeBuffer.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/media/capture/internal/WhiteBalanceModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

// The scene spans 110 degrees; a camera with a narrower field sees its middle.
constexpr double kSceneFieldDegrees = 110;
// Blur half-widths, in pixels of the internal picture, of the cached levels.
constexpr std::array<int, 9> kLevels = { 0, 1, 2, 3, 5, 8, 12, 18, 27 };
// Two box passes of the widest level (27) spread a pixel 54 pixels each way; the margin adds 2
// more.
constexpr int kMargin = 2 * 27 + 2; // how far the widest blur spreads an object
// Fraction of the frame width one dioptre of defocus smears, for a 69.4 degree lens.
constexpr double kBlurPerDioptre = 0.004;
// This is the colour temperature of the scene's light; lightRGB turns it into the per-channel
// factors used for exposure and statistics.
constexpr double kLightTemperature = 4500;
constexpr double kMeteringHalfSize = 0.15; // of the frame, around the exposure point of interest
// This is the number of entries in each transfer-curve table; a channel's scaled linear value
// indexes the table directly, truncated.
constexpr int kLutSize = 4096;
// Rows of sites a thread draws at a time, and the most threads a frame takes:
// a fast format's frame must be drawn well within its duration, beside the
// encoders.
constexpr int kBandRows = 64;
constexpr int kMostDrawingThreads = 4;

// The scene's layers and mixes are megabytes each: huge pages make the first
// frame's page faults few.
using Samples = std::vector<std::uint16_t, LargeBuffer::Allocator<std::uint16_t>>;
using Plane = std::vector<float, LargeBuffer::Allocator<float>>;

// Colour here is straight, not premultiplied, with a coverage value; a painter answers all zeros
// outside its object.
struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
};

RGBA opaque(float r, float g, float b) { return { r, g, b, 1 }; }

// This is a half-open box test: left and top edges count as inside, right and bottom edges do not.
bool inside(double x, double y, double x0, double y0, double x1, double y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

// Scene coordinates: X across (the whole scene from -1 to 1), Y down, same unit.
RGBA wallAt(double x, double y)
{
    // These are the colours of the six chart patches, left to right.
    static const float chart[6][3] = {
        { 0.50f, 0.10f, 0.10f }, { 0.10f, 0.45f, 0.10f }, { 0.10f, 0.10f, 0.50f },
        { 0.10f, 0.45f, 0.50f }, { 0.50f, 0.10f, 0.50f }, { 0.55f, 0.50f, 0.08f },
    };
    if (inside(x, y, 0.35, -0.55, 0.70, -0.20))
        return opaque(0.95f, 0.95f, 0.95f); // a bright window
    // The chart is a strip of six patches, each 0.2 wide, starting at x = -0.6. The first 0.02 of
    // each patch is a gap that falls through to the grey wall: x = -0.39 gives patch 1 with within
    // = 0.01, so it is grey.
    if (y >= 0.30 && y < 0.42 && x >= -0.6 && x < 0.6) {
        int patch = int((x + 0.6) / 0.2);
        double within = x + 0.6 - patch * 0.2;
        if (within > 0.02) {
            // The clamp keeps the index in range if rounding at the strip's right edge yields 6.
            auto& c = chart[std::clamp(patch, 0, 5)];
            return opaque(c[0], c[1], c[2]);
        }
    }
    if (inside(x, y, -0.60, 0.44, -0.42, 0.56))
        return opaque(0.90f, 0.90f, 0.90f);
    if (inside(x, y, -0.40, 0.44, -0.22, 0.56))
        return opaque(0.03f, 0.03f, 0.03f);
    // The grey falls from 0.40 at y = -1 to 0.24 at y = 1 and is clamped beyond that.
    float grey = float(std::clamp(0.32 - 0.08 * y, 0.05, 0.9));
    return opaque(grey, grey, grey);
}

RGBA posterAt(double x, double y)
{
    if (!inside(x, y, 0.25, -0.15, 0.55, 0.30))
        return {};
    // These are vertical stripes 0.02 wide, alternating light and dark from x = 0.25; inside the
    // poster x - 0.25 is never negative, so the modulo never sees a negative value.
    bool light = int(std::floor((x - 0.25) / 0.02)) % 2 == 0;
    float v = light ? 0.80f : 0.08f;
    return opaque(v, v * 0.95f, v * 0.85f);
}

RGBA cardAt(double x, double y)
{
    if (!inside(x, y, -0.15, -0.12, 0.15, 0.12))
        return {};
    // This is a checkerboard of 0.025 squares, counted from the card's top-left corner.
    bool light = (int(std::floor((x + 0.15) / 0.025)) + int(std::floor((y + 0.12) / 0.025))) % 2 == 0;
    float v = light ? 0.85f : 0.05f;
    return opaque(v, v, v);
}

// compose compares the reciprocal of depth with the focus in dioptres; paint is sampled in scene
// coordinates.
struct SceneObject {
    double depth;
    RGBA (*paint)(double, double);
    double x0, y0, x1, y1; // extent in scene coordinates (the wall: everything)
};

// Objects are listed back to front. The wall must come first, because compose writes layer 0
// without blending and lays the others over it.
const SceneObject kObjects[] = {
    { 6.0, wallAt, -10, -10, 10, 10 },
    { 1.5, posterAt, 0.25, -0.15, 0.55, 0.30 },
    { 0.4, cardAt, -0.15, -0.12, 0.15, 0.12 },
};
// This must match the length of kObjects; it sizes the cache's layers and compose's mixes.
constexpr int kObjectCount = 3;

// Maps unit frame coordinates to scene coordinates for one camera and zoom.
struct View {
    double halfWidth; // scene units from the centre to the frame's side at zoom 1
    double aspect; // frame height / width
    double zoom;
    // u from 0 to 1 across the frame maps to ±halfWidth/zoom; for example, halfWidth 0.631 at zoom
    // 2 puts u = 0 at x = -0.3155.
    double sceneX(double u) const { return (2 * u - 1) * halfWidth / zoom; }
    double sceneY(double v) const { return (2 * v - 1) * halfWidth * aspect / zoom; }
};

View viewFor(const CaptureDeviceFrameSettings& s)
{
    // A missing format falls back to a 69.4 degree field and 16:9. A 69.4 degree field gives
    // halfWidth 69.4/110 ≈ 0.631 of the scene, and a zoom below 1 is raised to 1.
    double fov = s.format ? s.format->videoFieldOfView() : 69.4;
    double aspect = s.format ? double(s.format->height()) / s.format->width() : 9.0 / 16;
    return { std::clamp(fov / kSceneFieldDegrees, 0.01, 1.0), aspect, std::max(1.0, s.zoomFactor) };
}

struct Layer {
    double depth = 0;
    int x0 = 0, y0 = 0, width = 0, height = 0; // placement in the internal picture
    // levels[i] holds the layer blurred with half-width kLevels[i]. Only levels[0] is painted; the
    // others are made on first use by Cache::level.
    std::array<Samples, kLevels.size()> levels; // premultiplied RGBA, 0..65535

    bool empty() const { return width <= 0 || height <= 0; }
};

// Two passes of a running box of half-width `radius`, rows then columns,
// edges repeated.  The columns run a row at a time, many of them at once, so
// memory is read in the order it lies.  Sums of at most 55 samples of 16 bits
// stay below 2^22, where multiplying by 2^32 / window rounded up and dropping
// 32 bits gives the exact quotient.
void boxBlur(Samples& pixels, int width, int height, int radius)
{
    // This is ceil(2^32 / window). Radius 1 gives (2^32 + 2) / 3 = 1431655766, and a full window
    // of 3 × 65535 maps back to exactly 65535.
    const std::uint64_t reciprocal = ((std::uint64_t(1) << 32) + 2 * radius) / (2 * radius + 1);
    auto quotient = [reciprocal](std::uint32_t sum) { return std::uint16_t((sum * reciprocal) >> 32); };
    // The row being read is copied first, so writing results into the row in place does not
    // disturb the running sums.
    std::vector<std::uint16_t> line(std::size_t(width) * 4);
    auto blurRow = [&](std::uint16_t* row) {
        for (int pass = 0; pass < 2; ++pass) {
            std::copy(row, row + std::size_t(width) * 4, line.begin());
            std::uint32_t sum[4] = {};
            // The sum for pixel 0 is primed with the window clamped to the row, so the left edge
            // is counted repeatedly: radius 2 adds pixel 0 three times.
            for (int k = -radius; k <= radius; ++k)
                for (int c = 0; c < 4; ++c)
                    sum[c] += line[std::size_t(std::clamp(k, 0, width - 1)) * 4 + c];
            // After writing pixel i, the window slides: it adds the pixel radius+1 to the right
            // and drops the one radius to the left, both clamped to the row.
            for (int i = 0; i < width; ++i) {
                const std::size_t in = std::size_t(std::min(i + radius + 1, width - 1)) * 4;
                const std::size_t out = std::size_t(std::max(i - radius, 0)) * 4;
                for (int c = 0; c < 4; ++c) {
                    row[std::size_t(i) * 4 + c] = quotient(sum[c]);
                    sum[c] += line[in + c] - line[out + c];
                }
            }
        }
    };
    // Rows are blurred first, in place; the column passes below then blur that result.
    for (int y = 0; y < height; ++y)
        blurRow(pixels.data() + std::size_t(y) * width * 4);

    // Columns in strips a few cache lines wide: both passes of a strip run
    // through a small scratch that stays in cache.
    const std::size_t rowLength = std::size_t(width) * 4;
    constexpr std::size_t kStrip = 256;
    // This buffer holds one strip after the first column pass; the second pass reads it and writes
    // back into the picture.
    std::vector<std::uint16_t> passed(kStrip * std::size_t(height));
    std::uint32_t sums[kStrip];
    auto blurColumns = [&](const std::uint16_t* from, std::size_t fromStride, std::uint16_t* to, std::size_t toStride,
                           std::size_t n) {
        auto rowOf = [&](int y) { return from + std::size_t(std::clamp(y, 0, height - 1)) * fromStride; };
        // Each of the strip's n columns keeps its own running sum, advanced one row at a time.
        std::fill(sums, sums + n, 0u);
        for (int k = -radius; k <= radius; ++k) {
            const std::uint16_t* r = rowOf(k);
            for (std::size_t i = 0; i < n; ++i)
                sums[i] += r[i];
        }
        for (int y = 0; y < height; ++y) {
            std::uint16_t* out = to + std::size_t(y) * toStride;
            const std::uint16_t* entering = rowOf(y + radius + 1);
            const std::uint16_t* leaving = rowOf(y - radius);
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = quotient(sums[i]);
                sums[i] += std::uint32_t(entering[i]) - leaving[i];
            }
        }
    };
    // A strip is 256 samples, which is 64 RGBA pixels; the last strip may be narrower. The two
    // calls make the two vertical passes.
    for (std::size_t x = 0; x < rowLength; x += kStrip) {
        const std::size_t n = std::min(kStrip, rowLength - x);
        blurColumns(pixels.data() + x, rowLength, passed.data(), kStrip, n);
        blurColumns(passed.data(), kStrip, pixels.data() + x, rowLength, n);
    }
}

struct Lut {
    std::array<float, kLutSize> values;
    float domain; // linear light mapped onto the last entry
};

Lut makeLut(bool hlg)
{
    Lut lut;
    // HLG's table spans linear values up to 1/0.265, which the loop scales back by 0.265 into the
    // curve's unit input; the SDR table spans 0 to 1.
    lut.domain = hlg ? 1 / 0.265f : 1.0f;
    for (int i = 0; i < kLutSize; ++i) {
        double v = double(i) / (kLutSize - 1) * lut.domain;
        double out;
        if (hlg) {
            double e = v * 0.265;
            // This is the HLG curve: a square root below 1/12 and logarithmic above.
            out = e <= 1.0 / 12 ? std::sqrt(3 * e) : 0.17883277 * std::log(12 * e - 0.28466892) + 0.55991073;
        } else {
            // This is the BT.709 curve: linear below 0.018 and a 0.45 power above.
            out = v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099;
        }
        lut.values[i] = float(std::clamp(out, 0.0, 1.0));
    }
    return lut;
}

const Lut& lutFor(CaptureColorSpace space)
{
    // Each table is built once, on first use; every colour space except HLGBT2020 uses the BT.709
    // curve table.
    static const Lut sdr = makeLut(false);
    static const Lut hlg = makeLut(true);
    return space == CaptureColorSpace::HLGBT2020 ? hlg : sdr;
}

// Gaussian noise of unit deviation in steps of 1/1024, cut at four deviations;
// a row of samples reads a run of it from a place that changes with the row
// and the frame.
constexpr int kNoiseUnit = 1024;
// Starting offsets are taken modulo kNoiseTable; the table carries kNoiseRunMaximum extra values,
// so a run begun at the last offset still has that many samples.
constexpr std::size_t kNoiseTable = 65536;
constexpr std::size_t kNoiseRunMaximum = 2 * 16384;

const std::vector<std::int16_t>& noiseTable()
{
    static const std::vector<std::int16_t> table = [] {
        std::vector<std::int16_t> values(kNoiseTable + kNoiseRunMaximum);
        // The seed is fixed, so every process builds the same table and a frame's noise is
        // repeatable.
        std::mt19937 random(20261214);
        std::normal_distribution<float> normal(0.f, float(kNoiseUnit));
        for (auto& v : values)
            v = std::int16_t(std::clamp(normal(random), -4.f * kNoiseUnit, 4.f * kNoiseUnit));
        return values;
    }();
    return table;
}

// This scrambles a 64-bit value so that nearby inputs, such as consecutive rows or frame times,
// pick widely spread table offsets.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Adds noise already in codes to samples whose value sits `shift` bits up,
// clamped to the sample's range; 16-bit lanes throughout, so it vectorises.
template<typename Sample>
void addNoise(Sample* row, int count, const std::int16_t* noise, int shift, int maximum)
{
    for (int x = 0; x < count; ++x) {
        // Each sample is shifted down to its code (10-bit samples sit 6 bits up), given noise,
        // clamped to 0..maximum and shifted back; code 1020 plus 7 clamps to 1023.
        const int v = (int(row[x]) >> shift) + int(noise[x]);
        row[x] = Sample(std::clamp(v, 0, maximum) << shift);
    }
}

// A hand-held camera's sway, as a share of the frame: two slow wobbles per axis.
Point swayAt(double t)
{
    // The largest sway is 0.009 of the frame across and 0.007 down, reached when both wobbles peak
    // together.
    constexpr double tau = 2 * std::numbers::pi;
    return { 0.006 * std::sin(tau * 0.45 * t) + 0.003 * std::sin(tau * 1.3 * t + 1),
        0.005 * std::sin(tau * 0.6 * t + 2) + 0.002 * std::sin(tau * 1.7 * t) };
}

} // namespace

// One drawing thread's rows in the making.
struct RowScratch {
    // Each thread has its own rows, so bands drawn at the same time never share buffers.
    std::vector<float> red, green, blue;
    std::vector<int> lumaCode, cbCode, crCode;
    void resize(int columns)
    {
        for (auto* row : { &red, &green, &blue })
            row->resize(std::size_t(columns));
        for (auto* row : { &lumaCode, &cbCode, &crCode })
            row->resize(std::size_t(columns));
    }
};

struct SimulatedCameraRenderer::Cache {
    // This is the size of the internal picture the layers and composite are drawn at; together
    // with halfWidth it decides when prepare repaints.
    int width = 0, height = 0; // internal picture
    double halfWidth = 0;
    std::array<Layer, kObjectCount> layers;
    // The layers mixed for the last blur settings, one plane per colour: while
    // the lens stays put, frames only sample it.
    std::array<Plane, 3> composite;
    // This holds the (lowLevel, highLevel, weight) triple per object that the composite was mixed
    // for; an empty key matches no frame.
    std::vector<float> compositeKey;
    // The noise table in codes of the output, for luma and for chroma, made
    // again only when the noise level changes.
    std::array<std::vector<std::int16_t>, 2> noise;
    // This is the noise level the noise tables were scaled for; it stays 0 until the first noisy
    // frame.
    double noiseCodes = 0;
    // Made with the first picture large enough to split.
    std::shared_ptr<WorkerPool> workers;
    // There is one scratch per drawing thread, indexed by worker; a single scratch is used when
    // drawing on the calling thread.
    std::vector<RowScratch> scratch = std::vector<RowScratch>(1);

    void drawInBands(int siteRows)
    {
        // Workers are created at most once and then kept. Pictures under two bands (128 site rows)
        // leave the decision for a later, taller frame.
        if (workers || siteRows < 2 * kBandRows)
            return;
        // For example, 8 usable processors give 4 threads, while a single processor gives no
        // workers.
        const int threads = std::clamp(WorkerPool::usableProcessors(), 1, kMostDrawingThreads);
        if (threads < 2)
            return;
        workers = WorkerPool::create(threads);
        scratch.resize(std::size_t(threads));
    }

    void prepare(int w, int h, double half)
    {
        // Only a change of size or field repaints; zoom does not count, because prepare always
        // paints at zoom 1 and compose crops.
        if (w == width && h == height && half == halfWidth)
            return;
        width = w;
        height = h;
        halfWidth = half;
        // Clearing the key forces compose to remix the composite from the new layers.
        compositeKey.clear();
        View view { half, double(h) / w, 1 };
        for (int o = 0; o < kObjectCount; ++o) {
            auto& object = kObjects[o];
            auto& layer = layers[o];
            layer = Layer {};
            layer.depth = object.depth;
            // The object's extent in pixels, widened by what blurring spreads.
            auto column = [&](double x) { return int(std::floor(((x / half) + 1) / 2 * w)); };
            auto row = [&](double y) { return int(std::floor(((y / (half * view.aspect)) + 1) / 2 * h)); };
            // Clamping to the picture means a layer may be cut at an edge, or be empty when its
            // object lies wholly outside the view.
            layer.x0 = std::clamp(column(object.x0) - kMargin, 0, w);
            layer.y0 = std::clamp(row(object.y0) - kMargin, 0, h);
            int x1 = std::clamp(column(object.x1) + kMargin + 1, 0, w);
            int y1 = std::clamp(row(object.y1) + kMargin + 1, 0, h);
            layer.width = x1 - layer.x0;
            layer.height = y1 - layer.y0;
            if (layer.empty())
                continue;
            auto& pixels = layer.levels[0];
            pixels.resize(size_t(layer.width) * layer.height * 4);
            for (int y = 0; y < layer.height; ++y) {
                double sy = view.sceneY((layer.y0 + y + 0.5) / h);
                for (int x = 0; x < layer.width; ++x) {
                    RGBA c = object.paint(view.sceneX((layer.x0 + x + 0.5) / w), sy);
                    auto* p = &pixels[(size_t(y) * layer.width + x) * 4];
                    // Samples are premultiplied: colour times coverage, scaled to 16 bits, so
                    // transparent pixels outside the object become all zeros.
                    p[0] = std::uint16_t(std::lround(c.r * c.a * 65535));
                    p[1] = std::uint16_t(std::lround(c.g * c.a * 65535));
                    p[2] = std::uint16_t(std::lround(c.b * c.a * 65535));
                    p[3] = std::uint16_t(std::lround(c.a * 65535));
                }
            }
        }
    }

    const Samples& level(Layer& layer, size_t index)
    {
        // The first request for a level blurs a copy of level 0 with that half-width; later frames
        // reuse it until prepare resets the layer.
        auto& pixels = layer.levels[index];
        if (pixels.empty()) {
            pixels = layer.levels[0];
            boxBlur(pixels, layer.width, layer.height, kLevels[index]);
        }
        return pixels;
    }
};

SimulatedCameraRenderer::SimulatedCameraRenderer(int maximumWidth)
    : m_cache(std::make_unique<Cache>())
    , m_maximumWidth(std::max(16, maximumWidth))
{
}

SimulatedCameraRenderer::~SimulatedCameraRenderer() = default;

double SimulatedCameraRenderer::depthAt(const CaptureDeviceFrameSettings& settings, Point point)
{
    // The answer is the depth of the nearest object covering the frame point at more than half
    // coverage, otherwise the wall's depth. It applies the settings' zoom but no sway.
    auto view = viewFor(settings);
    double x = view.sceneX(point.x), y = view.sceneY(point.y);
    double nearest = kObjects[0].depth;
    for (auto& object : kObjects)
        if (object.paint(x, y).a > 0.5f)
            nearest = std::min(nearest, object.depth);
    return nearest;
}

// One site per 2x2 block of luma; the 4:2:2 chroma rows repeat.
CaptureFrameStatistics SimulatedCameraRenderer::compose(Cache& cache, const CaptureDeviceFrameSettings& s,
    int siteColumns, int siteRows, PixelBuffer* output, const SimulatedScene& scene, double seconds)
{
    auto view = viewFor(s);
    const int iw = cache.width, ih = cache.height;

    // Which internal pixel each site samples: zoom crops around the centre,
    // and a live scene's sway moves the crop.
    const Point sway = scene.motion ? swayAt(seconds) : Point { 0, 0 };
    std::vector<int> columnOf(siteColumns), rowOf(siteRows);
    for (int i = 0; i < siteColumns; ++i) {
        // Sites sample the nearest pixel in a crop. At zoom 2 with 960 columns, site 0 lands at u
        // ≈ 0.25 and the last at ≈ 0.75, so the middle half is shown; sway shifts u and the edges
        // clamp.
        double u = 0.5 + sway.x + ((i + 0.5) / siteColumns - 0.5) / view.zoom;
        columnOf[i] = std::clamp(int(u * iw), 0, iw - 1);
    }
    for (int j = 0; j < siteRows; ++j) {
        double v = 0.5 + sway.y + ((j + 0.5) / siteRows - 0.5) / view.zoom;
        rowOf[j] = std::clamp(int(v * ih), 0, ih - 1);
    }

    // Each object's blur: its defocus in dioptres, as a share of the frame width.
    double focusDioptres = (1.0 - std::clamp(double(s.lensPosition), 0.0, 1.0)) / std::max(0.001f, s.minimumFocusDistance);
    // Narrower lenses blur more: a 34.7 degree field doubles the blur of a 69.4 degree lens.
    double lensScale = 69.4 / std::max(1.0f, s.format ? s.format->videoFieldOfView() : 69.4f);
    struct Mix {
        const std::uint16_t* low = nullptr;
        const std::uint16_t* high = nullptr;
        float weight = 0;
        size_t lowLevel = 0, highLevel = 0;
    };
    std::array<Mix, kObjectCount> mixes;
    for (int o = 0; o < kObjectCount; ++o) {
        auto& layer = cache.layers[o];
        if (layer.empty())
            continue;
        // Example: with focus at infinity, the card at depth 0.4 and iw 960 at 69.4 degrees, the
        // radius is 0.004 × 2.5 × 960 = 9.6 pixels.
        double radius = kBlurPerDioptre * lensScale * std::fabs(1 / layer.depth - focusDioptres) * iw;
        size_t k = 0;
        // The loop picks the last level not above the radius and blends toward the next one. 9.6
        // lies between 8 and 12, so k = 5 with weight (9.6 - 8)/4 = 0.4. Past 27, k is the last
        // level and the weight is 0.
        while (k + 1 < kLevels.size() && kLevels[k + 1] <= radius)
            ++k;
        size_t next = std::min(k + 1, kLevels.size() - 1);
        float weight = next == k ? 0.0f : float((radius - kLevels[k]) / (kLevels[next] - kLevels[k]));
        mixes[o].low = cache.level(layer, k).data();
        // With no weight, the high level is never made and both pointers share the low level.
        mixes[o].high = weight > 0 ? cache.level(layer, next).data() : mixes[o].low;
        mixes[o].weight = std::clamp(weight, 0.0f, 1.0f);
        mixes[o].lowLevel = k;
        mixes[o].highLevel = weight > 0 ? next : k;
    }

    auto light = WhiteBalanceModel::lightRGB(kLightTemperature, 0);
    // Exposure is linear: doubling the duration or the ISO, or adding one stop of bias, doubles
    // every channel.
    double exposure = s.exposureDuration * s.ISO * std::exp2(s.exposureTargetBias) * SensorExposureScale;
    const Lut& lut = lutFor(s.colorSpace);
    // The table's index scale is folded into the gains, so a composite value times its gain is its
    // table index, capped at maxIndex below.
    float toIndex = float(kLutSize - 1) / lut.domain;
    const float gainR = float(light[0] * s.gains.redGain * exposure) * toIndex;
    const float gainG = float(light[1] * s.gains.greenGain * exposure) * toIndex;
    const float gainB = float(light[2] * s.gains.blueGain * exposure) * toIndex;
    const float maxIndex = kLutSize - 1;

    bool bt2020 = s.colorSpace == CaptureColorSpace::HLGBT2020;
    const float kr = bt2020 ? 0.2627f : 0.2126f, kb = bt2020 ? 0.0593f : 0.0722f, kg = 1 - kr - kb;
    // These scales give Cb and Cr a range of ±0.5, reached by pure blue and pure red.
    const float cbScale = 1 / (2 * (1 - kb)), crScale = 1 / (2 * (1 - kr));

    // Without an output (as in measure), no codes are written; the default only fills in the
    // settings below.
    PixelFormat format = output ? output->pixelFormat() : PixelFormat::YUV420BiPlanar8Video;
    bool tenBit = format == PixelFormat::YUV420BiPlanar10Video || format == PixelFormat::YUV422BiPlanar10Video;
    bool fullRange = format == PixelFormat::YUV420BiPlanar8Full;
    // 4:2:2 has a chroma row for every luma row; the other formats have one for every two.
    bool chromaEveryRow = format == PixelFormat::YUV422BiPlanar10Video;
    float yOffset, yScale, cOffset, cScale;
    if (tenBit) {
        yOffset = 64, yScale = 876, cOffset = 512, cScale = 896;
    } else if (fullRange) {
        yOffset = 0, yScale = 255, cOffset = 128, cScale = 254; // keeps 128 ± half a scale within a byte
    } else {
        yOffset = 16, yScale = 219, cOffset = 128, cScale = 224;
    }
    // Codes are truncated with int(), so adding half a code makes non-negative values round to
    // nearest.
    yOffset += 0.5f; // round when truncating
    cOffset += 0.5f;

    double meterU0 = s.exposurePointOfInterest.x - kMeteringHalfSize, meterU1 = s.exposurePointOfInterest.x + kMeteringHalfSize;
    double meterV0 = s.exposurePointOfInterest.y - kMeteringHalfSize, meterV1 = s.exposurePointOfInterest.y + kMeteringHalfSize;
    // These are the sites whose centres lie inside the metering square, half-open as [meterC0,
    // meterC1). A point of interest at 0.5 with 960 columns gives 336..623, which is 288 sites.
    int meterC0 = std::clamp(int(std::ceil(meterU0 * siteColumns - 0.5)), 0, siteColumns);
    int meterC1 = std::clamp(int(std::floor(meterU1 * siteColumns - 0.5)) + 1, meterC0, siteColumns);

    // Mix the layers into the composite when their blur changed.
    std::vector<float> key;
    for (auto& mix : mixes) {
        key.push_back(float(mix.lowLevel));
        key.push_back(float(mix.highLevel));
        key.push_back(mix.weight);
    }
    // Remixing only when a level or weight changed, or the picture was resized, lets a still lens
    // reuse the composite across frames.
    if (key != cache.compositeKey || cache.composite[0].size() != size_t(iw) * ih) {
        for (auto& plane : cache.composite)
            plane.assign(size_t(iw) * ih, 0.0f);
        for (int iy = 0; iy < ih; ++iy) {
            float* r = cache.composite[0].data() + size_t(iy) * iw;
            float* g = cache.composite[1].data() + size_t(iy) * iw;
            float* b = cache.composite[2].data() + size_t(iy) * iw;
            // The wall is opaque and everywhere; the nearer objects lie over it.
            for (int o = 0; o < kObjectCount; ++o) {
                auto& layer = cache.layers[o];
                if (layer.empty() || iy < layer.y0 || iy >= layer.y0 + layer.height)
                    continue;
                const auto& mix = mixes[o];
                const size_t rowStart = size_t(iy - layer.y0) * layer.width * 4;
                const std::uint16_t* low = mix.low + rowStart;
                const std::uint16_t* high = mix.high + rowStart;
                // The weights carry the 1/65535, so 16-bit samples come out directly as floats
                // from 0 to 1.
                const float w1 = mix.weight / 65535.0f, w0 = (1 - mix.weight) / 65535.0f;
                float* lr = r + layer.x0;
                float* lg = g + layer.x0;
                float* lb = b + layer.x0;
                const int count = layer.width;
                // Layer 0 is written rather than blended, since nothing lies under the wall.
                if (o == 0) {
                    for (int k = 0; k < count; ++k) {
                        lr[k] = low[4 * k] * w0 + high[4 * k] * w1;
                        lg[k] = low[4 * k + 1] * w0 + high[4 * k + 1] * w1;
                        lb[k] = low[4 * k + 2] * w0 + high[4 * k + 2] * w1;
                    }
                    continue;
                }
                for (int k = 0; k < count; ++k) {
                    // This is premultiplied "over": what lies below survives by one minus the
                    // blended coverage, then the object's colour is added.
                    const float keep = 1 - (low[4 * k + 3] * w0 + high[4 * k + 3] * w1);
                    lr[k] = lr[k] * keep + (low[4 * k] * w0 + high[4 * k] * w1);
                    lg[k] = lg[k] * keep + (low[4 * k + 1] * w0 + high[4 * k + 1] * w1);
                    lb[k] = lb[k] * keep + (low[4 * k + 2] * w0 + high[4 * k + 2] * w1);
                }
            }
        }
        cache.compositeKey = std::move(key);
    }

    // Zoom 1 at the internal width, standing still: rows copy straight.
    const bool identity = siteColumns == iw && !scene.motion;

    // Noise per sample, in codes of the output's depth.
    const double noiseCodes = scene.sensorNoise * (tenBit ? 1023.0 : 255.0) * std::sqrt(std::max(1.0f, s.ISO) / 100.0);
    // Below 0.05 of a code, noise is skipped entirely and the noise tables are left untouched.
    const bool noisy = noiseCodes >= 0.05;
    if (noisy && noiseCodes != cache.noiseCodes) {
        const auto& unit = noiseTable();
        for (int plane = 0; plane < 2; ++plane) {
            // Chroma gets half of luma's deviation, in whole codes. sensorNoise 0.004 at ISO 400
            // in 8 bits gives 2.04 codes, so about 2 for luma and 1 for chroma.
            const double scale = noiseCodes / kNoiseUnit / (plane ? 2 : 1);
            cache.noise[plane].resize(unit.size());
            for (std::size_t i = 0; i < unit.size(); ++i)
                cache.noise[plane][i] = std::int16_t(std::lround(unit[i] * scale));
        }
        cache.noiseCodes = noiseCodes;
    }
    // The seed comes from the frame's time in microseconds, so a frame at the same time always
    // gets the same noise.
    const std::uint64_t frameSeed = mix(std::uint64_t(std::llround(seconds * 1e6)));
    auto noiseRun = [&](int row, int plane) {
        // Each (row, plane) pair starts at its own offset below kNoiseTable and reads up to
        // kNoiseRunMaximum samples from there.
        return cache.noise[plane].data() + (mix(frameSeed ^ (std::uint64_t(row) << 1 | std::uint64_t(plane))) % kNoiseTable);
    };
    // Bands of rows side by side; their sums add up in band order, so the
    // statistics do not depend on how many threads drew them.
    struct Sums {
        double red = 0, green = 0, blue = 0, meter = 0;
        long meterCount = 0;
    };
    // There is always at least one band; for example, 540 site rows make 8 bands of 67 or 68 rows.
    const int bandCount = std::max(1, siteRows / kBandRows);
    std::vector<Sums> bandSums(bandCount);
    auto drawBand = [&](int band, RowScratch& scratch) {
        scratch.resize(siteColumns);
        auto& red = scratch.red;
        auto& green = scratch.green;
        auto& blue = scratch.blue;
        auto& lumaCode = scratch.lumaCode;
        auto& cbCode = scratch.cbCode;
        auto& crCode = scratch.crCode;
        Sums& sums = bandSums[band];
        // Rows are split in proportion, so the bands cover every row exactly once and their sizes
        // differ by at most one.
        const int firstRow = int(std::int64_t(siteRows) * band / bandCount);
        const int endRow = int(std::int64_t(siteRows) * (band + 1) / bandCount);
        for (int j = firstRow; j < endRow; ++j) {
            const size_t rowStart = size_t(rowOf[j]) * iw;
            const float* cr = cache.composite[0].data() + rowStart;
            const float* cg = cache.composite[1].data() + rowStart;
            const float* cb = cache.composite[2].data() + rowStart;
            // Rows are copied straight when sites and internal columns match one to one; otherwise
            // each site gathers its nearest column.
            if (identity && view.zoom == 1) {
                std::copy(cr, cr + iw, red.begin());
                std::copy(cg, cg + iw, green.begin());
                std::copy(cb, cb + iw, blue.begin());
            } else {
                for (int i = 0; i < siteColumns; ++i) {
                    const int ix = columnOf[i];
                    red[i] = cr[ix];
                    green[i] = cg[ix];
                    blue[i] = cb[ix];
                }
            }

            // Colour sums use linear composite values, with the light's factors applied to the
            // totals at the end; metering applies those factors per site.
            double rowR = 0, rowG = 0, rowB = 0;
            for (int i = 0; i < siteColumns; ++i) {
                rowR += red[i];
                rowG += green[i];
                rowB += blue[i];
            }
            sums.red += rowR, sums.green += rowG, sums.blue += rowB;
            double v = (j + 0.5) / siteRows;
            if (v >= meterV0 && v <= meterV1) {
                for (int i = meterC0; i < meterC1; ++i)
                    sums.meter += 0.2126 * red[i] * light[0] + 0.7152 * green[i] * light[1] + 0.0722 * blue[i] * light[2];
                sums.meterCount += meterC1 - meterC0;
            }

            // measure stops here, collecting statistics only.
            if (!output)
                continue;
            // Each site covers luma rows 2j and 2j+1 and two luma columns.
            const int lumaRow = 2 * j;
            const int chromaRow = chromaEveryRow ? 2 * j : j;
            // Three passes the compiler can keep apart: curve look-ups, then the
            // colour matrix on whole rows, then the stores.
            for (int i = 0; i < siteColumns; ++i) {
                // Truncation picks the table entry; values past the table's domain clip to its
                // last entry.
                red[i] = lut.values[int(std::min(red[i] * gainR, maxIndex))];
                green[i] = lut.values[int(std::min(green[i] * gainG, maxIndex))];
                blue[i] = lut.values[int(std::min(blue[i] * gainB, maxIndex))];
            }
            for (int i = 0; i < siteColumns; ++i) {
                float luma = kr * red[i] + kg * green[i] + kb * blue[i];
                float cb = cOffset + cScale * cbScale * (blue[i] - luma);
                float cr = cOffset + cScale * crScale * (red[i] - luma);
                lumaCode[i] = int(yOffset + yScale * luma);
                cbCode[i] = int(cb);
                crCode[i] = int(cr);
            }
            if (tenBit) {
                auto* y0 = output->row<std::uint16_t>(0, lumaRow);
                auto* y1 = output->row<std::uint16_t>(0, lumaRow + 1);
                auto* c0 = output->row<std::uint16_t>(1, chromaRow);
                auto* c1 = chromaEveryRow ? output->row<std::uint16_t>(1, chromaRow + 1) : nullptr;
                for (int i = 0; i < siteColumns; ++i) {
                    // 10-bit codes sit in the top bits of each 16-bit sample; for example, 940 is
                    // stored as 60160.
                    auto y = std::uint16_t(lumaCode[i] << 6);
                    y0[2 * i] = y0[2 * i + 1] = y1[2 * i] = y1[2 * i + 1] = y;
                    // Chroma is interleaved as Cb then Cr, one pair per site.
                    c0[2 * i] = std::uint16_t(cbCode[i] << 6);
                    c0[2 * i + 1] = std::uint16_t(crCode[i] << 6);
                }
                // For 4:2:2, the second chroma row repeats the first before noise is added, so the
                // two rows get different noise.
                if (c1)
                    std::copy(c0, c0 + 2 * siteColumns, c1);
                if (noisy) {
                    // Noise is added after the copies, with each row reading its own run, so
                    // repeated rows do not carry the same grain.
                    addNoise(y0, 2 * siteColumns, noiseRun(lumaRow, 0), 6, 1023);
                    addNoise(y1, 2 * siteColumns, noiseRun(lumaRow + 1, 0), 6, 1023);
                    addNoise(c0, 2 * siteColumns, noiseRun(chromaRow, 1), 6, 1023);
                    if (c1)
                        addNoise(c1, 2 * siteColumns, noiseRun(chromaRow + 1, 1), 6, 1023);
                }
            } else {
                auto* y0 = output->row<std::uint8_t>(0, lumaRow);
                auto* y1 = output->row<std::uint8_t>(0, lumaRow + 1);
                auto* c0 = output->row<std::uint8_t>(1, chromaRow);
                for (int i = 0; i < siteColumns; ++i) {
                    auto y = std::uint8_t(lumaCode[i]);
                    y0[2 * i] = y0[2 * i + 1] = y;
                    c0[2 * i] = std::uint8_t(cbCode[i]);
                    c0[2 * i + 1] = std::uint8_t(crCode[i]);
                }
                // The 8-bit formats have one chroma row per site row; luma's second row is copied
                // before noise is added.
                std::copy(y0, y0 + 2 * siteColumns, y1);
                if (noisy) {
                    addNoise(y0, 2 * siteColumns, noiseRun(lumaRow, 0), 0, 255);
                    addNoise(y1, 2 * siteColumns, noiseRun(lumaRow + 1, 0), 0, 255);
                    addNoise(c0, 2 * siteColumns, noiseRun(chromaRow, 1), 0, 255);
                }
            }
        }
    };
    // Without workers, every band runs in order on the calling thread using the first scratch.
    if (!cache.workers) {
        for (int band = 0; band < bandCount; ++band)
            drawBand(band, cache.scratch[0]);
    } else {
        // Workers share out the bands; the worker index picks the scratch, and each band writes
        // only its own sums and rows.
        cache.workers->parallelFor(bandCount, cache.workers->threadCount(),
            [&](int band, int worker) { drawBand(band, cache.scratch[std::size_t(worker)]); });
    }
    double sumR = 0, sumG = 0, sumB = 0, meterSum = 0;
    long meterCount = 0;
    // Bands are summed in band order, so the totals are the same whatever the thread count.
    for (auto& band : bandSums) {
        sumR += band.red, sumG += band.green, sumB += band.blue;
        meterSum += band.meter, meterCount += band.meterCount;
    }

    CaptureFrameStatistics statistics;
    // Means are taken over every site, then weighted by the light's factors.
    double count = double(siteColumns) * siteRows;
    statistics.meanRed = sumR / count * light[0];
    statistics.meanGreen = sumG / count * light[1];
    statistics.meanBlue = sumB / count * light[2];
    // When no site falls inside the metering square, the whole frame's Rec. 709 luminance stands
    // in.
    statistics.meteredLuminance = meterCount ? meterSum / double(meterCount)
                                             : 0.2126 * statistics.meanRed + 0.7152 * statistics.meanGreen + 0.0722 * statistics.meanBlue;
    // The focus distance is the depth under the focus point of interest, whatever the lens
    // position.
    statistics.focusDistance = SimulatedCameraRenderer::depthAt(s, s.focusPointOfInterest);
    return statistics;
}

// The buffer is tagged to match how compose encoded it: P3 shares BT.709's curve and matrix, while
// HLG uses BT.2020 primaries and matrix.
static void tagColours(PixelBuffer& output, CaptureColorSpace space)
{
    switch (space) {
    case CaptureColorSpace::SRGB:
        output.setColorPrimaries(ColorPrimaries::BT709);
        output.setTransferFunction(TransferFunction::BT709);
        output.setYCbCrMatrix(YCbCrMatrix::BT709);
        break;
    case CaptureColorSpace::P3D65:
        output.setColorPrimaries(ColorPrimaries::P3D65);
        output.setTransferFunction(TransferFunction::BT709);
        output.setYCbCrMatrix(YCbCrMatrix::BT709);
        break;
    case CaptureColorSpace::HLGBT2020:
        output.setColorPrimaries(ColorPrimaries::BT2020);
        output.setTransferFunction(TransferFunction::HLG);
        output.setYCbCrMatrix(YCbCrMatrix::BT2020);
        break;
    }
}

CaptureFrameStatistics SimulatedCameraRenderer::render(const CaptureDeviceFrameSettings& settings, PixelBuffer& output,
    const SimulatedScene& scene, double seconds)
{
    // There is one site per 2x2 luma block: a 1920x1080 buffer has 960 x 540 sites.
    int siteColumns = output.width() / 2, siteRows = output.height() / 2;
    // The internal picture is at most m_maximumWidth wide and keeps the output's aspect; a limit
    // of 160 on 1920x1080 gives 160 x 90, with each site reading its nearest internal pixel.
    int iw = std::min(siteColumns, m_maximumWidth);
    int ih = std::max(1, int(std::lround(double(iw) * output.height() / output.width())));
    m_cache->prepare(iw, ih, viewFor(settings).halfWidth);
    // This decides once, from the frame's site rows, whether this and later frames draw on
    // workers.
    m_cache->drawInBands(siteRows);
    tagColours(output, settings.colorSpace);
    return compose(*m_cache, settings, siteColumns, siteRows, &output, scene, seconds);
}

CaptureFrameStatistics SimulatedCameraRenderer::measure(const CaptureDeviceFrameSettings& settings)
{
    double aspect = viewFor(settings).aspect;
    // measure uses one site per internal pixel at the full internal width, with no output, a
    // default scene and time 0.
    int iw = m_maximumWidth;
    int ih = std::max(1, int(std::lround(iw * aspect)));
    m_cache->prepare(iw, ih, viewFor(settings).halfWidth);
    return compose(*m_cache, settings, iw, ih, nullptr, {}, 0);
}
