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
// The `PlayerPace` rows play a longer large clip (10 s of 4K60 HEVC Main 10,
// 5 s of 8K HEVC) with no busy loops, twice each, and after each play
// ffmpeg decodes it on every processor: all of it, its first picture alone
// and its first second alone.  Counters: `app_fps` (pictures shown a second from
// the picture one second in to the play's end), `ffmpeg_fps` (decoded a
// second past as many pictures), `ratio` (the app's over the lesser of
// ffmpeg's and the clip's own rate, the median of each run's pair: 1 is real
// time where ffmpeg keeps it), `first_picture_s` (from the tap on play to
// the first picture shown, the most of the runs) beside
// `ffmpeg_first_picture_s` (ffmpeg decoding the first picture alone, its
// start included), `dropped` (pictures skipped to keep time), `behind_s`
// (the play's wall time past the clip's own after its first picture, its
// first second's ramp included), `peak_MiB`.
#include "bench/BenchSupport.h"
#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/CameraClips.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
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
    double playSeconds = -1; // from the tap on play to its end
    double firstPictureSeconds = -1; // from the tap on play to the first picture shown
    double steadySeconds = -1; // from the tap on play to the picture `steadyFrom` (or the first after it)
    long shownWhenSteady = -1;
    long shown = -1, dropped = -1; // the player's pictures, as its automation state counts them
    long peakMiB = -1;
    double quitSeconds = -1;
};

long counted(const std::string& word)
{
    return word.empty() || word == "-" ? -1 : std::stol(word);
}

// The clip alone in a fresh home's documents: the library opened, its
// details read once judged (played only then, so the pace is the player's and
// not the judge's), played from a tap on play to its end, then quit.
Run showAndPlay(const std::string& clip, int seconds, long steadyFrom = 0)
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
        app, "describe-id library.duration", [](AnswerFields& f) { return !f["text"].empty(); }, 120)["text"];
    app.command("tap-id library.play");
    auto start = Clock::now();
    // The first picture shown, looked for until it is; then the play's end:
    // the play button is selected while the clip plays and let go at its end.
    auto shownFirst = waitForAnswer(app, "state", [](AnswerFields& f) { return counted(f["playerShown"]) > 0; }, 60);
    if (counted(shownFirst["playerShown"]) > 0)
        run.firstPictureSeconds = secondsSince(start);
    if (steadyFrom > 0) {
        auto steady = waitForAnswer(
            app, "state", [&](AnswerFields& f) { return counted(f["playerShown"]) >= steadyFrom; }, 60);
        run.shownWhenSteady = counted(steady["playerShown"]);
        if (run.shownWhenSteady >= steadyFrom)
            run.steadySeconds = secondsSince(start);
    }
    auto playing = waitForAnswer(
        app, "describe-id player.play", [](AnswerFields& f) { return f["selected"] == "1"; }, 60)["selected"];
    bool ended = playing == "1"
        && waitForAnswer(
               app, "describe-id player.play", [](AnswerFields& f) { return f["selected"] == "0"; }, 300)["selected"]
            == "0";
    auto played = secondsSince(start);
    auto counts = answerFields(app.command("state"));
    auto alert = app.command("alert");
    char expected[16];
    std::snprintf(expected, sizeof expected, "00:00:%02d", seconds);
    if (duration != expected || !ended || alert != "ok none")
        run.read = "details \"" + duration + "\", " + (ended ? "" : "never played to its end, ") + alert;
    else {
        run.playSeconds = played;
        run.shown = counted(counts["playerShown"]);
        run.dropped = counted(counts["playerDropped"]);
    }
    run.peakMiB = peakResidentMiB(app.pid());
    auto asked = Clock::now();
    if (app.send("quit") && app.waitForExit(60) == 0)
        run.quitSeconds = secondsSince(asked);
    return run;
}

// The ffmpeg program decoding the clip to nothing on `threads`; its peak in MiB, -1 on failure.
long ffmpegDecoding(const std::string& clip, double& seconds, unsigned threads = 4, int pictures = 0)
{
    std::vector<std::string> words { "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-threads", std::to_string(threads),
        "-i", clip };
    if (pictures > 0)
        words.insert(words.end(), { "-frames:v", std::to_string(pictures) });
    words.insert(words.end(), { "-f", "null", "-" });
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
            run = showAndPlay(path, clip.seconds);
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

void playerPace(benchmark::State& state, const CameraClip& clip)
{
    auto path = (fs::temp_directory_path() / ("bench-pace-clip-" + std::to_string(::getpid()) + ".mov")).string();
    if (auto failed = makeCameraClip(clip, path)) {
        state.SkipWithError(failed->c_str());
        return;
    }
    const double pictures = double(clip.rate) * clip.seconds;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<double> ours, theirs, ratios, behind, peaks, dropped, firsts, theirFirsts;
    std::string lastRead;
    // The pace is taken from the picture a second in, for both: until then a
    // long group of pictures ramps up (its first picture, then each that
    // waits on the ones before), and ffmpeg's own first second is as slow.
    const long steadyFrom = clip.rate;
    for (auto _ : state) {
        auto pace = showAndPlay(path, clip.seconds, steadyFrom);
        double seconds = 0, firstSeconds = 0, steadySeconds = 0;
        long theirPeak = ffmpegDecoding(path, seconds, processors);
        long theirFirst = ffmpegDecoding(path, firstSeconds, processors, 1);
        long theirSteady = ffmpegDecoding(path, steadySeconds, processors, int(steadyFrom));
        state.SetIterationTime(pace.playSeconds > 0 ? pace.playSeconds : 60);
        if (!pace.read.empty() || pace.shown < 1 || pace.firstPictureSeconds < 0 || pace.steadySeconds < 0) {
            lastRead = pace.read.empty() ? "no picture shown" : pace.read;
            continue;
        }
        double fps = double(pace.shown - pace.shownWhenSteady) / std::max(1e-3, pace.playSeconds - pace.steadySeconds);
        ours.push_back(fps);
        firsts.push_back(pace.firstPictureSeconds);
        behind.push_back(pace.playSeconds - pace.firstPictureSeconds - clip.seconds);
        dropped.push_back(double(pace.dropped));
        if (pace.peakMiB > 0)
            peaks.push_back(double(pace.peakMiB));
        if (theirPeak > 0 && theirFirst > 0 && theirSteady > 0 && seconds > steadySeconds) {
            double theirPace = (pictures - double(steadyFrom)) / (seconds - steadySeconds);
            theirs.push_back(theirPace);
            theirFirsts.push_back(firstSeconds);
            // Nothing plays faster than its own rate: where ffmpeg keeps real time, so must the player.
            ratios.push_back(fps / std::min(theirPace, double(clip.rate)));
        }
    }
    fs::remove(path);
    state.counters["app_fps"] = BenchSupport::median(ours);
    state.counters["ffmpeg_fps"] = BenchSupport::median(theirs);
    state.counters["ratio"] = BenchSupport::median(ratios);
    state.counters["first_picture_s"] = firsts.empty() ? -1 : *std::max_element(firsts.begin(), firsts.end());
    state.counters["ffmpeg_first_picture_s"] = BenchSupport::median(theirFirsts);
    state.counters["dropped"] = dropped.empty() ? -1 : *std::max_element(dropped.begin(), dropped.end());
    state.counters["behind_s"] = behind.empty() ? -1 : *std::max_element(behind.begin(), behind.end());
    state.counters["peak_MiB"] = peaks.empty() ? -1 : *std::max_element(peaks.begin(), peaks.end());
    state.counters["ffmpeg_threads"] = processors;
    double load[3] = {};
    state.counters["load_average_1min"] = getloadavg(load, 3) == 3 ? load[0] : -1;
    if (!lastRead.empty())
        state.SetLabel("not played: " + lastRead);
}

// Long enough to show whether the player keeps up with the largest pictures.
std::vector<CameraClip> pacedClips()
{
    CameraClip phone = cameraClips()[0];
    phone.name = "2160p60_HEVC_Main_10_10s";
    phone.seconds = 10;
    CameraClip eightK = cameraClips()[1];
    eightK.name = "4320p30_HEVC_5s";
    eightK.seconds = 5;
    return { phone, eightK };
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
    for (const auto& clip : pacedClips())
        benchmark::RegisterBenchmark(
            ("PlayerPace/" + clip.name).c_str(), [clip](benchmark::State& state) { playerPace(state, clip); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
