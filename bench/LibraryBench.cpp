// The clip library's three hot paths against the ffmpeg and find programs
// doing the same work on the same files, side by side in one run:
//   - a 1080p clip's thumbnail: the frame at 1/30 s, 600 pixels high, written
//     as PNG (ours: the thumbnail operation's steps; theirs: ffmpeg -ss ... png);
//   - listing 1,000 clips with their sizes and dates, newest first (ours: the
//     library's listing; theirs: find -printf, its output read back);
//   - decoding a 1080p30 clip with sound for playing at speed 2.0 (ours: the
//     player's decoder with BGRA pictures and varispeed sound; theirs:
//     ffmpeg -f null with the same picture format and the same resampling).
//   - judging an outside clip apart (the movie reader program) against ffprobe
//     finding its streams and decoding its first picture: the 1080p clip and
//     each camera clip (4K HDR HEVC, 8K HEVC, ProRes, 240 fps and 4K H.264).
// Each iteration times both; the reported time is ours, and the counters give
// both rates and their ratio (ffmpeg's time / ours: above 1 is faster).
// Decoder threads match: one for the thumbnail (ours decodes on one), four
// for playing (the player's decoder uses four), and for judging as many as
// the reader gives the clip's declared picture.

#include "app/library/RecordedClip.h"
#include "app/library/RecordedClipsList.h"
#include "app/library/ThumbnailProcessingOperation.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/movie/MovieFileOpening.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/internal/PlayerDecoder.h"
#include "platform/ui/Image.h"
#include "tests/support/CameraClips.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int ClipCount = 1000;
constexpr double PlaybackRate = 2.0;
constexpr double DecodeClipSeconds = 10;

const fs::path& workDirectory()
{
    static fs::path dir = [] {
        char pattern[] = "/tmp/skelliper-library-bench-XXXXXX";
        return fs::path(mkdtemp(pattern));
    }();
    return dir;
}

// Runs a program with an argument list (no shell); its standard output goes
// to `output` when given, else to /dev/null.  True when it exits with 0.
bool runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    int pipeEnds[2] = { -1, -1 };
    if (output && pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeEnds[1]);
        char buffer[65536];
        ssize_t n;
        while (spawned == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, std::size_t(n));
        close(pipeEnds[0]);
    }
    if (spawned != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 1080p30 H.264 clip with 48 kHz stereo AAC, as a phone records it.
std::string clip1080(double seconds)
{
    auto path = workDirectory() / ("clip-" + std::to_string(int(seconds)) + "s.mov");
    if (!fs::exists(path)) {
        std::string length = std::to_string(seconds);
        runProgram({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
            "testsrc2=size=1920x1080:rate=30:duration=" + length, "-f", "lavfi", "-i",
            "sine=frequency=1000:sample_rate=48000:duration=" + length, "-ac", "2", "-c:v", "libx264", "-preset",
            "veryfast", "-b:v", "17M", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-y",
            path.string() });
    }
    return path.string();
}

// `failure`, when given, says in words why a side failed.
template <typename Ours, typename Theirs>
void sideBySide(benchmark::State& state, double workPerRun, const char* ourRate, const char* theirRate, Ours ours,
    Theirs theirs, const std::string* failure = nullptr)
{
    double oursTotal = 0, theirsTotal = 0;
    int runs = 0;
    for (auto _ : state) {
        double a = ours();
        double b = a < 0 ? 0 : theirs();
        if (a < 0 || b < 0) {
            state.SkipWithError(failure && !failure->empty() ? ("a side failed: " + *failure).c_str() : "a side failed");
            return;
        }
        state.SetIterationTime(a);
        oursTotal += a;
        theirsTotal += b;
        ++runs;
    }
    if (runs > 0 && oursTotal > 0 && theirsTotal > 0) {
        state.counters[ourRate] = workPerRun * runs / oursTotal;
        state.counters[theirRate] = workPerRun * runs / theirsTotal;
        state.counters["ratio"] = theirsTotal / oursTotal;
    }
}

void thumbnail1080p(benchmark::State& state)
{
    Image::setDefaultScale(2);
    auto clipsFolder = workDirectory() / "thumbnail";
    fs::create_directories(clipsFolder / "thumbs");
    auto movie = clipsFolder / "2026-12-14-09-00-00.mov";
    if (!fs::exists(movie))
        fs::copy_file(clip1080(2), movie);
    RecordedClip::setFoldersForTesting(RecordedClipFolders { clipsFolder.string(), (clipsFolder / "thumbs").string() });
    auto theirPng = (workDirectory() / "ffmpeg-thumbnail.png").string();
    sideBySide(
        state, 1, "ours_per_s", "ffmpeg_per_s",
        [&] {
            // A fresh clip each time, as the library makes one per listing.
            auto clip = RecordedClip::createWithFileURL(movie.string(), nullptr);
            auto path = *clip->thumbnailPath();
            fs::remove(path);
            auto start = Clock::now();
            auto image = ThumbnailProcessingOperation::makeThumbnail(*clip);
            auto png = image ? image->pngData() : ErrorOr<std::vector<std::uint8_t>>(Error("bench", 1, "no picture"));
            bool written = !png.isError() && !FileManager::writeAtomically(path, png.value()).isError();
            double seconds = secondsSince(start);
            return written && image->pixelHeight() == 600 ? seconds : -1;
        },
        [&] {
            fs::remove(theirPng);
            auto start = Clock::now();
            bool ok = runProgram({ "ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-filter_threads", "1", "-ss",
                "0.0333333", "-i", movie.string(), "-frames:v", "1", "-vf", "scale=-2:600", "-y", theirPng });
            return ok ? secondsSince(start) : -1;
        });
    RecordedClip::setFoldersForTesting(std::nullopt);
}

void listing1000Clips(benchmark::State& state)
{
    auto folder = workDirectory() / "listing";
    if (!fs::exists(folder)) {
        fs::create_directories(folder);
        // Names by date and time, the files aged a minute apart, plus what the
        // listing leaves out: clips being written, a hidden file, other files.
        timeval now;
        gettimeofday(&now, nullptr);
        for (int i = 0; i < ClipCount; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "2026-12-%02d-%02d-%02d-00.mov", 1 + i / 1440 % 28, i / 60 % 24, i % 60);
            auto path = folder / name;
            std::ofstream(path) << std::string(std::size_t(1000 + i), 'x');
            timeval times[2] = { now, now };
            times[0].tv_sec = times[1].tv_sec = now.tv_sec - 60L * i;
            utimes(path.c_str(), times);
        }
        std::ofstream(folder / "2026-12-31-00-00-00.unprocessed.mov") << "x";
        std::ofstream(folder / ".hidden.mov") << "x";
        std::ofstream(folder / "notes.txt") << "x";
    }
    sideBySide(
        state, ClipCount, "ours_clips_per_s", "find_clips_per_s",
        [&] {
            auto start = Clock::now();
            auto clips = RecordedClipsList::clipsInFolder(folder.string(), nullptr);
            double seconds = secondsSince(start);
            benchmark::DoNotOptimize(clips.data());
            return clips.size() == ClipCount ? seconds : -1;
        },
        [&] {
            std::string output;
            auto start = Clock::now();
            bool ok = runProgram(
                { "find", folder.string(), "-maxdepth", "1", "-type", "f", "-iname", "*.mov", "!", "-name", ".*", "!",
                    "-name", "*unprocessed.mov", "!", "-name", "*processing.mov", "-printf", "%T@ %s %f\n" },
                &output);
            double seconds = secondsSince(start);
            return ok && std::count(output.begin(), output.end(), '\n') == ClipCount ? seconds : -1;
        });
}

void decodingAtDoubleSpeed(benchmark::State& state)
{
    auto movie = clip1080(DecodeClipSeconds);
    sideBySide(
        state, DecodeClipSeconds * 30, "ours_fps", "ffmpeg_fps",
        [&] {
            auto start = Clock::now();
            auto opened = PlayerDecoder::open(movie);
            if (opened.isError())
                return -1.0;
            auto& decoder = *opened.value();
            VarispeedResampler resampler(decoder.audioFormat());
            std::deque<PlayerVideoFrame> video;
            std::deque<PlayerAudioBlock> audio;
            long frames = 0;
            bool more = true;
            while (more) {
                more = decoder.decodeStep(video, audio);
                frames += long(video.size());
                video.clear();
                for (auto& block : audio)
                    benchmark::DoNotOptimize(resampler.process(block, PlaybackRate, 1.0f).data());
                audio.clear();
            }
            double seconds = secondsSince(start);
            return frames >= long(DecodeClipSeconds * 30) - 1 ? seconds : -1;
        },
        [&] {
            auto start = Clock::now();
            bool ok = runProgram({ "ffmpeg", "-nostdin", "-v", "error", "-threads", "4", "-i", movie, "-vf",
                "format=bgra", "-af", "asetrate=96000,aresample=48000", "-f", "null", "-" });
            return ok ? secondsSince(start) : -1;
        });
    // Playing at 2.0 needs pictures twice as fast as they were recorded.
    if (state.counters.count("ours_fps"))
        state.counters["ours_x_realtime"] = state.counters["ours_fps"] / 30;
}

// Both sides of judging a clip apart run in processes of their own, this
// program started again with ApartFlag, one for each side and row: the
// reader's judging children are the children of the process that asks the
// gate, and the peak that getrusage gives of reaped children only grows, so
// ffprobe's runs and other clips must not be among them; and a spawned
// program's peak starts from its parent's, which must not be this one's.
constexpr const char* ApartFlag = "--apart";

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        words.push_back(line.substr(from, tab - from));
    words.push_back(line.substr(from));
    return words;
}

const char* verdictWords(MovieVerdict verdict)
{
    switch (verdict) {
    case MovieVerdict::Sound:
        return "sound";
    case MovieVerdict::Damaged:
        return "damaged";
    case MovieVerdict::NotChecked:
        return "not checked";
    case MovieVerdict::TooLarge:
        return "too large";
    }
    return "unknown";
}

// The process of one side: takes "judge<TAB>path" (the gate's probe, as the
// app judges an outside file) or "run<TAB>program<TAB>arguments..." and
// answers "seconds peak-KiB ok words" a line, timing only the work itself.
int servingApart()
{
    std::string request;
    while (std::getline(std::cin, request)) {
        auto words = splitTabs(request);
        double seconds = 0;
        long peakKiB = 0;
        bool ok = false;
        std::string said;
        if (words.size() == 2 && words[0] == "judge") {
            int fd = ::open(words[1].c_str(), O_RDONLY | O_CLOEXEC);
            auto start = Clock::now();
            auto judgement = MovieReadingGate::shared().probe(fd);
            seconds = secondsSince(start);
            ::close(fd);
            // The judging child is reaped before probe returns.
            rusage children {};
            getrusage(RUSAGE_CHILDREN, &children);
            peakKiB = children.ru_maxrss;
            ok = judgement.verdict == MovieVerdict::Sound;
            said = std::string(verdictWords(judgement.verdict)) + (judgement.reason.empty() ? "" : ": ")
                + judgement.reason + (judgement.noReader ? " (no reader could be started)" : "");
        } else if (words.size() >= 2 && words[0] == "run") {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            std::vector<char*> argv;
            for (std::size_t i = 1; i < words.size(); ++i)
                argv.push_back(words[i].data());
            argv.push_back(nullptr);
            auto start = Clock::now();
            pid_t child = -1;
            int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
            int status = 0;
            rusage usage {};
            if (spawned == 0)
                wait4(child, &status, 0, &usage);
            seconds = secondsSince(start);
            posix_spawn_file_actions_destroy(&actions);
            peakKiB = usage.ru_maxrss;
            ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (spawned != 0)
                said = "it could not be started";
            else if (!ok)
                said = WIFEXITED(status) ? "it ended with status " + std::to_string(WEXITSTATUS(status))
                                         : std::string("it ended: ") + strsignal(WTERMSIG(status));
        } else {
            said = "no such request";
        }
        std::replace(said.begin(), said.end(), '\n', ' ');
        std::cout << seconds << ' ' << peakKiB << ' ' << ok << ' ' << said << std::endl;
    }
    return 0;
}

struct ApartAnswer {
    double seconds = 0;
    long peakKiB = 0; // the largest of the side's children so far
    bool ok = false;
    std::string said;
};

class ApartProcess {
public:
    ApartProcess()
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char self[] = "/proc/self/exe";
        std::string flag = ApartFlag;
        char* argv[] = { self, flag.data(), nullptr };
        if (posix_spawn(&m_pid, self, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_requests = fdopen(in[1], "w");
        m_answers = fdopen(out[0], "r");
    }
    ~ApartProcess()
    {
        // Its end of input ends it, and the gate's end its reader.
        if (m_requests)
            std::fclose(m_requests);
        if (m_answers)
            std::fclose(m_answers);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    ApartProcess(const ApartProcess&) = delete;
    ApartProcess& operator=(const ApartProcess&) = delete;

    std::optional<ApartAnswer> ask(const std::vector<std::string>& words)
    {
        if (m_pid <= 0 || !m_requests || !m_answers)
            return std::nullopt;
        std::string line;
        for (auto& word : words)
            line += (line.empty() ? "" : "\t") + word;
        if (std::fprintf(m_requests, "%s\n", line.c_str()) < 0 || std::fflush(m_requests) != 0)
            return std::nullopt;
        char text[4096];
        if (!std::fgets(text, sizeof text, m_answers))
            return std::nullopt;
        ApartAnswer answer;
        int ok = 0, used = 0;
        if (std::sscanf(text, "%lf %ld %d %n", &answer.seconds, &answer.peakKiB, &ok, &used) < 3)
            return std::nullopt;
        answer.ok = ok != 0;
        answer.said = std::string(text + used);
        while (!answer.said.empty() && answer.said.back() == '\n')
            answer.said.pop_back();
        return answer;
    }

private:
    pid_t m_pid = -1;
    FILE* m_requests = nullptr;
    FILE* m_answers = nullptr;
};

// The frame threads our reader decodes the clip's first picture on, read
// from its header as the reader reads it (the picture stream it judges): 1 means
// slice threads alone; nothing when the header cannot be read.
std::optional<int> readerFrameThreads(const std::string& movie)
{
    int fd = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info { };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    AVFormatContext* format = nullptr;
    if (openMovieDescriptor(fd, info.st_size, 10'000'000'000, &format) != 0)
        return std::nullopt;
    std::optional<int> threads;
    if (int stream = moviePictureStream(format); stream >= 0)
        threads = moviePictureBudget(format->streams[stream]).frameThreads;
    closeMovieDescriptor(format);
    return threads;
}

double loadAverage1Minute()
{
    double load[3] = {};
    return getloadavg(load, 3) == 3 ? load[0] : -1.0;
}

// What judging an outside clip apart costs before the app first reads it:
// the movie reader's child forked for the file, its header read and its first
// picture decoded (ours), against the ffprobe program finding the same streams
// and decoding the same first picture on the threads our reader decodes it on
// (theirs).  Each side runs once untimed first: that starts the serving
// reader, which the app starts once for a whole library, and reads the file
// and ffprobe's libraries in from disk for both.  Beside the rates: each
// side's peak resident memory, the reader's as its judging children held it.
void probingApart(benchmark::State& state, const std::string& movie)
{
    auto frameThreads = readerFrameThreads(movie);
    if (!frameThreads) {
        state.SkipWithError("the clip's header could not be read");
        return;
    }
    std::vector<std::string> ffprobe { "run", "ffprobe", "-v", "error", "-threads",
        std::to_string(*frameThreads > 1 ? *frameThreads : MovieDecoderThreads) };
    if (*frameThreads == 1)
        ffprobe.insert(ffprobe.end(), { "-thread_type", "slice" });
    ffprobe.insert(ffprobe.end(),
        { "-select_streams", "v:0", "-read_intervals", "%+#1", "-show_frames", "-show_entries", "frame=pts", movie });

    ApartProcess judging, spawning;
    auto judged = judging.ask({ "judge", movie });
    if (!judged || !judged->ok) {
        state.SkipWithError(judged ? ("the reader judged it " + judged->said).c_str() : "no process to judge it in");
        return;
    }
    auto probed = spawning.ask(ffprobe);
    if (!probed || !probed->ok) {
        state.SkipWithError(probed ? ("ffprobe failed: " + probed->said).c_str() : "no process to run ffprobe in");
        return;
    }
    long readerPeakKiB = 0, ffprobePeakKiB = 0;
    std::string failure;
    sideBySide(
        state, 1, "ours_per_s", "ffprobe_per_s",
        [&] {
            auto answer = judging.ask({ "judge", movie });
            if (!answer || !answer->ok) {
                failure = answer ? "the reader judged it " + answer->said : "the judging process went away";
                return -1.0;
            }
            readerPeakKiB = answer->peakKiB;
            return answer->seconds;
        },
        [&] {
            auto answer = spawning.ask(ffprobe);
            if (!answer || !answer->ok) {
                failure = answer ? "ffprobe " + answer->said : "the process running ffprobe went away";
                return -1.0;
            }
            ffprobePeakKiB = std::max(ffprobePeakKiB, answer->peakKiB);
            return answer->seconds;
        },
        &failure);
    state.counters["frame_threads"] = *frameThreads;
    state.counters["reader_peak_MiB"] = double(readerPeakKiB) / 1024;
    state.counters["ffprobe_peak_MiB"] = double(ffprobePeakKiB) / 1024;
    state.counters["load_average_1min"] = loadAverage1Minute();
}

void probingAnOutsideClip(benchmark::State& state)
{
    probingApart(state, clip1080(2));
}

// The row name of a camera clip: what records it, without the words in brackets.
std::string cameraRowName(const CameraClip& clip)
{
    std::string name = clip.name.substr(0, clip.name.find(" ("));
    std::replace(name.begin(), name.end(), ' ', '_');
    return "MovieProbe/" + name + "_read_apart";
}

void probingACameraClip(benchmark::State& state, std::size_t index)
{
    const CameraClip& clip = cameraClips()[index];
    auto movie = (workDirectory() / ("camera-" + std::to_string(index) + ".mov")).string();
    bool skipped = false;
    if (auto why = makeCameraClip(clip, movie, &skipped)) {
        state.SkipWithError((skipped ? *why : "the clip could not be made: " + *why).c_str());
        return;
    }
    probingApart(state, movie);
}

}

BENCHMARK(probingAnOutsideClip)
    ->Name("MovieProbe/1080p_clip_read_apart")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(thumbnail1080p)
    ->Name("LibraryThumbnail/1080p_600px_png")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(listing1000Clips)
    ->Name("LibraryListing/1000_clips")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(decodingAtDoubleSpeed)
    ->Name("PlayerDecoding/1080p30_10s_at_2x")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == ApartFlag)
        return servingApart();
    for (std::size_t i = 0; i < cameraClips().size(); ++i)
        benchmark::RegisterBenchmark(cameraRowName(cameraClips()[i]).c_str(), probingACameraClip, i)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(workDirectory(), ec);
    return 0;
}
