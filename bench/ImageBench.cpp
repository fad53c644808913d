// The focus-assist pictures, ours against OpenCV doing the same work: NV12 to
// BGRA, the two focus-peaking views, the false-colour marking, and the
// magnified inspection window (at magnification 5, a 384 x 216 crop of a
// 1080p frame or a 768 x 432 crop of a 2160p frame drawn into a 1280 x 720 view).  Pairs are named <name>/ours/<size> and
// <name>/opencv/<size>; the ratios are printed at the end, with the load
// average.
//
// The peers are fair: OpenCV gets the same NV12 input (tagged BT.601, the
// matrix its conversion uses), writes the same BGRA output with the same
// threads, reuses every buffer between frames, and does each job with the
// passes an OpenCV expert would pick.  Inputs and outputs rotate through
// enough frames that neither side finds the last frame still in cache.
#include "app/core/capture/FocusAssistFilters.h"
#include "bench/BenchSupport.h"
#include "platform/image/Filter.h"
#include "platform/image/ImageContext.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A frame that looks like a picture: soft gradients, fine texture, a clipped
// sky and crushed shadows.
std::shared_ptr<PixelBuffer> makeFrame(int width, int height)
{
    auto frame = PixelBuffer::create(PixelFormat::YUV420BiPlanar8Video, width, height);
    frame->setYCbCrMatrix(YCbCrMatrix::BT601);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame->row<std::uint8_t>(0, y);
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            double level = 60 + 120 * u + 30 * std::sin(x * 0.05) * std::cos(y * 0.03);
            if (v < 0.15)
                level = 250; // sky beyond white
            else if (v > 0.9 && u < 0.3)
                level = 10; // shadows below black
            row[x] = std::uint8_t(std::clamp(int(level) + noise(random), 0, 255));
        }
    }
    for (int y = 0; y < frame->planeHeight(1); ++y) {
        std::uint8_t* row = frame->row<std::uint8_t>(1, y);
        // Colour everywhere but in the clipped sky, which a camera renders white.
        const bool sky = 2.0 * y / height < 0.15;
        for (int p = 0; p < frame->planeWidth(1); ++p) {
            row[2 * p] = std::uint8_t(sky ? 128 : 128 + 20 * std::sin(p * 0.01));
            row[2 * p + 1] = std::uint8_t(sky ? 128 : 128 + 20 * std::cos(y * 0.02));
        }
    }
    return frame;
}

struct Size {
    int width, height;
};
Size sizeOf(const std::string& name) { return name == "2160p" ? Size { 3840, 2160 } : Size { 1920, 1080 }; }

// Inputs and outputs each rotate through at least this many bytes, more than
// the last-level cache of one core complex holds.
constexpr std::size_t kRotatedBytes = 160u << 20;

std::shared_ptr<PixelBuffer> copyOf(const PixelBuffer& source)
{
    auto copy = PixelBuffer::create(source.pixelFormat(), source.width(), source.height());
    copy->setYCbCrMatrix(source.yCbCrMatrix());
    for (int plane = 0; plane < source.planeCount(); ++plane)
        std::memcpy(copy->baseAddress(plane), source.baseAddress(plane), source.bytesPerRow(plane) * source.planeHeight(plane));
    return copy;
}

std::size_t bytesOf(const PixelBuffer& b)
{
    std::size_t n = 0;
    for (int plane = 0; plane < b.planeCount(); ++plane)
        n += b.bytesPerRow(plane) * b.planeHeight(plane);
    return n;
}

// Copies of one frame, enough of them to leave the cache behind.
const std::vector<std::shared_ptr<PixelBuffer>>& frames(const std::string& size)
{
    static std::map<std::string, std::vector<std::shared_ptr<PixelBuffer>>> all;
    auto& ring = all[size];
    if (ring.empty()) {
        ring.push_back(makeFrame(sizeOf(size).width, sizeOf(size).height));
        while (ring.size() * bytesOf(*ring[0]) < kRotatedBytes)
            ring.push_back(copyOf(*ring[0]));
    }
    return ring;
}
const std::shared_ptr<PixelBuffer>& frame(const std::string& size) { return frames(size)[0]; }

std::vector<std::shared_ptr<PixelBuffer>> outputs(int width, int height)
{
    std::vector<std::shared_ptr<PixelBuffer>> ring;
    do
        ring.push_back(PixelBuffer::create(PixelFormat::BGRA32, width, height));
    while (ring.size() * bytesOf(*ring[0]) < kRotatedBytes);
    return ring;
}

// ---- ours ----

// As the inspection window does it: a new filter for every frame, then rendering.
void oursFilter(benchmark::State& state, const char* filterName, const std::string& size, int threads)
{
    registerFocusAssistFilters();
    const auto& inputs = frames(size);
    auto context = ImageContext::create({ threads });
    auto outs = outputs(inputs[0]->width(), inputs[0]->height());
    auto run = [&](std::size_t n) {
        const auto& input = inputs[n % inputs.size()];
        auto& out = outs[n % outs.size()];
        auto image = *FilterImage::withPixelBuffer(input);
        if (filterName) {
            auto filter = Filter::filterWithName(filterName);
            filter->setInputImage(image);
            image = *filter->outputImage();
        }
        (void)context->render(image, *out, { 0, 0, input->width(), input->height() });
        benchmark::DoNotOptimize(out->baseAddress(0));
    };
    run(0); // the workers' scratch, as in a running app
    std::size_t n = 0;
    for (auto _ : state)
        run(n++);
}

// Magnification 5 around a point a little off centre; `scale` 2 for 2160p.
void oursInspection(benchmark::State& state, const char* filterName, const std::string& size, int scale)
{
    registerFocusAssistFilters();
    auto input = frame(size);
    auto context = ImageContext::create({ 1 });
    auto view = PixelBuffer::create(PixelFormat::BGRA32, 1280, 720);
    const ImageRect region { 700.4 * scale, 401.6 * scale, 384.0 * scale, 216.0 * scale };
    auto run = [&] {
        auto image = *FilterImage::withPixelBuffer(input);
        if (filterName) {
            auto filter = Filter::filterWithName(filterName);
            filter->setInputImage(image);
            image = *filter->outputImage();
        }
        (void)context->drawImage(image, *view, { 0, 0, 1280, 720 }, region);
        benchmark::DoNotOptimize(view->baseAddress(0));
    };
    run();
    for (auto _ : state)
        run();
}

// ---- OpenCV ----

cv::Mat lumaOf(const PixelBuffer& f)
{
    return cv::Mat(f.height(), f.width(), CV_8UC1, const_cast<std::uint8_t*>(f.baseAddress(0)), f.bytesPerRow(0));
}
cv::Mat chromaOf(const PixelBuffer& f)
{
    return cv::Mat(f.planeHeight(1), f.planeWidth(1), CV_8UC2, const_cast<std::uint8_t*>(f.baseAddress(1)),
        f.bytesPerRow(1));
}
cv::Mat bgraOf(PixelBuffer& f)
{
    return cv::Mat(f.height(), f.width(), CV_8UC4, f.baseAddress(0), f.bytesPerRow(0));
}

// What the passes keep between frames.
struct CvScratch {
    cv::Mat bgr, edges, magnitude, mask, filtered;
    cv::Mat linesTable = [] {
        // Focus lines on black: each colour becomes min(1, 4 e^2) of the edge
        // value e; |e| in bytes is enough, since 4 e^2 passes 1 below e = 128/255.
        cv::Mat table(1, 256, CV_8UC3);
        for (int v = 0; v < 256; ++v) {
            const auto c = cv::saturate_cast<std::uint8_t>(4.0 * v * v / 255.0);
            table.at<cv::Vec3b>(0, v) = { c, c, c };
        }
        return table;
    }();
};

// The picture with its edges added: a single sharpening filter, 9 at the centre and -1 around.
const cv::Mat kSharpen = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 9, -1, -1, -1, -1);
const cv::Mat kEdges = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 8, -1, -1, -1, -1);

// Each peer writes `out` (BGRA, already the right size) from the NV12 planes.
void cvConvert(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& out, CvScratch&)
{
    cv::cvtColorTwoPlane(luma, chroma, out, cv::COLOR_YUV2BGRA_NV12);
}

// OpenCV's 3x3 filters run far faster on three channels than on four (at
// 4K with two threads, four channels cost several times more), so the
// filtering peers work in BGR and add the opaque alpha at the end.
void cvPeakOverlay(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& out, CvScratch& s)
{
    cv::cvtColorTwoPlane(luma, chroma, s.bgr, cv::COLOR_YUV2BGR_NV12);
    cv::filter2D(s.bgr, s.filtered, CV_8U, kSharpen, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::cvtColor(s.filtered, out, cv::COLOR_BGR2BGRA);
}

void cvPeakBlack(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& out, CvScratch& s)
{
    cv::cvtColorTwoPlane(luma, chroma, s.bgr, cv::COLOR_YUV2BGR_NV12);
    cv::filter2D(s.bgr, s.edges, CV_16S, kEdges, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::convertScaleAbs(s.edges, s.magnitude);
    cv::LUT(s.magnitude, s.linesTable, s.filtered);
    cv::cvtColor(s.filtered, out, cv::COLOR_BGR2BGRA);
}

void cvFalseColor(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& out, CvScratch& s)
{
    cv::cvtColorTwoPlane(luma, chroma, out, cv::COLOR_YUV2BGRA_NV12);
    cv::inRange(out, cv::Scalar(247, 247, 247, 255), cv::Scalar(255, 255, 255, 255), s.mask);
    out.setTo(cv::Scalar(0, 0, 255, 255), s.mask);
    cv::inRange(out, cv::Scalar(0, 0, 0, 255), cv::Scalar(8, 8, 8, 255), s.mask);
    out.setTo(cv::Scalar(0, 255, 0, 255), s.mask);
}

using CvFilter = void (*)(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& out, CvScratch&);

void opencvFilter(benchmark::State& state, CvFilter filter, const std::string& size, int threads)
{
    cv::setNumThreads(threads);
    const auto& inputs = frames(size);
    auto outs = outputs(inputs[0]->width(), inputs[0]->height());
    std::vector<cv::Mat> lumas, chromas, bgras;
    for (auto& f : inputs)
        lumas.push_back(lumaOf(*f)), chromas.push_back(chromaOf(*f));
    for (auto& o : outs)
        bgras.push_back(bgraOf(*o));
    CvScratch scratch;
    // Once before timing: OpenCV sizes its scratch on the first call (and
    // first calls initialise the library), which a running app pays once.
    filter(lumas[0], chromas[0], bgras[0], scratch);
    std::size_t n = 0;
    for (auto _ : state) {
        const std::size_t i = n % inputs.size();
        cv::Mat& out = bgras[n++ % bgras.size()];
        filter(lumas[i], chromas[i], out, scratch);
        benchmark::DoNotOptimize(out.data);
    }
}

void opencvInspection(benchmark::State& state, CvFilter filter, const std::string& size, int scale)
{
    cv::setNumThreads(1);
    auto input = frame(size);
    // The same region in buffer rows (top down), on even chroma boundaries.
    const int w = 384 * scale, h = 216 * scale;
    const cv::Rect region(700 * scale, input->height() - 402 * scale - h, w, h);
    const cv::Mat luma = lumaOf(*input)(region);
    const cv::Mat chroma = chromaOf(*input)(cv::Rect(region.x / 2, region.y / 2, w / 2, h / 2));
    CvScratch scratch;
    cv::Mat picture(h, w, CV_8UC4), view(720, 1280, CV_8UC4);
    filter(luma, chroma, picture, scratch);
    for (auto _ : state) {
        filter(luma, chroma, picture, scratch);
        cv::resize(picture, view, view.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(view.data);
    }
}

// Both sides of a pair must make the same picture, or they compare different
// work: prints how far OpenCV's output lies from ours.  OpenCV clamps luma
// below video black before adding colour, so dark coloured pixels differ a
// little even in the plain conversion; and it filters colours already
// rounded to bytes, whose rounding the edge kernels multiply (by about
// sqrt(89) for the sharpening one), where ours filters the exact values.
void checkSameOutput(const char* name, const char* filterName, CvFilter peer)
{
    registerFocusAssistFilters();
    auto input = frame("1080p");
    auto ours = PixelBuffer::create(PixelFormat::BGRA32, input->width(), input->height());
    auto image = *FilterImage::withPixelBuffer(input);
    if (filterName) {
        auto filter = Filter::filterWithName(filterName);
        filter->setInputImage(image);
        image = *filter->outputImage();
    }
    (void)ImageContext::create({ 1 })->render(image, *ours, { 0, 0, input->width(), input->height() });
    auto theirsBuffer = PixelBuffer::create(PixelFormat::BGRA32, input->width(), input->height());
    cv::Mat theirs = bgraOf(*theirsBuffer);
    CvScratch scratch;
    peer(lumaOf(*input), chromaOf(*input), theirs, scratch);
    cv::Mat difference;
    cv::absdiff(bgraOf(*ours), theirs, difference);
    cv::Mat samples = difference.reshape(1);
    const double share = double(cv::countNonZero(samples > 2)) / double(samples.total());
    std::printf("%-20s ours against OpenCV at 1080p: mean difference %.3f of 255, %.4f%% of samples off by more than 2\n",
        name, cv::mean(samples)[0], 100 * share);
}

void registerAll()
{
    struct Pair {
        const char* name;
        const char* filter;
        CvFilter cv;
    };
    const Pair pairs[] = {
        { "NV12ToBGRA", nullptr, cvConvert },
        { "FocusPeakOverlay", "FocusPeakOverlay", cvPeakOverlay },
        { "FocusPeakBlack", "FocusPeakBlack", cvPeakBlack },
        { "FalseColorFilter32", "FalseColorFilter32", cvFalseColor },
    };
    for (const auto& p : pairs) {
        // One core at 1080p and 2160p, two at 2160p.
        for (auto [size, threads] : { std::pair { std::string("1080p"), 1 }, std::pair { std::string("2160p"), 1 },
                 std::pair { std::string("2160p"), 2 } }) {
            std::string suffix = size + (threads > 1 ? "-2cores" : "");
            benchmark::RegisterBenchmark((std::string(p.name) + "/ours/" + suffix).c_str(),
                [=](benchmark::State& s) { oursFilter(s, p.filter, size, threads); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(p.name) + "/opencv/" + suffix).c_str(),
                [=](benchmark::State& s) { opencvFilter(s, p.cv, size, threads); })
                ->Unit(benchmark::kMillisecond);
        }
        std::string inspection = std::string("Inspection") + (p.filter ? p.name : "Plain");
        for (auto [size, scale] : { std::pair { std::string("1080p"), 1 }, std::pair { std::string("2160p"), 2 } }) {
            std::string crop = scale == 1 ? "/384x216to1280x720" : "/768x432to1280x720";
            benchmark::RegisterBenchmark((inspection + "/ours" + crop).c_str(),
                [=](benchmark::State& s) { oursInspection(s, p.filter, size, scale); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((inspection + "/opencv" + crop).c_str(),
                [=](benchmark::State& s) { opencvInspection(s, p.cv, size, scale); })
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// Console output as usual, then ours / OpenCV for every pair that ran: the
// medians of the repetitions' wall-clock times, which other work on the
// machine disturbs far less than a single mean.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_times[run.run_name.str()].push_back(run.GetAdjustedRealTime());
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nours / opencv, medians (lower is better); load average %s at the end\n",
            BenchSupport::loadAverage().c_str());
        for (auto& [name, times] : m_times) {
            auto at = name.find("/ours/");
            if (at == std::string::npos)
                continue;
            std::string peer = name.substr(0, at) + "/opencv/" + name.substr(at + 6);
            auto it = m_times.find(peer);
            if (it == m_times.end())
                continue;
            const double ours = BenchSupport::median(times), theirs = BenchSupport::median(it->second);
            if (theirs > 0)
                std::printf("  %-60s %6.3f  (%.2f ms vs %.2f ms)\n", (name.substr(0, at) + "/" + name.substr(at + 6)).c_str(),
                    ours / theirs, ours, theirs);
        }
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Unless told otherwise: repetitions of every benchmark in random order, so
    // that a burst of other work on the machine falls on both sides of a pair.
    BenchSupport::Arguments arguments(argc, argv, 9);
    benchmark::Initialize(&arguments.count(), arguments.values());
    if (benchmark::ReportUnrecognizedArguments(arguments.count(), arguments.values()))
        return 1;
    registerAll();
    checkSameOutput("NV12ToBGRA", nullptr, cvConvert);
    checkSameOutput("FocusPeakOverlay", "FocusPeakOverlay", cvPeakOverlay);
    checkSameOutput("FocusPeakBlack", "FocusPeakBlack", cvPeakBlack);
    checkSameOutput("FalseColorFilter32", "FalseColorFilter32", cvFalseColor);
    benchmark::AddCustomContext("load_average_at_start", BenchSupport::loadAverage());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
