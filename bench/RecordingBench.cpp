// The recording ladder: 1080p30/60/120 and 2160p30, each in H.264, HEVC and
// ProRes 422, on two cores and on all of them, with sound, through the app's
// own writer (MovieAssetWriter) in real time: camera frames and microphone
// blocks are handed in at the camera's pace for RecordSeconds, then the file
// is read back.  Side by side: the ffmpeg program encoding the same frames
// with the same encoders, pinned to the same cores.  Counters: frames
// dropped, the worst gap between pictures (in frame durations), our share of
// the cores while recording, ffmpeg's share for the same seconds of video,
// and their ratio (ffmpeg's over ours; above 1 means we need less).  A format
// the writer refuses up front on these cores (ProRes beyond what they hold)
// reports refused = 1 instead.

#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/model/UserSettings.h"
#include "platform/media/capture/CaptureDeviceFormat.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr int RecordSeconds = 10;
constexpr int DistinctFrames = 30;
constexpr int SoundRate = 48000;
constexpr int SoundBlock = 1024;

struct Codec {
    const char* identifier;
    PixelFormat pixels;
    const char* rawPixelFormat;
    const char* ffmpegEncoder;
};

// One rung of the ladder.  Cores 0 means all the process may use.
struct Rung {
    const Codec* codec;
    int width;
    int height;
    int frameRate;
    int cores;
};

const std::filesystem::path& workDirectory()
{
    static std::filesystem::path dir = [] {
        char pattern[] = "/tmp/skelliper-recording-bench-XXXXXX";
        return std::filesystem::path(mkdtemp(pattern));
    }();
    return dir;
}

const cpu_set_t& allowedCores()
{
    static cpu_set_t allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    return allowed;
}

// Pins this process to `cores` of the allowed ones (all for 0) and names
// them for taskset.  Threads made from now on (the writer's queues, the
// encoders) inherit it.
std::string pinCores(int cores)
{
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    std::string list;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && (cores == 0 || taken < cores); ++cpu) {
        if (!CPU_ISSET(cpu, &allowedCores()))
            continue;
        CPU_SET(cpu, &chosen);
        list += (taken++ ? "," : "") + std::to_string(cpu);
    }
    sched_setaffinity(0, sizeof chosen, &chosen);
    return list;
}

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Moving bars over a gradient, so that the encoders have motion to code.
std::vector<std::shared_ptr<PixelBuffer>> makeFrames(PixelFormat format, int width, int height)
{
    std::vector<std::shared_ptr<PixelBuffer>> frames;
    auto info = PixelFormatInfo::of(format);
    for (int n = 0; n < DistinctFrames; ++n) {
        auto buffer = PixelBuffer::create(format, width, height);
        for (int plane = 0; plane < 2; ++plane) {
            int samples = plane == 0 ? buffer->planeWidth(0) : buffer->planeWidth(1) * 2;
            for (int y = 0; y < buffer->planeHeight(plane); ++y) {
                for (int x = 0; x < samples; ++x) {
                    int bar = ((x + n * 24) / 96) % 2;
                    int v = plane == 0 ? 16 + (y * 200 / height) + bar * 19 : 128 + ((x / 2 + y + n * 3) % 48) - 24;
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
    double averageBitRate() const
    {
        return m_videoSettings[VideoCompressionPropertiesKey][VideoAverageBitRateKey].toDouble();
    }

private:
    Value m_videoSettings;
    std::shared_ptr<UserSettings> m_settings = UserSettings::create();
};

class BenchDelegate final : public MovieWriterDelegate {
public:
    void movieWriterFailedToStartWriting(
        const std::shared_ptr<MovieWriterProtocol>&, const std::optional<Error>& error) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_refused = error && error->code == 90004;
        }
        finish({});
    }
    // The writer refused the format before the take (too much for these cores).
    bool wasRefused()
    {
        std::lock_guard lock(m_mutex);
        return m_refused;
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
    bool m_refused = false;
    std::string m_path;
};

// The pictures' times in the file, in seconds.
std::vector<double> pictureTimes(const std::string& path)
{
    std::string command = "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path
        + "' | sort -g";
    std::vector<double> times;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return times;
    double t;
    while (std::fscanf(pipe, "%lf", &t) == 1)
        times.push_back(t);
    pclose(pipe);
    return times;
}

struct Recording {
    bool refused = false;
    double averageBitRate = 0; // what our encoder was asked for
    double cpuSeconds = -1;
    int dropped = -1;
    double worstGap = -1; // in frame durations
};

Recording recordInRealTime(const Rung& rung, const std::vector<std::shared_ptr<PixelBuffer>>& frames)
{
    const Codec& c = *rung.codec;
    const int frameRate = rung.frameRate;
    CaptureDeviceFormat::Properties properties;
    properties.width = rung.width;
    properties.height = rung.height;
    properties.pixelFormat = c.pixels;
    properties.frameRateRanges = { { 1, double(frameRate) } };
    auto format = CaptureDeviceFormat::create(properties);
    auto host = std::make_shared<BenchHost>(CaptureVideoDataOutput::recommendedVideoSettings(
        *format, CaptureColorSpace::SRGB, c.identifier, FileTypeQuickTimeMovie));
    auto delegate = std::make_shared<BenchDelegate>();
    auto writer = MovieAssetWriter::create(delegate, host);

    // The camera runs before recording is armed, as in the app.
    writer->captureOutput(writer->videoOutput(),
        SampleBuffer::createVideo(frames[0], Time(-1, frameRate), Time(1, frameRate)), nullptr);
    writer->startWriting();
    // A clip begins with the first frame the writer takes, so the pace starts from there.
    while (!writer->isWriting() && !delegate->isFinished()) {
        writer->captureOutput(writer->videoOutput(),
            SampleBuffer::createVideo(frames[0], Time(0, frameRate), Time(1, frameRate)), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (delegate->wasRefused()) {
        Recording refused;
        refused.refused = true;
        return refused;
    }
    const int frameCount = RecordSeconds * frameRate;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now() - std::chrono::microseconds(1'000'000 / frameRate);
    std::int64_t soundFrames = 0;
    for (int n = 1; n < frameCount; ++n) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(n) * 1'000'000 / frameRate));
        writer->captureOutput(writer->videoOutput(),
            SampleBuffer::createVideo(frames[n % DistinctFrames], Time(n, frameRate), Time(1, frameRate)), nullptr);
        for (; soundFrames * frameRate < std::int64_t(n + 1) * SoundRate; soundFrames += SoundBlock)
            writer->captureOutput(writer->audioOutput(), soundBlock(soundFrames), nullptr);
    }
    writer->stopWriting();
    std::string path = delegate->waitForFile();
    Recording result;
    result.averageBitRate = host->averageBitRate();
    result.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    auto times = path.empty() ? std::vector<double> {} : pictureTimes(path);
    if (!times.empty()) {
        result.dropped = frameCount - int(times.size());
        result.worstGap = 1;
        for (std::size_t i = 1; i < times.size(); ++i)
            result.worstGap = std::max(result.worstGap, (times[i] - times[i - 1]) * frameRate);
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return result;
}

// CPU seconds the ffmpeg program needs for the same seconds of video.
double encodeWithFFmpegProgram(const Rung& rung, const std::string& cores, double averageBitRate,
    const std::vector<std::shared_ptr<PixelBuffer>>& frames)
{
    const Codec& c = *rung.codec;
    const int width = rung.width, height = rung.height, frameRate = rung.frameRate;
    auto raw = workDirectory()
        / (std::string("frames-") + std::to_string(width) + "x" + std::to_string(height) + "." + c.rawPixelFormat);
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
    std::string command = "taskset -c " + cores + " ffmpeg -nostdin -v error -f rawvideo -s "
        + std::to_string(width) + "x" + std::to_string(height) + " -r " + std::to_string(frameRate) + " -pix_fmt "
        + c.rawPixelFormat + " -stream_loop " + std::to_string(RecordSeconds * frameRate / DistinctFrames - 1) + " -i "
        + raw.string() + " -f lavfi -t " + std::to_string(RecordSeconds) + " -i sine=frequency=440:sample_rate=48000 "
        + c.ffmpegEncoder + (averageBitRate > 0 && rung.codec->pixels != PixelFormat::YUV422BiPlanar10Video
            ? " -b:v " + std::to_string(std::llround(averageBitRate)) : std::string())
        + " -c:a aac -ac 2 -y " + output.string();
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0)
        return -1;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

void recordSideBySide(benchmark::State& state, const Rung& rung)
{
    std::string cores = pinCores(rung.cores);
    const int coreCount = int(std::count(cores.begin(), cores.end(), ',')) + 1;
    auto frames = makeFrames(rung.codec->pixels, rung.width, rung.height);
    for (auto _ : state) {
        auto ours = recordInRealTime(rung, frames);
        state.SetIterationTime(RecordSeconds);
        state.counters["cores"] = coreCount;
        if (ours.refused) {
            state.counters["refused"] = 1;
            continue;
        }
        double theirs = encodeWithFFmpegProgram(rung, cores, ours.averageBitRate, frames);
        if (ours.cpuSeconds < 0 || ours.dropped < 0 || theirs < 0) {
            state.SkipWithError("recording failed");
            break;
        }
        const double capacity = double(RecordSeconds) * coreCount;
        state.counters["refused"] = 0;
        state.counters["dropped_frames"] = ours.dropped;
        state.counters["worst_gap_frames"] = ours.worstGap;
        state.counters["writer_share"] = ours.cpuSeconds / capacity;
        state.counters["ffmpeg_share"] = theirs / capacity;
        state.counters["ratio"] = theirs / ours.cpuSeconds;
    }
    pinCores(0);
}

const Codec H264 { VideoCodecTypeH264, PixelFormat::YUV420BiPlanar8Video, "nv12",
    "-c:v libx264 -preset veryfast -tune zerolatency" };
const Codec HEVC { VideoCodecTypeHEVC, PixelFormat::YUV420BiPlanar8Video, "nv12",
    "-c:v libx265 -preset ultrafast -tune zerolatency -tag:v hvc1 -x265-params log-level=error" };
const Codec ProRes { VideoCodecTypeProRes422, PixelFormat::YUV422BiPlanar10Video, "p210le",
    "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le" };

void registerLadder()
{
    const std::pair<const char*, const Codec*> codecs[] = { { "H264", &H264 }, { "HEVC", &HEVC }, { "ProRes422", &ProRes } };
    struct Size {
        const char* name;
        int width, height, frameRate;
    };
    const Size sizes[] = { { "1080p30", 1920, 1080, 30 }, { "1080p60", 1920, 1080, 60 },
        { "1080p120", 1920, 1080, 120 }, { "2160p30", 3840, 2160, 30 } };
    for (int cores : { 2, 0 }) {
        for (const auto& size : sizes) {
            for (const auto& [name, codec] : codecs) {
                std::string label = std::string("record/") + name + "_" + size.name + "_sound/"
                    + (cores ? std::to_string(cores) + "_cores" : std::string("all_cores"));
                Rung rung { codec, size.width, size.height, size.frameRate, cores };
                benchmark::RegisterBenchmark(label.c_str(), [rung](benchmark::State& state) { recordSideBySide(state, rung); })
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond)
                    ->Iterations(1);
            }
        }
    }
}

}

int main(int argc, char** argv)
{
    registerLadder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(workDirectory(), ec);
    return 0;
}
