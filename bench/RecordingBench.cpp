// Recording 1080p30 with sound through the movie writer in real time on two
// cores, for H.264, HEVC and ProRes 422: camera frames and microphone blocks
// are handed in at the camera's pace for RecordSeconds, then the file is read
// back to count the frames that reached it.  Side by side: the ffmpeg program
// encoding the same frames with the same encoders, pinned to the same two
// cores.  Counters: frames dropped, our share of the two cores while
// recording, ffmpeg's share for the same seconds of video, and their ratio
// (ffmpeg's share over ours; above 1 means we need less).

#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/model/UserSettings.h"
#include "platform/media/capture/CaptureDeviceFormat.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int FrameRate = 30;
constexpr int RecordSeconds = 30;
constexpr int DistinctFrames = 30;
constexpr int Cores = 2;
constexpr int SoundRate = 48000;
constexpr int SoundBlock = 1024;

struct Codec {
    const char* identifier;
    PixelFormat pixels;
    const char* rawPixelFormat;
    const char* ffmpegEncoder;
};

const std::filesystem::path& workDirectory()
{
    static std::filesystem::path dir = [] {
        char pattern[] = "/tmp/skelliper-recording-bench-XXXXXX";
        return std::filesystem::path(mkdtemp(pattern));
    }();
    return dir;
}

std::string pinnedCores()
{
    static std::string cores = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        std::string list;
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < Cores; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            CPU_SET(cpu, &chosen);
            list += (taken++ ? "," : "") + std::to_string(cpu);
        }
        // Threads made from now on (the writer's queues, the encoders) inherit it.
        sched_setaffinity(0, sizeof chosen, &chosen);
        return list;
    }();
    return cores;
}

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Moving bars over a gradient, so that the encoders have motion to code.
std::vector<std::shared_ptr<PixelBuffer>> makeFrames(PixelFormat format)
{
    std::vector<std::shared_ptr<PixelBuffer>> frames;
    auto info = PixelFormatInfo::of(format);
    for (int n = 0; n < DistinctFrames; ++n) {
        auto buffer = PixelBuffer::create(format, Width, Height);
        for (int plane = 0; plane < 2; ++plane) {
            int samples = plane == 0 ? buffer->planeWidth(0) : buffer->planeWidth(1) * 2;
            for (int y = 0; y < buffer->planeHeight(plane); ++y) {
                for (int x = 0; x < samples; ++x) {
                    int bar = ((x + n * 24) / 96) % 2;
                    int v = plane == 0 ? 16 + (y * 200 / Height) + bar * 19 : 128 + ((x / 2 + y + n * 3) % 48) - 24;
                    if (info.bytesPerSample == 2)
                        buffer->row<std::uint16_t>(plane, y)[x] = std::uint16_t((v << 2) << 6);
                    else
                        buffer->row<std::uint8_t>(plane, y)[x] = std::uint8_t(v);
                }
            }
        }
        frames.push_back(buffer);
    }
    return frames;
}

std::shared_ptr<SampleBuffer> soundBlock(std::int64_t start)
{
    AudioStreamFormat format { double(SoundRate), 2, AudioSampleFormat::Float32 };
    std::vector<std::uint8_t> data(std::size_t(SoundBlock) * format.bytesPerFrame());
    auto* samples = reinterpret_cast<float*>(data.data());
    for (int i = 0; i < SoundBlock; ++i)
        samples[2 * i] = samples[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 440 * double(start + i) / SoundRate));
    return SampleBuffer::createAudio(format, std::move(data), Time(start, SoundRate));
}

class BenchHost final : public MovieWriterHost {
public:
    explicit BenchHost(Value videoSettings)
        : m_videoSettings(std::move(videoSettings))
    {
    }
    std::optional<std::string> recordedClipsDircetory() override { return workDirectory().string(); }
    Value recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType) override { return m_videoSettings; }
    std::shared_ptr<UserSettings> currentSettings() override { return m_settings; }

private:
    Value m_videoSettings;
    std::shared_ptr<UserSettings> m_settings = UserSettings::create();
};

class BenchDelegate final : public MovieWriterDelegate {
public:
    void movieWriterFailedToStartWriting(
        const std::shared_ptr<MovieWriterProtocol>&, const std::optional<Error>&) override
    {
        finish({});
    }
    void movieWriterWillStartWriting(const std::shared_ptr<MovieWriterProtocol>&, const std::string&) override { }
    void movieWriterDidStartWriting(const std::shared_ptr<MovieWriterProtocol>&) override { }
    void movieWriterWillStopWriting(const std::shared_ptr<MovieWriterProtocol>&) override { }
    void movieWriterDidStopWriting(const std::shared_ptr<MovieWriterProtocol>&, const std::string& path,
        const std::optional<Error>& error) override
    {
        finish(error ? std::string() : path);
    }
    bool isFinished()
    {
        std::lock_guard lock(m_mutex);
        return m_done;
    }
    // The finished file, or nothing when the writer failed.
    std::string waitForFile()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done; });
        return m_path;
    }

private:
    void finish(std::string path)
    {
        std::lock_guard lock(m_mutex);
        m_path = std::move(path);
        m_done = true;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::string m_path;
};

int framesInFile(const std::string& path)
{
    std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
                          "-of csv=p=0 '"
        + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    int count = -1;
    if (pipe) {
        if (std::fscanf(pipe, "%d", &count) != 1)
            count = -1;
        pclose(pipe);
    }
    return count;
}

struct Recording {
    double cpuSeconds = -1;
    int dropped = -1;
};

Recording recordInRealTime(const Codec& c, const std::vector<std::shared_ptr<PixelBuffer>>& frames)
{
    CaptureDeviceFormat::Properties properties;
    properties.width = Width;
    properties.height = Height;
    properties.pixelFormat = c.pixels;
    properties.frameRateRanges = { { 1, double(FrameRate) } };
    auto format = CaptureDeviceFormat::create(properties);
    auto host = std::make_shared<BenchHost>(CaptureVideoDataOutput::recommendedVideoSettings(
        *format, CaptureColorSpace::SRGB, c.identifier, FileTypeQuickTimeMovie));
    auto delegate = std::make_shared<BenchDelegate>();
    auto writer = MovieAssetWriter::create(delegate, host);

    writer->startWriting();
    // The camera runs before the file is open; a clip begins with the first
    // frame the writer takes, so the pace starts from there.
    while (!writer->isWriting() && !delegate->isFinished()) {
        writer->captureOutput(writer->videoOutput(),
            SampleBuffer::createVideo(frames[0], Time(0, FrameRate), Time(1, FrameRate)), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int frameCount = RecordSeconds * FrameRate;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now() - std::chrono::microseconds(1'000'000 / FrameRate);
    std::int64_t soundFrames = 0;
    for (int n = 1; n < frameCount; ++n) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(n) * 1'000'000 / FrameRate));
        writer->captureOutput(writer->videoOutput(),
            SampleBuffer::createVideo(frames[n % DistinctFrames], Time(n, FrameRate), Time(1, FrameRate)), nullptr);
        for (; soundFrames * FrameRate < std::int64_t(n + 1) * SoundRate; soundFrames += SoundBlock)
            writer->captureOutput(writer->audioOutput(), soundBlock(soundFrames), nullptr);
    }
    writer->stopWriting();
    std::string path = delegate->waitForFile();
    Recording result;
    result.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    int written = path.empty() ? -1 : framesInFile(path);
    result.dropped = written < 0 ? -1 : frameCount - written;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return result;
}

// CPU seconds the ffmpeg program needs for the same seconds of video.
double encodeWithFFmpegProgram(const Codec& c, const std::vector<std::shared_ptr<PixelBuffer>>& frames)
{
    auto raw = workDirectory() / (std::string("frames.") + c.rawPixelFormat);
    if (!std::filesystem::exists(raw)) {
        std::ofstream out(raw, std::ios::binary);
        auto info = PixelFormatInfo::of(c.pixels);
        for (auto& frame : frames)
            for (int p = 0; p < 2; ++p)
                for (int y = 0; y < frame->planeHeight(p); ++y)
                    out.write(reinterpret_cast<const char*>(frame->row<std::uint8_t>(p, y)),
                        std::streamsize(frame->planeWidth(p)) * info.bytesPerSample * (p == 0 ? 1 : 2));
    }
    auto output = workDirectory() / "ffmpeg.mov";
    std::string command = "taskset -c " + pinnedCores() + " ffmpeg -nostdin -v error -f rawvideo -s "
        + std::to_string(Width) + "x" + std::to_string(Height) + " -r " + std::to_string(FrameRate) + " -pix_fmt "
        + c.rawPixelFormat + " -stream_loop " + std::to_string(RecordSeconds * FrameRate / DistinctFrames - 1) + " -i "
        + raw.string() + " -f lavfi -t " + std::to_string(RecordSeconds) + " -i sine=frequency=440:sample_rate=48000 "
        + c.ffmpegEncoder + " -c:a aac -ac 2 -y " + output.string();
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0)
        return -1;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

void recordSideBySide(benchmark::State& state, const Codec& c)
{
    pinnedCores();
    auto frames = makeFrames(c.pixels);
    for (auto _ : state) {
        auto ours = recordInRealTime(c, frames);
        double theirs = encodeWithFFmpegProgram(c, frames);
        if (ours.cpuSeconds < 0 || ours.dropped < 0 || theirs < 0) {
            state.SkipWithError("recording failed");
            break;
        }
        state.SetIterationTime(RecordSeconds);
        const double capacity = double(RecordSeconds) * Cores;
        state.counters["dropped_frames"] = ours.dropped;
        state.counters["writer_share"] = ours.cpuSeconds / capacity;
        state.counters["ffmpeg_share"] = theirs / capacity;
        state.counters["ratio"] = theirs / ours.cpuSeconds;
    }
}

const Codec H264 { VideoCodecTypeH264, PixelFormat::YUV420BiPlanar8Video, "nv12",
    "-c:v libx264 -preset veryfast -b:v 9331200" };
const Codec HEVC { VideoCodecTypeHEVC, PixelFormat::YUV420BiPlanar8Video, "nv12",
    "-c:v libx265 -preset ultrafast -b:v 5598720 -tag:v hvc1 -x265-params log-level=error" };
const Codec ProRes { VideoCodecTypeProRes422, PixelFormat::YUV422BiPlanar10Video, "p210le",
    "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le" };

}

BENCHMARK_CAPTURE(recordSideBySide, H264_1080p30_sound, H264)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(recordSideBySide, HEVC_1080p30_sound, HEVC)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(recordSideBySide, ProRes422_1080p30_sound, ProRes)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(workDirectory(), ec);
    return 0;
}
