// The focus-assist pictures, ours against OpenCV doing the same work: NV12 to
// BGRA, the 3x3 edge filter with bias, compositing, a per-channel curve, the
// false-colour marking, and the magnified inspection window (a 384 x 216 crop
// of a 1080p frame drawn into a 1280 x 720 view).  Pairs are named
// <name>/ours/<size> and <name>/opencv/<size>; the ratios are printed at the end.

#include "app/core/capture/FocusAssistFilters.h"
#include "platform/image/Filter.h"
#include "platform/image/ImageContext.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

const std::shared_ptr<PixelBuffer>& frame(const std::string& size)
{
    static std::map<std::string, std::shared_ptr<PixelBuffer>> frames;
    auto& f = frames[size];
    if (!f)
        f = makeFrame(sizeOf(size).width, sizeOf(size).height);
    return f;
}

// ---- ours ----

// As the inspection window does it: a new filter for every frame, then rendering.
void oursFilter(benchmark::State& state, const char* filterName, const std::string& size, int threads)
{
    registerFocusAssistFilters();
    auto input = frame(size);
    auto context = ImageContext::create({ threads });
    auto out = PixelBuffer::create(PixelFormat::BGRA32, input->width(), input->height());
    for (auto _ : state) {
        auto image = *FilterImage::withPixelBuffer(input);
        if (filterName) {
            auto filter = Filter::filterWithName(filterName);
            filter->setInputImage(image);
            image = *filter->outputImage();
        }
        (void)context->render(image, *out, { 0, 0, input->width(), input->height() });
        benchmark::DoNotOptimize(out->baseAddress(0));
    }
}

void oursInspection(benchmark::State& state, const char* filterName)
{
    registerFocusAssistFilters();
    auto input = frame("1080p");
    auto context = ImageContext::create({ 1 });
    auto view = PixelBuffer::create(PixelFormat::BGRA32, 1280, 720);
    // Magnification 5 around a point a little off centre.
    const ImageRect region { 700.4, 401.6, 384, 216 };
    for (auto _ : state) {
        auto image = *FilterImage::withPixelBuffer(input);
        if (filterName) {
            auto filter = Filter::filterWithName(filterName);
            filter->setInputImage(image);
            image = *filter->outputImage();
        }
        (void)context->drawImage(image, *view, { 0, 0, 1280, 720 }, region);
        benchmark::DoNotOptimize(view->baseAddress(0));
    }
}

// ---- OpenCV ----

struct CvFrame {
    cv::Mat luma, chroma;
};
CvFrame cvFrame(const PixelBuffer& f)
{
    return { cv::Mat(f.height(), f.width(), CV_8UC1, const_cast<std::uint8_t*>(f.baseAddress(0)), f.bytesPerRow(0)),
        cv::Mat(f.planeHeight(1), f.planeWidth(1), CV_8UC2, const_cast<std::uint8_t*>(f.baseAddress(1)),
            f.bytesPerRow(1)) };
}

const cv::Mat kEdgeKernel = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 8, -1, -1, -1, -1);

void cvPeakOverlay(const cv::Mat& bgr, cv::Mat& bgra)
{
    cv::Mat edges, sum;
    cv::filter2D(bgr, edges, CV_16S, kEdgeKernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::add(edges, bgr, sum, cv::noArray(), CV_16S);
    cv::Mat peaked;
    sum.convertTo(peaked, CV_8U);
    cv::cvtColor(peaked, bgra, cv::COLOR_BGR2BGRA);
}

void cvPeakBlack(const cv::Mat& bgr, cv::Mat& bgra)
{
    cv::Mat edges, curved, lines;
    cv::filter2D(bgr, edges, CV_32F, kEdgeKernel / 255, cv::Point(-1, -1), 0.5, cv::BORDER_REPLICATE);
    edges.convertTo(edges, CV_32F, -2, 1); // 1 - 2c
    cv::multiply(edges, edges, curved, 255); // (1 - 2c)^2
    curved.convertTo(lines, CV_8U);
    cv::cvtColor(lines, bgra, cv::COLOR_BGR2BGRA);
}

void cvFalseColor(const cv::Mat& bgr, cv::Mat& bgra)
{
    cv::Mat marked = bgr.clone(), white, black;
    cv::inRange(bgr, cv::Scalar(247, 247, 247), cv::Scalar(255, 255, 255), white);
    cv::inRange(bgr, cv::Scalar(0, 0, 0), cv::Scalar(8, 8, 8), black);
    marked.setTo(cv::Scalar(0, 0, 255), white);
    marked.setTo(cv::Scalar(0, 255, 0), black);
    cv::cvtColor(marked, bgra, cv::COLOR_BGR2BGRA);
}

using CvFilter = void (*)(const cv::Mat&, cv::Mat&);

void opencvFilter(benchmark::State& state, CvFilter filter, const std::string& size, int threads)
{
    cv::setNumThreads(threads);
    auto input = frame(size);
    auto f = cvFrame(*input);
    cv::Mat bgr, bgra;
    for (auto _ : state) {
        if (filter) {
            cv::cvtColorTwoPlane(f.luma, f.chroma, bgr, cv::COLOR_YUV2BGR_NV12);
            filter(bgr, bgra);
        } else {
            cv::cvtColorTwoPlane(f.luma, f.chroma, bgra, cv::COLOR_YUV2BGRA_NV12);
        }
        benchmark::DoNotOptimize(bgra.data);
    }
}

void opencvInspection(benchmark::State& state, CvFilter filter)
{
    cv::setNumThreads(1);
    auto input = frame("1080p");
    auto f = cvFrame(*input);
    // The same region in buffer rows (top down), on even chroma boundaries.
    const cv::Rect region(700, 1080 - 402 - 216, 384, 216);
    cv::Mat bgr, filtered, scaled, view;
    for (auto _ : state) {
        cv::cvtColorTwoPlane(f.luma(region), f.chroma(cv::Rect(region.x / 2, region.y / 2, 192, 108)), bgr,
            cv::COLOR_YUV2BGR_NV12);
        if (filter) {
            filter(bgr, filtered);
            cv::resize(filtered, view, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);
        } else {
            cv::resize(bgr, scaled, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);
            cv::cvtColor(scaled, view, cv::COLOR_BGR2BGRA);
        }
        benchmark::DoNotOptimize(view.data);
    }
}

void registerAll()
{
    struct Pair {
        const char* name;
        const char* filter;
        CvFilter cv;
    };
    const Pair pairs[] = {
        { "NV12ToBGRA", nullptr, nullptr },
        { "FocusPeakOverlay", "FocusPeakOverlay", cvPeakOverlay },
        { "FocusPeakBlack", "FocusPeakBlack", cvPeakBlack },
        { "FalseColorFilter32", "FalseColorFilter32", cvFalseColor },
    };
    for (const auto& p : pairs) {
        // One core at 1080p, two at 2160p.
        for (auto [size, threads] : { std::pair { std::string("1080p"), 1 }, std::pair { std::string("2160p"), 2 } }) {
            std::string suffix = size + (threads > 1 ? "-2cores" : "");
            benchmark::RegisterBenchmark((std::string(p.name) + "/ours/" + suffix).c_str(),
                [=](benchmark::State& s) { oursFilter(s, p.filter, size, threads); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(p.name) + "/opencv/" + suffix).c_str(),
                [=](benchmark::State& s) { opencvFilter(s, p.cv, size, threads); })
                ->Unit(benchmark::kMillisecond);
        }
        std::string inspection = std::string("Inspection") + (p.filter ? p.name : "Plain");
        benchmark::RegisterBenchmark((inspection + "/ours/384x216to1280x720").c_str(),
            [=](benchmark::State& s) { oursInspection(s, p.filter); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((inspection + "/opencv/384x216to1280x720").c_str(),
            [=](benchmark::State& s) { opencvInspection(s, p.cv); })
            ->Unit(benchmark::kMillisecond);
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
        std::printf("\nours / opencv, medians (lower is better):\n");
        for (auto& [name, times] : m_times) {
            auto at = name.find("/ours/");
            if (at == std::string::npos)
                continue;
            std::string peer = name.substr(0, at) + "/opencv/" + name.substr(at + 6);
            auto it = m_times.find(peer);
            if (it == m_times.end())
                continue;
            const double ours = median(times), theirs = median(it->second);
            if (theirs > 0)
                std::printf("  %-60s %6.3f  (%.2f ms vs %.2f ms)\n", (name.substr(0, at) + "/" + name.substr(at + 6)).c_str(),
                    ours / theirs, ours, theirs);
        }
    }

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Unless told otherwise: repetitions of every benchmark in random order, so
    // that a burst of other work on the machine falls on both sides of a pair.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true";
    bool told = false;
    for (int i = 1; i < argc; ++i)
        told = told || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!told) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
