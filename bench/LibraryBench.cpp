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
//     finding its streams and decoding its first picture.
// Each iteration times both; the reported time is ours, and the counters give
// both rates and their ratio (ffmpeg's time / ours: above 1 is faster).
// Decoder threads match: one for the thumbnail (ours decodes on one), four
// for playing (the player's decoder uses four).

#include "app/library/RecordedClip.h"
#include "app/library/RecordedClipsList.h"
#include "app/library/ThumbnailProcessingOperation.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/internal/PlayerDecoder.h"
#include "platform/ui/Image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

template <typename Ours, typename Theirs>
void sideBySide(
    benchmark::State& state, double workPerRun, const char* ourRate, const char* theirRate, Ours ours, Theirs theirs)
{
    double oursTotal = 0, theirsTotal = 0;
    int runs = 0;
    for (auto _ : state) {
        double a = ours();
        double b = theirs();
        if (a < 0 || b < 0) {
            state.SkipWithError("a side failed");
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

// What judging an outside clip apart costs before the app first reads it:
// the movie reader's child forked for the file, its header read and its first
// picture decoded (ours; the reader program's own start falls in the first
// run, as in a library judged clip after clip), against the ffprobe program
// finding the same streams and decoding the same first picture on as many
// threads as the app's decoders use (theirs).
void probingAnOutsideClip(benchmark::State& state)
{
    auto movie = clip1080(2);
    sideBySide(
        state, 1, "ours_per_s", "ffprobe_per_s",
        [&] {
            int fd = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC);
            auto start = Clock::now();
            auto verdict = MovieReadingGate::shared().probe(fd);
            double seconds = secondsSince(start);
            ::close(fd);
            return verdict.sound ? seconds : -1;
        },
        [&] {
            auto start = Clock::now();
            bool ok = runProgram({ "ffprobe", "-v", "error", "-threads", "4", "-select_streams", "v:0",
                "-read_intervals", "%+#1", "-show_frames", "-show_entries", "frame=pts", movie });
            return ok ? secondsSince(start) : -1;
        });
    state.counters["load_average_1min"] = [] {
        double load[3] = {};
        return getloadavg(load, 3) == 3 ? load[0] : -1.0;
    }();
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(workDirectory(), ec);
    return 0;
}
