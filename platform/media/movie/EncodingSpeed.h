#pragma once
// EncodingSpeed: how fast this machine's video encoders go, measured rather
// than assumed, so that a take is refused before it starts only when the
// machine cannot hold its format even when nothing else runs.
//
// The first time a live source of one codec, frame size, source format and
// encoder set-up is to be recorded on some number of processors, a short
// burst of synthetic frames (a gradient with moving shapes and sensor-like
// noise) goes through the encoder set up as a take sets it up, and the frames
// per second it managed become the figure.  Other programs keeping the
// processors busy meanwhile make a burst say little about the machine: such
// a figure is neither kept nor used to refuse.  Kept figures live in a file (the
// app's caches folder) under this machine's identity and the app's version,
// so another machine or another build measures afresh.  A take on a quiet
// machine that dropped frames proves its figure wrong: the rate the take
// held replaces it.
//
// Threading: any thread; one mutex guards the figures and the file.  A
// burst runs on the caller's thread without holding it.

#include "platform/foundation/Error.h"
#include "platform/media/movie/OutputSettings.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// The processors' time, the machine's and this process's, at one moment.
struct MachineLoadSample {
    std::uint64_t busyTicks = 0;
    std::uint64_t totalTicks = 0; // over all processors
    double ownSeconds = 0;
    static MachineLoadSample now();
    // The share of the machine (0 to 1) other programs used between two samples.
    static double othersShare(const MachineLoadSample& from, const MachineLoadSample& to);
};

// What other programs have used of the machine lately.  Whoever sees time
// pass (the camera's frames) calls `note`, which
// keeps a sample at most every few frames; a take's encoder reads the share
// since the oldest recent sample, so it knows at once whether it will share
// the processors.
//
// Threading: any thread; one mutex.
class MachineLoad {
public:
    static MachineLoad& shared();
    void note();
    // The share (0 to 1) other programs used over the last seconds; 0 when
    // no sample is recent enough to tell.
    double othersShareLately();

private:
    using Instant = std::chrono::steady_clock::time_point;
    std::mutex m_mutex;
    std::deque<std::pair<Instant, MachineLoadSample>> m_samples; // oldest first
};

class EncodingSpeed {
public:
    struct Measurement {
        double framesPerSecond = 0;
        double othersShare = 0; // of the machine, while it ran
    };
    using Measurer = std::function<ErrorOr<Measurement>(const VideoOutputSettings&, const VideoSourceFormat&)>;
    struct Take {
        std::int64_t framesTaken = 0;
        std::int64_t framesDropped = 0;
        double othersShare = 0;
        double seconds = 0; // real time from first to last frame
    };

    // A take needs this much more than its frame rate: sound, muxing and the
    // disk share the processors with the picture.
    static constexpr double Headroom = 1.1;
    // Other programs using less of the machine than this leave it quiet.
    static constexpr double QuietShare = 0.1;

    static EncodingSpeed& shared();

    // Keeps figures in `path` under `appVersion` and this machine's identity;
    // an empty path keeps them in memory only.
    void useCacheFile(const std::string& path, const std::string& appVersion);
    // Whether a live source of `settings` can be encoded as fast as it comes
    // on the processors this process may use; measures on first use.
    bool holdsInRealTime(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source);
    // The kept figure, frames per second, if any.
    std::optional<double> knownFramesPerSecond(
        const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source);
    // What a finished live take of `settings` showed.
    void noteTake(
        const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source, const Take& take);

    // The burst a first use runs (tests put a fake in; null brings it back).
    void setMeasurerForTesting(Measurer measurer);
    // Forgets every figure in memory (the file stays).
    void resetForTesting();
    static ErrorOr<Measurement> measure(const VideoOutputSettings& settings, const VideoSourceFormat& source);
    // This machine: its id, processor model and count.
    static std::string machineIdentity();

private:
    EncodingSpeed() = default;
    static std::string keyFor(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source);
    void loadIfNeeded(); // with the mutex held
    void save(); // with the mutex held

    std::mutex m_mutex; // guards everything below
    std::string m_path;
    std::string m_identity;
    bool m_loaded = false;
    std::map<std::string, double> m_figures;
    Measurer m_measurer;
};
