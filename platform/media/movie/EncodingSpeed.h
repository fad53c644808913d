#pragma once
// EncodingSpeed: the one policy on what this machine records in real time.
// A take is refused before it starts when its format is out of reach, and a
// codec left to the app is one the policy holds; both ask the same question.
// A format is judged by the encoder's cost model on these processors
// (VideoTrackEncoder::realTimePlan, fitted to takes of the app) until this
// machine has a figure of its own for it.
//
// Two questions get two answers.  Whether a format is refused is a question
// of what the machine can do when it is quiet (its capacity): a load that
// may pass never refuses a take.  Which codec Auto takes is a question of
// what is left now: the capacity less the share other programs use of the
// processors this process may run on at that moment.
//
// Figures are measured while the app is idle, never as a take starts (a
// burst there would compete with the take for the processors): a few short
// bursts of synthetic frames (a gradient with moving shapes and
// sensor-like noise) go through the encoder set up as a take sets it up,
// each after the encoder's warm-up, and the best one becomes the figure.
// Other programs may use part of the processors meanwhile: a burst then gets
// what is left, so their share is counted back out of it and the figure
// kept is the quiet machine's.  A burst stops the moment a take wants the
// processors, and keeps nothing then.  Takes teach too: a whole take proves
// that the machine holds its rate (no figure refuses that rate afterwards),
// a quiet take that lost frames shows what it held.  Kept figures live in a file (the app's caches folder) under this
// machine's identity and the app's version, so another machine or another
// build measures afresh.  A figure that refuses a format is not final: the
// next idle measurement replaces it.
//
// Threading: any thread; one mutex guards the figures and the file.  Bursts
// run on the caller's thread without holding it.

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
#include <vector>

// The processors' time, those this process may run on and this process's
// own, at one moment.  Only the processors of its affinity count: programs
// busy on the others take nothing from it, and busy loops beside it on its
// own two leave it half of them however idle the rest of the machine is.
struct MachineLoadSample {
    std::uint64_t busyTicks = 0;
    std::uint64_t totalTicks = 0; // over this process's processors
    double ownSeconds = 0;
    static MachineLoadSample now();
    // The share (0 to 1) of this process's processors other programs used
    // between two samples.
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
    // A fake load in place of the processors' own (null brings them back).
    void setOthersShareForTesting(std::optional<double> share);

private:
    using Instant = std::chrono::steady_clock::time_point;
    std::mutex m_mutex;
    std::optional<double> m_fakeShare;
    std::deque<std::pair<Instant, MachineLoadSample>> m_samples; // oldest first
};

class EncodingSpeed {
public:
    struct Measurement {
        double framesPerSecond = 0;
        double othersShare = 0; // of this process's processors, while it ran
        bool interrupted = false; // stopped because the app stopped being idle
    };
    using Measurer = std::function<ErrorOr<Measurement>(const VideoOutputSettings&, const VideoSourceFormat&)>;
    struct Take {
        std::int64_t framesTaken = 0;
        std::int64_t framesDropped = 0;
        double othersShare = 0;
        double seconds = 0; // real time from first to last frame
    };

    // A format measured below this share of its frame rate is refused,
    // whatever the cost model says: it would lose more than a fifth of every
    // take, on the quietest machine.
    static constexpr double ClearlyOutOfReach = 0.8;
    // A figure at least this many times the rate records even where the cost
    // model says no.  A burst times the encoder alone; a take has the camera,
    // the preview, the sound and the disk beside it (HEVC 1080p60 lost a
    // tenth of its frames in the app where the recording ladder, without a
    // preview, kept them all), so only a figure with that much room says
    // more than the model.
    static constexpr double FigureOverrulesCostModel = 2;
    // Other programs using less of the machine than this leave it quiet.
    static constexpr double QuietShare = 0.1;
    // Beyond this share used by other programs an idle measurement waits:
    // what this process gets there changes from one moment to the next.
    static constexpr double MostOthersShareMeasured = 0.5;

    // Auto takes a heavier codec again only after it has held this long:
    // a load that comes and goes must not switch the screens back and forth.
    static constexpr double HeavierCodecAfterSeconds = 3;

    // The policy in one place: whether a take at `framesPerSecond` is
    // refused, given the figure measured (none yet), the highest rate whole
    // takes held, and whether the encoder's own cost allows the rate at all.
    static bool refuses(
        std::optional<double> measured, double framesPerSecond, bool encoderKeepsUp, double heldByTakes = 0);

    // What this process has of the machine: the processors it may run on
    // and the share of them other programs use.
    struct Room {
        int processors = 1;
        double othersShare = 0;
        static Room now();
    };

    static EncodingSpeed& shared();

    // Keeps figures in `path` under `appVersion` and this machine's identity;
    // an empty path keeps them in memory only.
    void useCacheFile(const std::string& path, const std::string& appVersion);
    // Whether a take of `settings` goes ahead on the processors this process
    // may use (see `refuses`).  Never measures.
    bool holdsInRealTime(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source);
    // The codec a take gets when the user leaves the choice to the app: the
    // first of `candidates` (the format's, best first) that holds the
    // settings' size and rate with what is left of the processors, else the
    // last (the lightest).  Without a `room` it is what is left now, and a
    // heavier codec than the last answer comes back only once it has held
    // for `HeavierCodecAfterSeconds`.
    VideoCodec preferredCodec(const std::vector<VideoCodec>& candidates, VideoOutputSettings settings,
        const std::optional<VideoSourceFormat>& source, std::optional<Room> room = std::nullopt);
    // What would hold instead of a refused `settings`: the other codecs of
    // `codecs` at the same rate, and the highest whole rate from
    // `lowestFramesPerSecond` up, below the refused one, at which its codec holds.
    struct WayOut {
        std::vector<VideoCodec> codecs;
        std::optional<int> framesPerSecond;
    };
    WayOut wayOut(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source,
        const std::vector<VideoCodec>& codecs, int lowestFramesPerSecond);
    // Whether an idle measurement of `settings` would tell something: no
    // figure yet, or one that refuses the format.
    bool wantsMeasurement(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source);
    enum class IdleMeasurement { NotNeeded, Kept, Busy, Interrupted, Failed };
    // Measures `settings` when wanted: `IdleBursts` bursts, the best one
    // kept; none while other programs use more than `MostOthersShareMeasured`
    // of the machine (Busy).  `stillIdle` is asked before each burst and
    // between frames; once it says no, the bursts stop and nothing is kept.
    IdleMeasurement measureWhenIdle(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source,
        const std::function<bool()>& stillIdle);
    static constexpr int IdleBursts = 3;
    // The kept figure, frames per second, if any.
    std::optional<double> knownFramesPerSecond(
        const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source);
    // What a finished live take of `settings` showed.
    void noteTake(
        const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source, const Take& take);

    // The bursts an idle measurement runs (tests put a fake in; null brings
    // the encoder back).
    void setMeasurerForTesting(Measurer measurer);
    // The cost model a format is judged by (null brings the encoder's back):
    // tests that record to look at the file, not at the policy, hold every
    // format, so that few processors do not refuse their takes.
    void setCostModelForTesting(std::function<bool(const VideoOutputSettings&)> keepsUp);
    // Forgets every figure in memory (the file stays).
    void resetForTesting();
    // Whether this build runs bursts of its own: one instrumented by a
    // sanitizer does not.
    static bool burstsInThisBuild();
    // One burst; `stillIdle`, when given, is asked between frames.
    static ErrorOr<Measurement> measure(const VideoOutputSettings& settings, const VideoSourceFormat& source,
        const std::function<bool()>& stillIdle = {});
    // This machine: its id, processor model and count.
    static std::string machineIdentity();

private:
    EncodingSpeed() = default;
    static std::string keyFor(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source);
    // Whether `settings` holds: on the quiet machine (the refusal) or with
    // `room` (Auto's choice).
    bool holds(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source,
        const std::optional<Room>& room = std::nullopt);
    void loadIfNeeded(); // with the mutex held
    void save(); // with the mutex held
    bool measures(); // whether this build may run bursts

    std::mutex m_mutex; // guards everything below
    std::string m_path;
    std::string m_identity;
    bool m_loaded = false;
    std::map<std::string, double> m_figures; // the quiet machine's
    std::map<std::string, double> m_heldByTakes; // the highest rate whole takes held
    // Auto's last answer to each question, and since when a heavier codec holds.
    struct AutoAnswer {
        VideoCodec codec;
        std::optional<std::chrono::nanoseconds> heavierHoldsSince;
    };
    std::map<std::string, AutoAnswer> m_autoAnswers;
    Measurer m_measurer;
    std::function<bool(const VideoOutputSettings&)> m_costModel;
};
