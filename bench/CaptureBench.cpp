// The simulated camera's frame: rendering the synthetic scene into an NV12
// frame (exposure and white balance settled, card in focus, zoom 1, the live
// scene of benchmarks: sensor noise and sway) against the floor a frame
// source cannot beat, copying a finished frame of the same size.  Pairs are
// <name>/ours/<size> and <name>/copy/<size>.  The first frame of a camera,
// which also draws and blurs the scene's layers, is measured on its own.

#include "platform/media/capture/CameraProfile.h"
#include "platform/media/capture/SimulatedCameraRenderer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

struct Size {
    int width, height;
};

Size sizeOf(int index)
{
    static const Size sizes[] = { { 1280, 720 }, { 1920, 1080 }, { 3840, 2160 } };
    return sizes[index];
}

CaptureDeviceFrameSettings settingsFor(Size size)
{
    CaptureDeviceFormat::Properties properties;
    properties.width = size.width;
    properties.height = size.height;
    properties.frameRateRanges = { { 1, 30 } };
    properties.minExposureDuration = 1e-5;
    properties.maxExposureDuration = 0.5;
    properties.minISO = 25;
    properties.maxISO = 1600;
    properties.colorSpaces = { CaptureColorSpace::SRGB };
    properties.fieldOfView = 69.4f;
    CaptureDeviceFrameSettings settings;
    settings.format = CaptureDeviceFormat::create(properties);
    settings.exposureDuration = 1.0 / 60;
    settings.ISO = 100;
    settings.lensPosition = 0.75f;
    settings.zoomFactor = 1;
    settings.gains = { 1.0f, 1.0f, 1.34f };
    return settings;
}

const SimulatedScene kLive { SimulatedScene::kLiveSensorNoise, true };

void renderFrame(benchmark::State& state)
{
    auto size = sizeOf(int(state.range(0)));
    auto settings = settingsFor(size);
    SimulatedCameraRenderer renderer;
    auto frame = PixelBuffer::create(PixelFormat::YUV420BiPlanar8Video, size.width, size.height);
    renderer.render(settings, *frame, kLive, 0); // the first frame builds the scene's layers
    double seconds = 0;
    for (auto _ : state) {
        seconds += 1.0 / 30;
        auto statistics = renderer.render(settings, *frame, kLive, seconds);
        benchmark::DoNotOptimize(statistics);
        benchmark::DoNotOptimize(frame->baseAddress(0));
    }
}

void renderFirstFrame(benchmark::State& state)
{
    auto size = sizeOf(int(state.range(0)));
    auto settings = settingsFor(size);
    auto frame = PixelBuffer::create(PixelFormat::YUV420BiPlanar8Video, size.width, size.height);
    for (auto _ : state) {
        SimulatedCameraRenderer renderer;
        auto statistics = renderer.render(settings, *frame, kLive, 0);
        benchmark::DoNotOptimize(statistics);
        benchmark::DoNotOptimize(frame->baseAddress(0));
    }
}

void copyFrame(benchmark::State& state)
{
    auto size = sizeOf(int(state.range(0)));
    auto source = PixelBuffer::create(PixelFormat::YUV420BiPlanar8Video, size.width, size.height);
    auto target = PixelBuffer::create(PixelFormat::YUV420BiPlanar8Video, size.width, size.height);
    SimulatedCameraRenderer renderer;
    renderer.render(settingsFor(size), *source);
    for (auto _ : state) {
        for (int plane = 0; plane < 2; ++plane)
            std::memcpy(target->baseAddress(plane), source->baseAddress(plane),
                source->bytesPerRow(plane) * source->planeHeight(plane));
        benchmark::DoNotOptimize(target->baseAddress(0));
    }
}

} // namespace

BENCHMARK(renderFrame)->Name("simulatedFrame/ours")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(renderFirstFrame)->Name("simulatedFirstFrame/ours")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(copyFrame)->Name("simulatedFrame/copy")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
