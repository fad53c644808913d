// Writing 1080p30 through AssetWriter against the ffmpeg program encoding the
// same raw frames with the same encoder settings, side by side in one run.
// Each iteration times both; the reported time is ours, and the counters give
// both frame rates and their ratio (ours / ffmpeg's; above 1 is faster).

#include "platform/media/movie/AssetWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Kept in step with the sizes written into the ffmpeg commands below.
constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int FrameRate = 30;
// Only 30 distinct frames are loaded and encoded; both sides cycle through them Loops times to
// reach 90 frames.
constexpr int DistinctFrames = 30;
constexpr int Loops = 3; // 90 frames, three seconds of video
// This bit rate goes into the writer's settings for every codec. Only the H.264 ffmpeg arguments
// carry a matching -b:v 17000000.
constexpr double H264BitRate = 17'000'000;

// Pairs the writer's codec and source layout with the ffmpeg pixel-format name. That name both
// names the shared raw file and tells ffmpeg how to read it.
struct Codec {
    VideoCodec codec;
    PixelFormat sourceFormat;
    const char* rawPixelFormat;
    std::string ffmpegEncoderArguments;
};

const std::filesystem::path& workDirectory()
{
    // The function-local static makes the directory on the first call. Every later call reuses it
    // until main removes it.
    static std::filesystem::path dir = [] {
        char pattern[] = "/tmp/skelliper-movie-bench-XXXXXX";
        return std::filesystem::path(mkdtemp(pattern));
    }();
    return dir;
}

bool run(const std::string& command)
{
    // A command counts as successful only when the shell returns exit status 0.
    return std::system(command.c_str()) == 0;
}

// The same frames for both sides: the ffmpeg program's test pattern, as raw frames.
std::string rawFrames(const Codec& c)
{
    // The file is named by pixel format, so nv12 and p210le frames stay apart. Each is generated
    // once, then reused by later iterations and by the ffmpeg side.
    auto path = workDirectory() / (std::string("frames.") + c.rawPixelFormat);
    if (!std::filesystem::exists(path)) {
        std::string command = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v ";
        command += std::to_string(DistinctFrames);
        command += " -pix_fmt ";
        command += c.rawPixelFormat;
        command += " -f rawvideo -y ";
        command += path.string();
        run(command);
    }
    return path.string();
}

std::vector<std::shared_ptr<PixelBuffer>> loadFrames(const Codec& c)
{
    std::ifstream in(rawFrames(c), std::ios::binary);
    std::vector<std::shared_ptr<PixelBuffer>> frames;
    for (int i = 0; i < DistinctFrames; ++i) {
        auto buffer = PixelBuffer::create(c.sourceFormat, Width, Height);
        auto info = PixelFormatInfo::of(c.sourceFormat);
        for (int p = 0; p < buffer->planeCount(); ++p) {
            // Plane 0 holds one sample per pixel. The other plane interleaves two chroma samples
            // per plane pixel, so a 960-wide plane at 1 byte per sample reads 1920 bytes. Reading
            // exactly that many bytes per row matches the tightly packed raw file.
            std::size_t rowBytes = std::size_t(buffer->planeWidth(p)) * info.bytesPerSample * (p == 0 ? 1 : 2);
            for (int y = 0; y < buffer->planeHeight(p); ++y)
                in.read(reinterpret_cast<char*>(buffer->row<std::uint8_t>(p, y)), std::streamsize(rowBytes));
        }
        frames.push_back(buffer);
    }
    return frames;
}

double writeWithAssetWriter(const Codec& c, const std::vector<std::shared_ptr<PixelBuffer>>& frames)
{
    // The previous iteration's output is removed before the clock starts, so deleting it is not
    // timed.
    auto path = workDirectory() / "ours.mov";
    std::filesystem::remove(path);
    // The clock starts before the writer is created, so set-up is counted, as ffmpeg's process
    // start is on the other side.
    auto start = std::chrono::steady_clock::now();
    auto created = AssetWriter::create(path.string());
    if (created.isError())
        return -1;
    auto writer = created.value();
    VideoOutputSettings settings;
    settings.codec = c.codec;
    settings.width = Width;
    settings.height = Height;
    settings.averageBitRate = H264BitRate;
    settings.expectedFrameDuration = Time(1, FrameRate);
    // At most 30 frames between key frames is one per second at 30 fps, matching -g 30 in the
    // H.264 ffmpeg arguments.
    settings.maxKeyFrameInterval = FrameRate;
    auto input = AssetWriterInput::createVideo(settings);
    writer->addInput(input);
    if (!writer->startWriting())
        return -1;
    writer->startSessionAtSourceTime(Time(0, FrameRate));
    // Frame n reuses frames[n % 30] at time n/30. For example, n = 45 sends frames[15] at 1.5 s.
    for (int n = 0; n < DistinctFrames * Loops; ++n)
        input->appendSampleBuffer(
            SampleBuffer::createVideo(frames[n % DistinctFrames], Time(n, FrameRate), Time(1, FrameRate)));
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // Finishing completes through a callback, so the timing includes finalising the file. The done
    // flag covers a callback that fires before the wait begins.
    writer->finishWriting([&] {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Any status other than Completed turns the result into -1, which the caller treats as
    // failure.
    return writer->status() == AssetWriterStatus::Completed ? seconds : -1;
}

double writeWithFFmpegProgram(const Codec& c)
{
    auto path = workDirectory() / "ffmpeg.mov";
    std::string command = "ffmpeg -nostdin -v error -f rawvideo -s 1920x1080 -r 30 -pix_fmt ";
    command += c.rawPixelFormat;
    command += " -stream_loop ";
    // -stream_loop counts extra passes, so Loops - 1 = 2 gives three passes, or 90 frames.
    command += std::to_string(Loops - 1);
    command += " -i ";
    command += rawFrames(c);
    command += " ";
    command += c.ffmpegEncoderArguments;
    command += " -y ";
    command += path.string();
    // This span includes starting the ffmpeg process and writing its file.
    auto start = std::chrono::steady_clock::now();
    bool ok = ::run(command);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1;
}

void writeSideBySide(benchmark::State& state, const Codec& c)
{
    // Loading happens once, outside the timed loop.
    auto frames = loadFrames(c);
    const double frameCount = DistinctFrames * Loops;
    double oursTotal = 0, ffmpegTotal = 0;
    int run = 0;
    for (auto _ : state) {
        double ours = writeWithAssetWriter(c, frames);
        double theirs = writeWithFFmpegProgram(c);
        ++run;
        if (ours < 0 || theirs < 0) {
            state.SkipWithError("writing failed");
            break;
        }
        // With manual time, the reported iteration time is only the writer's seconds.
        state.SetIterationTime(ours);
        oursTotal += ours;
        ffmpegTotal += theirs;
    }
    if (run > 0 && oursTotal > 0 && ffmpegTotal > 0) {
        // Example: 5 runs of 90 frames taking 3 s in total give 150 fps. If ffmpeg takes 4.5 s it
        // gets 100 fps, and the ratio is 4.5 / 3 = 1.5.
        state.counters["writer_fps"] = frameCount * run / oursTotal;
        state.counters["ffmpeg_fps"] = frameCount * run / ffmpegTotal;
        state.counters["ratio"] = ffmpegTotal / oursTotal;
    }
}

const Codec H264 { VideoCodec::H264, PixelFormat::YUV420BiPlanar8Video, "nv12",
    "-c:v libx264 -preset veryfast -b:v 17000000 -g 30 -pix_fmt nv12 -flags +global_header" };
// The source is 10-bit 4:2:2 bi-planar, which ffmpeg converts to planar yuv422p10le for prores_aw.
const Codec ProRes { VideoCodec::AppleProRes422, PixelFormat::YUV422BiPlanar10Video, "p210le",
    "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le" };

}

BENCHMARK_CAPTURE(writeSideBySide, H264_1080p30, H264)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(writeSideBySide, ProRes422_1080p30, ProRes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // Passing an error_code keeps a failed cleanup from throwing. Cleanup comes after every
    // benchmark because they all share the directory.
    std::filesystem::remove_all(workDirectory(), ec);
    return 0;
}
