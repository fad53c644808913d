// The recording ladder as a user meets it: the real binary, offscreen at
// 1280x720 with its preview drawn, the simulated back camera (live scene when
// SKELLIPER_SIMULATED_SCENE=live, as scripts/run-benchmarks sets it), one home
// kept across the rungs as a user's is.  Each rung stores a size, a rate and a
// codec (Auto, H.264, HEVC, and ProRes where a format carries it) as the
// current settings, launches, lets the preview run ten seconds (long enough
// for the idle measurement), presses record for RecordSeconds, and reads the
// take back: the codec ffprobe finds (1 H.264, 2 HEVC, 3 ProRes), its frames
// and the frames the app counted as dropped, as `kept_percent`; or
// `refused = 1` when the app refused the take before it started.  The load
// average is reported beside every rung.
//
// The busy rows take the default settings (1080p30, Auto) beside other work:
// two busy loops on the app's two processors (the first two of this
// program's; run it under `taskset -c 6,7` to choose them), with the frame
// whole and with a CinemaScope crop, and one busy loop beside it on each of
// this program's processors.  They report the codec the header names
// (`header_codec`) beside the one ffprobe finds.  The busy loops end with the row.
#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/BusyProcessors.h"
#include "tests/e2e/MovieProbe.h"
#include "tests/support/SqliteShell.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int RecordSeconds = 5;

const fs::path& home()
{
    static const fs::path made = [] {
        char pattern[] = "/tmp/skelliper-bench-app-XXXXXX";
        fs::path path = mkdtemp(pattern);
        // The first launch stores the settings the rungs change.
        AppProcess first(path.string(), { "--size", "1280x720" });
        first.command("wait-preview 60");
        first.command("quit");
        first.waitForExit(30);
        return path;
    }();
    return made;
}

// CinemaScope, as the settings' aspect ratio identifies it; 0 keeps the frame whole.
constexpr int CinemaScope = 4;

bool store(int width, int height, int rate, int codec, int aspectRatio = 0)
{
    const fs::path database = home() / "Application Support" / "skelliper.realm";
    const std::string current = "(SELECT resolution FROM RealmUserSettings WHERE identifier = "
                                "'QVMSettingsCurrentSettingsRealmIdentifier')";
    sqliteShell(database,
        "UPDATE RealmNativeResolution SET width = " + std::to_string(width) + ", height = " + std::to_string(height)
            + ", identifier = '" + std::to_string(width) + "x" + std::to_string(height) + "' WHERE _id = " + current
            + "; UPDATE RealmUserSettings SET frameRate = " + std::to_string(rate) + ", videoCodecType = "
            + std::to_string(codec) + ", aspectRatio = NULL, aspectRatioIdentifier = " + std::to_string(aspectRatio)
            + " WHERE identifier = 'QVMSettingsCurrentSettingsRealmIdentifier'");
    return sqliteShell(database, "SELECT width, height FROM RealmNativeResolution WHERE _id = " + current)
        == std::to_string(width) + "|" + std::to_string(height);
}

int stateNumber(const std::string& state, const std::string& key)
{
    auto at = state.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::atoi(state.c_str() + at + key.size() + 2);
}

double loadAverage()
{
    double load[1] = { -1 };
    getloadavg(load, 1);
    return load[0];
}

int codecNumber(const std::string& name)
{
    return name == "h264" || name == "H264"    ? 1
        : name == "hevc" || name == "HEVC"     ? 2
        : name == "prores" || name == "ProRes" ? 3
                                               : 0;
}

struct Rung {
    int width, height, rate, codec;
    int aspectRatio = 0;
    // Busy loops beside the app: how many (-1: one per processor), on how
    // many of this program's processors (0: all); none for a quiet rung.
    int busyLoops = 0, busyProcessors = 0;
};

void recordInTheApp(benchmark::State& state, Rung rung)
{
    const int width = rung.width, height = rung.height, rate = rung.rate, codec = rung.codec;
    for (auto _ : state) {
        state.SetIterationTime(RecordSeconds);
        std::optional<BusyProcessors> busy;
        if (rung.busyLoops != 0) {
            busy.emplace(rung.busyProcessors);
            if (!busy->enough()) {
                state.SkipWithError("too few processors");
                break;
            }
            busy->start(rung.busyLoops < 0 ? busy->processors() : rung.busyLoops);
        }
        if (!store(width, height, rate, codec, rung.aspectRatio)) {
            state.SkipWithError("the size could not be stored");
            break;
        }
        const fs::path documents = home() / "Documents";
        fs::remove_all(documents);
        AppProcess app(home().string(), { "--size", "1280x720" });
        if (app.command("wait-preview 60") != "ok" || app.command("wait 10") != "ok") {
            state.SkipWithError("no preview");
            break;
        }
        state.counters["load_average"] = loadAverage();
        if (busy) {
            // What the header names for Auto, "Auto (H264)", as the take starts.
            const std::string header = answerText(app.command("describe-id header.settings"));
            const auto open = header.find("Auto (");
            state.counters["header_codec"] = open == std::string::npos
                ? 0
                : codecNumber(header.substr(open + 6, header.find(')', open) - open - 6));
        }
        app.command("tap record");
        if (app.command("wait-recording 1 10") != "ok") {
            state.counters["refused"] = 1;
            app.command("quit");
            app.waitForExit(30);
            continue;
        }
        app.command("wait " + std::to_string(RecordSeconds));
        app.command("tap record");
        app.command("wait-recording 0 30");
        const int dropped = stateNumber(" " + app.command("state"), "dropped");
        app.command("quit");
        app.waitForExit(30);
        state.counters["refused"] = 0;
        fs::path movie;
        if (fs::exists(documents))
            for (auto& entry : fs::directory_iterator(documents))
                if (entry.path().extension() == ".mov")
                    movie = entry.path();
        if (movie.empty()) {
            state.SkipWithError("nothing was recorded");
            break;
        }
        const auto video = probeVideo(movie);
        const std::string name = video.is_null() ? "" : video.value("codec_name", "");
        const int frames = video.is_null() ? 0 : std::atoi(video.value("nb_read_frames", "0").c_str());
        state.counters["codec"] = codecNumber(name);
        state.counters["frames"] = frames;
        state.counters["dropped_frames"] = dropped;
        if (frames > 0 && dropped >= 0)
            state.counters["kept_percent"] = 100.0 * frames / (frames + dropped);
    }
}

void registerLadder()
{
    struct Size {
        const char* name;
        int width, height;
        std::vector<int> rates;
    };
    const Size sizes[] = { { "720p", 1280, 720, { 30, 60, 120, 240 } }, { "1080p", 1920, 1080, { 30, 60, 120, 240 } },
        { "1440p", 1920, 1440, { 30 } }, { "2160p", 3840, 2160, { 30, 60 } } };
    const std::pair<const char*, int> codecs[] = { { "Auto", 0 }, { "H264", 1 }, { "HEVC", 2 }, { "ProRes", 3 } };
    for (const auto& size : sizes)
        for (int rate : size.rates)
            for (const auto& [name, codec] : codecs) {
                // ProRes comes only from the 10-bit 4:2:2 formats, at 30 a second.
                if (codec == 3 && (rate != 30 || size.height == 720 || size.height == 1440))
                    continue;
                std::string label
                    = std::string("app_record/") + name + "_" + size.name + std::to_string(rate) + "_preview_drawn";
                const Rung rung { size.width, size.height, rate, codec };
                benchmark::RegisterBenchmark(
                    label.c_str(), [=](benchmark::State& state) { recordInTheApp(state, rung); })
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond)
                    ->Iterations(1);
            }
    // The default settings beside other work.
    const std::pair<const char*, Rung> busy[] = {
        { "app_record/busy/Auto_1080p30_two_loops_on_its_two_processors", { 1920, 1080, 30, 0, 0, 2, 2 } },
        { "app_record/busy/Auto_1080p30_CinemaScope_two_loops_on_its_two_processors",
            { 1920, 1080, 30, 0, CinemaScope, 2, 2 } },
        { "app_record/busy/Auto_1080p30_a_loop_per_processor", { 1920, 1080, 30, 0, 0, -1, 0 } },
    };
    for (const auto& [label, rung] : busy)
        benchmark::RegisterBenchmark(label, [rung](benchmark::State& state) { recordInTheApp(state, rung); })
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
}

}

int main(int argc, char** argv)
{
    registerLadder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(home(), ec);
    return 0;
}
