// A clip from a phone or camera as a user meets it in the real app: the
// release binary started offscreen in a fresh home holding that one clip,
// the library opened, the clip's details read, the clip played to its end,
// then quit — with eight busy loops on the machine's processors beside it.
// Each row is one camera clip, three runs.  Counters:
//   - `peak_MiB`: the app's peak resident memory (VmHWM) once played;
//   - `quit_s`: from the quit command to the process's end (the time
//     reported for the row);
//   - `sound_runs`: runs whose details read one second and which played
//     to their end with no alert (anything else — "Damaged", "Not checked", "Too
//     large" — is a failed run, and the row says what it read);
//   - `ffmpeg_peak_MiB`, `ffmpeg_s`: the peer, the ffmpeg program decoding
//     the same clip's pictures and sound on as many threads, its peak taken
//     by wait4;
//   - `load_average_1min`.
#include "bench/BenchSupport.h"
#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/CameraClips.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
    std::string read; // the details' duration and the alert, when not as a sound clip's
    long peakMiB = -1;
    double quitSeconds = -1;
};

Run showAndPlay(const std::string& clip)
{
    Run run;
    TemporaryFolder home("bench-clip");
    fs::create_directories(home.path / "Documents");
    fs::copy_file(clip, home.path / "Documents" / "2026-12-17-09-00-00.mov");
    AppProcess app(home.path.string());
    if (!app.waitUntilReady() || !openClipLibrary(app)) {
        run.read = "the library did not open";
        return run;
    }
    auto duration = waitForAnswer(
        app, "describe-id library.duration", [](AnswerFields& f) { return !f["text"].empty(); }, 90)["text"];
    app.command("tap-id library.play");
    app.command("wait-id player.picture 30");
    // The play button is selected (paused) again once the clip has played to its end.
    auto ended = waitForAnswer(
        app, "describe-id player.play", [](AnswerFields& f) { return f["enabled"] == "1" && f["selected"] == "1"; },
        90)["selected"];
    auto alert = app.command("alert");
    if (duration != "00:00:01" || ended != "1" || alert != "ok none")
        run.read = "details \"" + duration + "\", " + (ended != "1" ? "never played to its end, " : "") + alert;
    run.peakMiB = peakResidentMiB(app.pid());
    auto asked = Clock::now();
    if (app.send("quit") && app.waitForExit(60) == 0)
        run.quitSeconds = secondsSince(asked);
    return run;
}

// The ffmpeg program decoding the clip to nothing; its peak in MiB, -1 on failure.
long ffmpegDecoding(const std::string& clip, double& seconds)
{
    std::vector<std::string> words { "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-threads", "4", "-i", clip, "-f",
        "null", "-" };
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    seconds = secondsSince(start);
    return usage.ru_maxrss / 1024;
}

void clipInTheApp(benchmark::State& state, const CameraClip& clip)
{
    auto path = (fs::temp_directory_path() / ("bench-camera-clip-" + std::to_string(::getpid()) + ".mov")).string();
    bool skipped = false;
    if (auto failed = makeCameraClip(clip, path, &skipped)) {
        state.SkipWithError(failed->c_str());
        return;
    }
    std::vector<double> peaks, quits, theirPeaks, theirSeconds;
    int sound = 0;
    std::string lastRead;
    for (auto _ : state) {
        Run run;
        {
            BusyProcessors busy(0);
            busy.start(8);
            run = showAndPlay(path);
        }
        if (run.read.empty())
            ++sound;
        else
            lastRead = run.read;
        if (run.peakMiB > 0)
            peaks.push_back(double(run.peakMiB));
        if (run.quitSeconds >= 0)
            quits.push_back(run.quitSeconds);
        state.SetIterationTime(run.quitSeconds >= 0 ? run.quitSeconds : 60);
        double seconds = 0;
        if (long peak = ffmpegDecoding(path, seconds); peak > 0) {
            theirPeaks.push_back(double(peak));
            theirSeconds.push_back(seconds);
        }
    }
    fs::remove(path);
    state.counters["peak_MiB"] = peaks.empty() ? -1 : *std::max_element(peaks.begin(), peaks.end());
    state.counters["quit_s"] = quits.empty() ? -1 : *std::max_element(quits.begin(), quits.end());
    state.counters["sound_runs"] = sound;
    state.counters["ffmpeg_peak_MiB"] = BenchSupport::median(theirPeaks);
    state.counters["ffmpeg_s"] = BenchSupport::median(theirSeconds);
    double load[3] = {};
    state.counters["load_average_1min"] = getloadavg(load, 3) == 3 ? load[0] : -1;
    if (!lastRead.empty())
        state.SetLabel("not sound: " + lastRead);
}

// Beside the camera clips the tests judge, 8K HEVC at 10 bits as
// mirrorless cameras record it, 4:2:0 and 4:2:2: the largest pictures a
// clip may have.
std::vector<CameraClip> benchedClips()
{
    struct Sampling {
        const char* name;
        const char* format;
    };
    std::vector<CameraClip> clips = cameraClips();
    for (auto sampling : { Sampling { "420", "yuv420p10le" }, Sampling { "422", "yuv422p10le" } }) {
        clips.push_back({ std::string("4320p30 HEVC Main 10 ") + sampling.name + " (a mirrorless camera's)", 7680, 4320,
            30, "libx265",
            { "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", sampling.format, "-x265-params", "log-level=none",
                "-tag:v", "hvc1" } });
    }
    return clips;
}

// One row per clip, named by what records it.
const int registered = [] {
    for (const auto& clip : benchedClips()) {
        std::string name = clip.name.substr(0, clip.name.find(" ("));
        for (auto& c : name)
            if (c == ' ')
                c = '_';
        benchmark::RegisterBenchmark(("ClipInTheApp/" + name + "_shown_played_quit").c_str(),
            [clip](benchmark::State& state) { clipInTheApp(state, clip); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
