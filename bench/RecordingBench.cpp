// The recording ladder: 1080p30/60/120 and 2160p30, and the simulated
// cameras' fastest formats (720p240, 1080p240, 2160p60), each in H.264, HEVC
// and ProRes 422, on two cores and on all of them, through the app's own
// capture-to-writer path: the simulated back camera (live scene when
// SKELLIPER_SIMULATED_SCENE=live, as scripts/run-benchmarks sets it) and the
// simulated microphone in a capture session, recorded by MovieAssetWriter in
// real time for RecordSeconds, then read back with ffprobe.  Side by side:
// the ffmpeg program encoding the same camera frames with the same encoder
// settings, pinned to the same cores.  Counters: frames dropped (against
// the frames the camera delivered during the take), the worst gap between
// pictures (in frame durations), our CPU per recorded frame (the take's CPU
// less the same seconds of capture alone), ffmpeg's CPU per frame, and their
// ratio (ffmpeg's over ours; above 1 means we need less), and how long the
// stop took.  A format the writer refuses up front on these cores (this
// machine's measured encoding speed falls short) reports refused = 1
// instead, and one no simulated camera offers (ProRes beyond 30 frames a
// second) offered = 0.
//
// The busy machine: the default format (HEVC 1080p30) and H.264 1080p30 on
// all cores while as many busy loops as there are processors run at normal
// priority in other processes; what counts is the share of the camera's
// frames kept (at least 97%) and the stop (at most 2 s).  Beside it, the
// ffmpeg program encodes the same frames with the settings our encoder takes
// on a busy machine while the loops still run: the share of the take's
// frames it gets through in the take's time.  The load average is reported
// beside them.

#include "app/core/capture/CaptureEngineError.h"
#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/capture/VideoPreprocessorProtocol.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/media/capture/CaptureDeviceFormat.h"
#include "platform/media/capture/CaptureDeviceInput.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/CaptureSession.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"
#include "platform/media/movie/VideoTrackEncoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int RecordSeconds = 10;
// Camera frames handed to the peer, taken before the take (the peer loops them).
constexpr int PeerFrames = 30;
// Capture alone, before the take: the camera settles and its CPU is measured.
constexpr double CaptureAloneSeconds = 2.0;

struct Codec {
    const char* identifier;
    VideoCodec codec;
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
// them for taskset.  Threads made from now on (the session's, the camera's,
// the writer's queues, the encoders) inherit it.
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

using SteadyClock = std::chrono::steady_clock;
double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

const char* rawPixelFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::YUV420BiPlanar10Video:
        return "p010le";
    case PixelFormat::YUV422BiPlanar10Video:
        return "p210le";
    default:
        return "nv12";
    }
}

// Keeps the camera's frames for the peer while asked to.
class FrameTap final : public VideoPreprocessorProtocol {
public:
    void handleSampleBuffer(
        const std::shared_ptr<SampleBuffer>& sampleBuffer, const std::shared_ptr<CaptureConnection>&) override
    {
        std::lock_guard lock(m_mutex);
        if (m_keeping && m_frames.size() < PeerFrames && sampleBuffer->pixelBuffer())
            m_frames.push_back(sampleBuffer->pixelBuffer());
    }
    void keep()
    {
        std::lock_guard lock(m_mutex);
        m_keeping = true;
    }
    std::vector<std::shared_ptr<PixelBuffer>> frames()
    {
        std::lock_guard lock(m_mutex);
        m_keeping = false;
        return m_frames;
    }

private:
    std::mutex m_mutex;
    bool m_keeping = false;
    std::vector<std::shared_ptr<PixelBuffer>> m_frames;
};

class BenchHost final : public MovieWriterHost {
public:
    BenchHost(Value videoSettings, double frameRate)
        : m_videoSettings(std::move(videoSettings))
    {
        m_settings->setFrameRate(frameRate);
    }
    std::optional<std::string> recordedClipsDircetory() override { return workDirectory().string(); }
    Value recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType) override { return m_videoSettings; }
    std::optional<CapturePlan> appliedPlan() override { return CapturePlan::fromSettings(*m_settings); }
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
            m_refused = error && error->code == CaptureEngineErrorBeyondThisComputer;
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
    std::string command
        = "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "' | sort -g";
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

// The simulated back camera's format of that size and top rate that offers
// the codec: ProRes only from 10-bit 4:2:2, the others from 8-bit 4:2:0.
std::shared_ptr<const CaptureDeviceFormat> formatFor(const CaptureDevice& camera, const Rung& rung)
{
    const PixelFormat wanted = rung.codec->codec == VideoCodec::AppleProRes422 ? PixelFormat::YUV422BiPlanar10Video
                                                                               : PixelFormat::YUV420BiPlanar8Video;
    for (auto& format : camera.formats())
        if (format->width() == rung.width && format->height() == rung.height && format->maxFrameRate() == rung.frameRate
            && format->mediaSubType() == wanted)
            return format;
    return nullptr;
}

struct Recording {
    bool offered = true; // the camera has a format for the rung's size, rate and codec
    bool refused = false;
    std::string error;
    double averageBitRate = 0; // what our encoder was asked for
    PixelFormat pixels = PixelFormat::YUV420BiPlanar8Video;
    std::vector<std::shared_ptr<PixelBuffer>> peerFrames;
    double cpuSeconds = -1; // the writer's, capture alone taken out
    int frames = 0;
    int dropped = -1; // grid slots missing between the first and the last picture
    int droppedInFirstSecond = -1; // of those, the ones in the take's first second (start-up)
    double worstGap = -1; // in frame durations
    double stopSeconds = -1; // from the stop to the finished file
    long long writerDropped = -1; // the frames the writer says it left out
};

// Processes that keep processors busy at normal priority until destroyed.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                for (volatile unsigned long spin = 0;; spin = spin + 1) { }
            }
            if (pid > 0)
                m_children.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : m_children)
            kill(pid, SIGKILL);
        for (pid_t pid : m_children)
            waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_children;
};

Recording recordThroughTheSession(const Rung& rung)
{
    Recording result;
    auto& registry = CaptureDeviceRegistry::shared();
    auto camera = registry.deviceWithUniqueID("sim.back.wide");
    auto microphone = registry.deviceWithUniqueID(CaptureDeviceRegistry::DefaultMicrophoneID);
    if (!camera) {
        result.error = "no simulated camera";
        return result;
    }
    auto format = formatFor(*camera, rung);
    if (!format) {
        result.offered = false;
        return result;
    }
    result.pixels = format->mediaSubType();
    if (camera->lockForConfiguration().isError()) {
        result.error = "the camera is locked";
        return result;
    }
    bool set = !camera->setActiveFormat(format).isError()
        && !camera->setActiveVideoMinFrameDuration(Time(1, rung.frameRate)).isError()
        && !camera->setActiveVideoMaxFrameDuration(Time(1, rung.frameRate)).isError();
    camera->unlockForConfiguration();
    if (!set) {
        result.error = "the camera refused the format";
        return result;
    }

    auto host
        = std::make_shared<BenchHost>(CaptureVideoDataOutput::recommendedVideoSettings(*format, CaptureColorSpace::SRGB,
                                          rung.codec->identifier, FileTypeQuickTimeMovie),
            rung.frameRate);
    auto delegate = std::make_shared<BenchDelegate>();
    auto writer = MovieAssetWriter::create(delegate, host);
    auto tap = std::make_shared<FrameTap>();
    writer->setVideoProcessor(tap);
    auto session = CaptureSession::create();
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs;
    session->beginConfiguration();
    for (auto& device : { camera, microphone }) {
        if (!device)
            continue;
        auto input = CaptureDeviceInput::deviceInputWithDevice(device);
        if (!input.isError() && session->addInput(input.value()))
            inputs.push_back(input.value());
    }
    session->addOutput(writer->videoOutput());
    session->addOutput(writer->audioOutput());
    session->commitConfiguration();
    session->startRunning();

    // Capture alone: the camera settles, its frames go to the peer, its CPU is noted.
    tap->keep();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto aloneStart = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(CaptureAloneSeconds));
    const double captureAlonePerSecond = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / secondsSince(aloneStart);
    result.peerFrames = tap->frames();

    writer->startWriting();
    while (!writer->isWriting() && !delegate->isFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (delegate->wasRefused()) {
        result.refused = true;
    } else {
        const double cpuAtStart = cpuSeconds(RUSAGE_SELF);
        const auto takeStart = SteadyClock::now();
        std::this_thread::sleep_for(std::chrono::seconds(RecordSeconds));
        const auto stopStart = SteadyClock::now();
        writer->stopWriting();
        std::string path = delegate->waitForFile();
        result.stopSeconds = secondsSince(stopStart);
        result.writerDropped = writer->videoFrameCounts().dropped;
        result.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuAtStart - captureAlonePerSecond * secondsSince(takeStart);
        result.averageBitRate = host->averageBitRate();
        auto times = path.empty() ? std::vector<double> {} : pictureTimes(path);
        if (times.empty()) {
            result.error = "nothing was recorded";
        } else {
            result.frames = int(times.size());
            const double span = (times.back() - times.front()) * rung.frameRate;
            result.dropped = int(std::lround(span)) + 1 - result.frames;
            result.worstGap = 1;
            result.droppedInFirstSecond = 0;
            for (std::size_t i = 1; i < times.size(); ++i) {
                const double gap = (times[i] - times[i - 1]) * rung.frameRate;
                result.worstGap = std::max(result.worstGap, gap);
                if (times[i] - times.front() <= 1.0)
                    result.droppedInFirstSecond += int(std::lround(gap)) - 1;
            }
        }
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    session->stopRunning();
    session->beginConfiguration();
    for (auto& input : inputs)
        session->removeInput(input);
    session->removeOutput(writer->videoOutput());
    session->removeOutput(writer->audioOutput());
    session->commitConfiguration();
    return result;
}

// The ffmpeg program's arguments for the encoder our writer uses for this
// rung on these cores (the same preset, threads and frame threads).
std::string peerEncoder(const Rung& rung, int coreCount, double othersShare)
{
    VideoOutputSettings settings;
    settings.codec = rung.codec->codec;
    settings.width = rung.width;
    settings.height = rung.height;
    settings.expectedFrameDuration = Time(1, rung.frameRate);
    auto plan = VideoTrackEncoder::realTimePlan(settings, coreCount, othersShare);
    const std::string threads = std::to_string(plan.threads);
    switch (rung.codec->codec) {
    case VideoCodec::H264:
        return "-c:v libx264 -preset " + plan.preset + " -tune zerolatency -x264-params sliced-threads=0 -threads "
            + threads;
    case VideoCodec::HEVC:
        return "-c:v libx265 -preset " + plan.preset
            + " -tune zerolatency -tag:v hvc1 -x265-params log-level=error:pools=" + threads
            + ":frame-threads=" + std::to_string(plan.frameThreads);
    case VideoCodec::AppleProRes422:
        return "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le -threads " + threads;
    }
    return {};
}

struct PeerRun {
    double cpuSeconds = -1;
    double wallSeconds = -1;
};

// What the ffmpeg program needs for the same seconds of video, with the
// settings our encoder takes beside `othersShare` of the machine used by others.
PeerRun encodeWithFFmpegProgram(
    const Rung& rung, const std::string& cores, int coreCount, const Recording& ours, double othersShare = 0)
{
    const int width = rung.width, height = rung.height, frameRate = rung.frameRate;
    const char* pixels = rawPixelFormat(ours.pixels);
    auto raw = workDirectory() / "frames.raw";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        auto info = PixelFormatInfo::of(ours.pixels);
        for (auto& frame : ours.peerFrames)
            for (int p = 0; p < 2; ++p)
                for (int y = 0; y < frame->planeHeight(p); ++y)
                    out.write(reinterpret_cast<const char*>(frame->row<std::uint8_t>(p, y)),
                        std::streamsize(frame->planeWidth(p)) * info.bytesPerSample * (p == 0 ? 1 : 2));
    }
    const int frames = RecordSeconds * frameRate;
    const int loops = (frames + int(ours.peerFrames.size()) - 1) / int(ours.peerFrames.size());
    auto output = workDirectory() / "ffmpeg.mov";
    std::string command = "taskset -c " + cores + " ffmpeg -nostdin -v error -f rawvideo -s " + std::to_string(width)
        + "x" + std::to_string(height) + " -r " + std::to_string(frameRate) + " -pix_fmt " + pixels + " -stream_loop "
        + std::to_string(loops) + " -i " + raw.string() + " -f lavfi -t " + std::to_string(RecordSeconds)
        + " -i sine=frequency=440:sample_rate=48000 -frames:v " + std::to_string(frames) + " "
        + peerEncoder(rung, coreCount, othersShare)
        + (ours.averageBitRate > 0 && rung.codec->codec != VideoCodec::AppleProRes422
                ? " -b:v " + std::to_string(std::llround(ours.averageBitRate))
                : std::string())
        + " -c:a aac -ac 2 -y " + output.string();
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = SteadyClock::now();
    PeerRun run;
    if (std::system(command.c_str()) != 0)
        return run;
    run.wallSeconds = secondsSince(start);
    run.cpuSeconds = cpuSeconds(RUSAGE_CHILDREN) - before;
    return run;
}

double loadAverage()
{
    double load[1] = { -1 };
    getloadavg(load, 1);
    return load[0];
}

// `busyLoops` other processes spin meanwhile; the peer then runs beside
// them too, with the settings our encoder takes on a busy machine, and what
// counts is whether it keeps up: the share of the take's frames it encodes
// in the take's time.
void recordSideBySide(benchmark::State& state, const Rung& rung, int busyLoops = 0)
{
    std::string cores = pinCores(rung.cores);
    const int coreCount = int(std::count(cores.begin(), cores.end(), ',')) + 1;
    for (auto _ : state) {
        std::optional<BusyLoops> busy;
        if (busyLoops > 0)
            busy.emplace(busyLoops);
        auto ours = recordThroughTheSession(rung);
        state.counters["load_average"] = loadAverage();
        state.SetIterationTime(RecordSeconds);
        state.counters["cores"] = coreCount;
        if (!ours.error.empty()) {
            state.SkipWithError(ours.error.c_str());
            break;
        }
        state.counters["offered"] = ours.offered;
        if (!ours.offered)
            continue;
        if (ours.refused) {
            state.counters["refused"] = 1;
            continue;
        }
        PeerRun peer;
        if (!ours.peerFrames.empty())
            peer = encodeWithFFmpegProgram(rung, cores, coreCount, ours, busyLoops > 0 ? 1.0 : 0.0);
        busy.reset();
        if (busyLoops > 0 && peer.wallSeconds > 0)
            state.counters["ffmpeg_kept_percent"] = std::min(100.0, 100.0 * RecordSeconds / peer.wallSeconds);
        const double theirs = busyLoops > 0 ? -1 : peer.cpuSeconds;
        state.counters["refused"] = 0;
        state.counters["stop_seconds"] = ours.stopSeconds;
        state.counters["writer_dropped_frames"] = double(ours.writerDropped);
        if (ours.frames > 0 && ours.dropped >= 0)
            state.counters["kept_percent"] = 100.0 * ours.frames / (ours.frames + ours.dropped);
        state.counters["frames"] = ours.frames;
        state.counters["dropped_frames"] = ours.dropped;
        state.counters["dropped_in_first_second"] = ours.droppedInFirstSecond;
        state.counters["worst_gap_frames"] = ours.worstGap;
        if (ours.cpuSeconds > 0 && ours.frames > 0)
            state.counters["writer_cpu_ms_per_frame"] = 1000 * ours.cpuSeconds / ours.frames;
        if (theirs > 0) {
            const double theirsPerFrame = theirs / (RecordSeconds * rung.frameRate);
            state.counters["ffmpeg_cpu_ms_per_frame"] = 1000 * theirsPerFrame;
            if (ours.cpuSeconds > 0 && ours.frames > 0)
                state.counters["ratio"] = theirsPerFrame / (ours.cpuSeconds / ours.frames);
        }
    }
    pinCores(0);
}

const Codec H264 { VideoCodecTypeH264, VideoCodec::H264 };
const Codec HEVC { VideoCodecTypeHEVC, VideoCodec::HEVC };
const Codec ProRes { VideoCodecTypeProRes422, VideoCodec::AppleProRes422 };

void registerLadder()
{
    const std::pair<const char*, const Codec*> codecs[]
        = { { "H264", &H264 }, { "HEVC", &HEVC }, { "ProRes422", &ProRes } };
    struct Size {
        const char* name;
        int width, height, frameRate;
    };
    const Size sizes[] = { { "1080p30", 1920, 1080, 30 }, { "1080p60", 1920, 1080, 60 },
        { "1080p120", 1920, 1080, 120 }, { "2160p30", 3840, 2160, 30 }, { "720p240", 1280, 720, 240 },
        { "1080p240", 1920, 1080, 240 }, { "2160p60", 3840, 2160, 60 } };
    for (int cores : { 2, 0 }) {
        for (const auto& size : sizes) {
            for (const auto& [name, codec] : codecs) {
                std::string label = std::string("record/") + name + "_" + size.name + "_sound/"
                    + (cores ? std::to_string(cores) + "_cores" : std::string("all_cores"));
                Rung rung { codec, size.width, size.height, size.frameRate, cores };
                benchmark::RegisterBenchmark(
                    label.c_str(), [rung](benchmark::State& state) { recordSideBySide(state, rung); })
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond)
                    ->Iterations(1);
            }
        }
    }
}

void registerBusyMachine()
{
    const int loops = WorkerPool::usableProcessors();
    const std::pair<const char*, const Codec*> codecs[] = { { "HEVC", &HEVC }, { "H264", &H264 } };
    for (const auto& [name, codec] : codecs) {
        std::string label
            = std::string("record_busy/") + name + "_1080p30_sound/all_cores_" + std::to_string(loops) + "_busy_loops";
        Rung rung { codec, 1920, 1080, 30, 0 };
        benchmark::RegisterBenchmark(
            label.c_str(), [rung, loops](benchmark::State& state) { recordSideBySide(state, rung, loops); })
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
}
}

int main(int argc, char** argv)
{
    registerLadder();
    registerBusyMachine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(workDirectory(), ec);
    return 0;
}
