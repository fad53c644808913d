// Launch to the first live picture on the screen, as a whole process: the
// real binary started offscreen with a home of its own (fork and exec are
// inside the time), timed until its automation channel reports that the
// preview has shown a frame.  The aim is under half a second.  A first launch
// also creates the database and the default settings, a later one opens them.
//
// Each repetition is one launch; first and later launches run interleaved in
// random order, so a burst of other work on the machine falls on both, and
// the medians are printed with the load average.  Beside the total, each
// launch reports when the app's run loop first answered (dynamic linking,
// assembling the app, loading the recorder screen: everything before the
// loop turns) as `loop_ms`.
#include "bench/BenchSupport.h"
#include "tests/e2e/AppProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

std::filesystem::path makeHome()
{
    char pattern[] = "/tmp/skelliper-bench-XXXXXX";
    return mkdtemp(pattern);
}

struct Launch {
    double loop = -1; // seconds from exec until the run loop answered
    double picture = -1; // seconds from exec until the first picture
};

Launch launchToFirstPicture(const std::filesystem::path& home)
{
    Launch launch;
    auto start = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    AppProcess app(home);
    // An empty line is answered as soon as the run loop reads its input.
    if (app.command("", 60) != "ok")
        return launch;
    launch.loop = since();
    if (app.command("wait-preview 60") != "ok")
        return launch;
    launch.picture = since();
    app.command("quit");
    app.waitForExit(30);
    return launch;
}

void record(benchmark::State& state, const Launch& launch)
{
    state.SetIterationTime(launch.picture);
    state.counters["loop_ms"] = launch.loop * 1000;
}

void BM_FirstLaunchToFirstPicture(benchmark::State& state)
{
    for (auto _ : state) {
        auto home = makeHome();
        auto launch = launchToFirstPicture(home);
        std::filesystem::remove_all(home);
        if (launch.picture < 0) {
            state.SkipWithError("no picture");
            break;
        }
        record(state, launch);
    }
}

// The home a later launch opens: made by one launch of its own, once.
const std::filesystem::path& preparedHome()
{
    static const std::filesystem::path home = [] {
        auto made = makeHome();
        launchToFirstPicture(made);
        return made;
    }();
    return home;
}

void BM_LaterLaunchToFirstPicture(benchmark::State& state)
{
    const auto& home = preparedHome();
    for (auto _ : state) {
        auto launch = launchToFirstPicture(home);
        if (launch.picture < 0) {
            state.SkipWithError("no picture");
            break;
        }
        record(state, launch);
    }
}

// The console as usual, then each launch's median over its repetitions.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred)
                continue;
            auto& times = m_times[run.run_name.function_name];
            times.picture.push_back(run.GetAdjustedRealTime());
            if (auto loop = run.counters.find("loop_ms"); loop != run.counters.end())
                times.loop.push_back(loop->second.value);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nexec to first picture, medians (goal: under 500 ms); load average %s at the end\n",
            BenchSupport::loadAverage().c_str());
        for (auto& [name, times] : m_times)
            std::printf("  %-32s %7.1f ms  (run loop up at %.1f ms; %zu launches)\n", name.c_str(),
                BenchSupport::median(times.picture), BenchSupport::median(times.loop), times.picture.size());
    }

private:
    struct Times {
        std::vector<double> picture, loop;
    };
    std::map<std::string, Times> m_times;
};

} // namespace

BENCHMARK(BM_FirstLaunchToFirstPicture)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterLaunchToFirstPicture)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Unless told otherwise: eleven launches of each kind, in random order.
    BenchSupport::Arguments arguments(argc, argv, 11);
    benchmark::Initialize(&arguments.count(), arguments.values());
    if (benchmark::ReportUnrecognizedArguments(arguments.count(), arguments.values()))
        return 1;
    benchmark::AddCustomContext("load_average_at_start", BenchSupport::loadAverage());
    preparedHome();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(preparedHome());
    return 0;
}
