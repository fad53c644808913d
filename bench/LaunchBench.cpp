// Launch to the first live picture on the screen, as a whole process: the
// real binary started offscreen with a home of its own, timed until its
// automation channel reports that the preview has shown a frame.  The aim is
// under half a second; a first launch also creates the database and the
// default settings, a later one opens them.
#include "tests/e2e/AppProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

std::filesystem::path makeHome()
{
    char pattern[] = "/tmp/skelliper-bench-XXXXXX";
    return mkdtemp(pattern);
}

double launchToFirstPicture(const std::filesystem::path& home)
{
    auto start = std::chrono::steady_clock::now();
    AppProcess app(home);
    if (app.command("wait-preview 60") != "ok")
        return -1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    app.command("quit");
    app.waitForExit(30);
    return seconds;
}

void BM_FirstLaunchToFirstPicture(benchmark::State& state)
{
    for (auto _ : state) {
        auto home = makeHome();
        double seconds = launchToFirstPicture(home);
        std::filesystem::remove_all(home);
        if (seconds < 0) {
            state.SkipWithError("no picture");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_LaterLaunchToFirstPicture(benchmark::State& state)
{
    auto home = makeHome();
    launchToFirstPicture(home);
    for (auto _ : state) {
        double seconds = launchToFirstPicture(home);
        if (seconds < 0) {
            state.SkipWithError("no picture");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_FirstLaunchToFirstPicture)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterLaunchToFirstPicture)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
