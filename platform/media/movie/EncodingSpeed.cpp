#include "platform/media/movie/EncodingSpeed.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/VideoTrackEncoder.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A build instrumented by a sanitizer encodes several times slower than the
// one people run: its own figures would refuse formats the machine holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool InstrumentedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool InstrumentedBuild = true;
#else
constexpr bool InstrumentedBuild = false;
#endif
#else
constexpr bool InstrumentedBuild = false;
#endif

// Distinct pictures the burst cycles through: each differs from the one
// before by its noise and its moving shapes, as a camera's frames do.
constexpr int BurstPictures = 4;
// The burst times at least this many frames over at least this long, and
// gives up at the longest; a small picture is done in milliseconds.
constexpr int LeastTimedFrames = 12;
constexpr int MostTimedFrames = 120;
constexpr double LeastBurstSeconds = 0.25;
constexpr double LongestBurstSeconds = 1.5;
// Takes shorter than this say too little about a format.
constexpr std::int64_t LeastFramesOfATake = 30;
constexpr double LeastSecondsOfATake = 1;
constexpr const char* MachineKey = "machine";
constexpr const char* FiguresKey = "framesPerSecond";
constexpr const char* HeldKey = "heldByTakes";

using SteadyClock = std::chrono::steady_clock;

std::string firstLine(const std::string& path, const std::string& prefix = {})
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

// A picture like a camera's: a gradient, a bright block that moves from
// picture to picture, and noise on every sample.
std::shared_ptr<PixelBuffer> burstPicture(const VideoSourceFormat& source, int width, int height, int index)
{
    auto pixels = PixelBuffer::create(source.pixelFormat, width, height);
    if (!pixels)
        return nullptr;
    auto info = PixelFormatInfo::of(source.pixelFormat);
    std::uint32_t seed = 0x9e3779b9u * std::uint32_t(index + 1);
    for (int p = 0; p < pixels->planeCount(); ++p) {
        const int samplesPerUnit = !info.isYUV ? 4 : (p == 0 ? 1 : 2);
        const int samples = pixels->planeWidth(p) * samplesPerUnit;
        const int rows = pixels->planeHeight(p);
        const int block = pixels->planeWidth(p) / 8;
        const int blockStart = (index * block / 2) % std::max(1, pixels->planeWidth(p) - block);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < samples; ++x) {
                seed = seed * 1664525u + 1013904223u;
                int noise = int(seed >> 29) - 4;
                int unit = x / samplesPerUnit;
                int value = p == 0 && info.isYUV ? 48 + 128 * (unit + y) / (pixels->planeWidth(p) + rows)
                                                 : 128 + 16 * unit / std::max(1, pixels->planeWidth(p));
                if (unit >= blockStart && unit < blockStart + block && y > rows / 3 && y < rows / 2)
                    value += 40;
                value = std::clamp(value + noise, 16, 235);
                if (info.bytesPerSample == 2)
                    pixels->row<std::uint16_t>(p, y)[x] = std::uint16_t(value << 8);
                else
                    pixels->row<std::uint8_t>(p, y)[x] = std::uint8_t(value);
            }
        }
    }
    pixels->setColorPrimaries(
        source.primaries == ColorPrimaries::Unspecified ? ColorPrimaries::BT709 : source.primaries);
    return pixels;
}

double steadySeconds(SteadyClock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

}

MachineLoadSample MachineLoadSample::now()
{
    MachineLoadSample sample;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool affinity = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    std::ifstream in("/proc/stat");
    for (std::string text; std::getline(in, text);) {
        // One line per processor ("cpu3 ..."); the whole machine's ("cpu ...") is not ours.
        if (text.rfind("cpu", 0) != 0 || text.size() < 4 || !std::isdigit(static_cast<unsigned char>(text[3])))
            continue;
        std::istringstream line(text);
        std::string label;
        line >> label;
        const int cpu = std::atoi(label.c_str() + 3);
        if (affinity && (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)))
            continue;
        std::uint64_t value = 0;
        // user nice system idle iowait irq softirq steal
        for (int field = 0; field < 8 && line >> value; ++field) {
            sample.totalTicks += value;
            if (field != 3 && field != 4)
                sample.busyTicks += value;
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    sample.ownSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return sample;
}

double MachineLoadSample::othersShare(const MachineLoadSample& from, const MachineLoadSample& to)
{
    if (to.totalTicks <= from.totalTicks)
        return 0;
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    const double total = double(to.totalTicks - from.totalTicks) / ticksPerSecond;
    const double busy = double(to.busyTicks - from.busyTicks) / ticksPerSecond;
    return std::clamp((busy - (to.ownSeconds - from.ownSeconds)) / total, 0.0, 1.0);
}

namespace {

// Samples are kept this often at most, and this long; a share is read over
// at least the shortest window, or not at all.
constexpr std::chrono::milliseconds LoadNoteInterval { 250 };
constexpr std::chrono::seconds LoadSampleAge { 3 };
constexpr std::chrono::milliseconds ShortestLoadWindow { 500 };

}

MachineLoad& MachineLoad::shared()
{
    static MachineLoad* load = new MachineLoad();
    return *load;
}

void MachineLoad::note()
{
    const Instant now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (!m_samples.empty() && now - m_samples.back().first < LoadNoteInterval)
        return;
    while (!m_samples.empty() && now - m_samples.front().first > LoadSampleAge)
        m_samples.pop_front();
    m_samples.emplace_back(now, MachineLoadSample::now());
}

void MachineLoad::setOthersShareForTesting(std::optional<double> share)
{
    std::lock_guard lock(m_mutex);
    m_fakeShare = share;
}

double MachineLoad::othersShareLately()
{
    const Instant now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (m_fakeShare)
        return *m_fakeShare;
    for (const auto& [at, sample] : m_samples)
        if (now - at <= LoadSampleAge && now - at >= ShortestLoadWindow)
            return MachineLoadSample::othersShare(sample, MachineLoadSample::now());
    return 0;
}

EncodingSpeed& EncodingSpeed::shared()
{
    static EncodingSpeed* speed = new EncodingSpeed();
    return *speed;
}

std::string EncodingSpeed::machineIdentity()
{
    std::string id = firstLine("/etc/machine-id");
    std::string model = firstLine("/proc/cpuinfo", "model name");
    if (auto colon = model.find(':'); colon != std::string::npos)
        model = model.substr(colon + 1);
    return id + " |" + model + " | " + std::to_string(std::thread::hardware_concurrency());
}

std::string EncodingSpeed::keyFor(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source)
{
    const int processors = WorkerPool::usableProcessors();
    auto plan = VideoTrackEncoder::realTimePlan(settings, processors);
    const PixelFormat pixels = source ? source->pixelFormat : PixelFormat::YUV420BiPlanar8Video;
    return fourCCString(std::uint32_t(settings.codec)) + " " + std::to_string(settings.width) + "x"
        + std::to_string(settings.height) + " from " + fourCCString(std::uint32_t(pixels)) + " " + plan.preset + " "
        + std::to_string(plan.frameThreads) + " on " + std::to_string(processors);
}

void EncodingSpeed::useCacheFile(const std::string& path, const std::string& appVersion)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
    m_identity = machineIdentity() + " | " + appVersion;
    m_loaded = false;
    m_figures.clear();
    m_heldByTakes.clear();
}

void EncodingSpeed::loadIfNeeded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_path.empty() || !FileManager::exists(m_path))
        return;
    auto bytes = FileManager::readFile(m_path, 1u << 20);
    auto value = bytes.isError() ? ErrorOr<Value>(bytes.error()) : PropertyList::read(bytes.value());
    if (value.isError()) {
        BREADCRUMB("encoding speeds not read: %@", value.error());
        return;
    }
    // Another machine's figures, or another build's, say nothing about this one.
    if (value.value()[MachineKey].toString() != m_identity)
        return;
    auto read = [&](const char* name, std::map<std::string, double>& into) {
        const Value& figures = value.value()[name];
        if (!figures.isDictionary())
            return;
        for (const auto& [key, figure] : figures.toDictionary())
            if (auto number = figure.number(); number && *number > 0 && std::isfinite(*number))
                into[key] = *number;
    };
    read(FiguresKey, m_figures);
    read(HeldKey, m_heldByTakes);
}

void EncodingSpeed::save()
{
    if (m_path.empty())
        return;
    auto dictionary = [](const std::map<std::string, double>& from) {
        ValueDictionary figures;
        for (const auto& [key, figure] : from)
            figures[key] = figure;
        return Value(std::move(figures));
    };
    Value file = ValueDictionary { { MachineKey, m_identity }, { FiguresKey, dictionary(m_figures) },
        { HeldKey, dictionary(m_heldByTakes) } };
    auto bytes = PropertyList::write(file, PropertyList::Format::Xml);
    auto written = bytes.isError() ? ErrorOr<void>(bytes.error()) : FileManager::writeAtomically(m_path, bytes.value());
    if (written.isError())
        BREADCRUMB("encoding speeds not kept: %@", written.error());
}

std::optional<double> EncodingSpeed::knownFramesPerSecond(
    const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source)
{
    const std::string key = keyFor(settings, source);
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    auto found = m_figures.find(key);
    if (found == m_figures.end())
        return std::nullopt;
    return found->second;
}

bool EncodingSpeed::refuses(
    std::optional<double> measured, double framesPerSecond, bool encoderKeepsUp, double heldByTakes)
{
    // A whole take at this rate or above is proof no figure outweighs.
    if (heldByTakes >= framesPerSecond)
        return false;
    if (measured && *measured < framesPerSecond * ClearlyOutOfReach)
        return true;
    if (measured && *measured >= framesPerSecond * FigureOverrulesCostModel)
        return false;
    return !encoderKeepsUp;
}

bool EncodingSpeed::burstsInThisBuild()
{
    return !InstrumentedBuild;
}

bool EncodingSpeed::measures()
{
    std::lock_guard lock(m_mutex);
    return !InstrumentedBuild || m_measurer;
}

EncodingSpeed::Room EncodingSpeed::Room::now()
{
    return { WorkerPool::usableProcessors(), MachineLoad::shared().othersShareLately() };
}

bool EncodingSpeed::holds(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source,
    const std::optional<Room>& room)
{
    const std::string key = keyFor(settings, source);
    // The cost model is the one of the build people run, in every build, so
    // that a test build refuses and chooses as theirs does.
    std::function<bool(const VideoOutputSettings&)> costModel;
    std::optional<double> figure;
    double held = 0;
    {
        std::lock_guard lock(m_mutex);
        costModel = m_costModel;
        loadIfNeeded();
        if (auto found = m_figures.find(key); found != m_figures.end())
            figure = found->second;
        if (auto found = m_heldByTakes.find(key); found != m_heldByTakes.end())
            held = found->second;
    }
    // The quiet machine, unless asked about what is left now: then the
    // others' share comes off the figure and goes into the cost model, and
    // what quiet takes held says nothing about a busy moment.
    const double share = room ? std::clamp(room->othersShare, 0.0, 1.0) : 0;
    const int processors = room ? room->processors : WorkerPool::usableProcessors();
    if (figure)
        *figure *= 1 - share;
    if (share >= QuietShare)
        held = 0;
    const bool keepsUp
        = costModel ? costModel(settings) : VideoTrackEncoder::realTimePlan(settings, processors, share).keepsUp;
    return !refuses(figure, settings.expectedFramesPerSecond(), keepsUp, held);
}

bool EncodingSpeed::holdsInRealTime(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source)
{
    if (holds(settings, source))
        return true;
    const double rate = settings.expectedFramesPerSecond();
    const auto known = knownFramesPerSecond(settings, source);
    if (known)
        BREADCRUMB("%@ holds %@ frames a second, %@ are asked for", keyFor(settings, source), *known, rate);
    else
        BREADCRUMB("%@ cannot hold %@ frames a second on these processors", keyFor(settings, source), rate);
    return false;
}

VideoCodec EncodingSpeed::preferredCodec(const std::vector<VideoCodec>& candidates, VideoOutputSettings settings,
    const std::optional<VideoSourceFormat>& source, std::optional<Room> room)
{
    if (candidates.empty())
        return settings.codec;
    const bool now = !room;
    if (now)
        room = Room::now();
    std::size_t chosen = candidates.size() - 1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        settings.codec = candidates[i];
        if (holds(settings, source, room)) {
            chosen = i;
            break;
        }
    }
    if (!now)
        return candidates[chosen];
    // A lighter codec is taken at once (the safe side); a heavier one only
    // once it has held a while, so that a load coming and going does not
    // switch the screens back and forth.
    std::string question = std::to_string(settings.width) + "x" + std::to_string(settings.height) + "@"
        + std::to_string(settings.expectedFramesPerSecond());
    for (VideoCodec codec : candidates)
        question += " " + fourCCString(std::uint32_t(codec));
    if (source)
        question += " from " + fourCCString(std::uint32_t(source->pixelFormat));
    const auto at = Clock::current().now();
    std::lock_guard lock(m_mutex);
    auto [answer, first] = m_autoAnswers.try_emplace(question, AutoAnswer { candidates[chosen], std::nullopt });
    if (first)
        return candidates[chosen];
    const auto last = std::find(candidates.begin(), candidates.end(), answer->second.codec);
    const std::size_t lastIndex = std::size_t(last - candidates.begin());
    if (chosen >= lastIndex) {
        answer->second = { candidates[chosen], std::nullopt };
        return candidates[chosen];
    }
    if (!answer->second.heavierHoldsSince)
        answer->second.heavierHoldsSince = at;
    if (Clock::toSeconds(at - *answer->second.heavierHoldsSince) >= HeavierCodecAfterSeconds)
        answer->second = { candidates[chosen], std::nullopt };
    return answer->second.codec;
}

EncodingSpeed::WayOut EncodingSpeed::wayOut(const VideoOutputSettings& settings,
    const std::optional<VideoSourceFormat>& source, const std::vector<VideoCodec>& codecs, int lowestFramesPerSecond)
{
    WayOut way;
    for (VideoCodec codec : codecs) {
        VideoOutputSettings other = settings;
        other.codec = codec;
        if (codec != settings.codec && holds(other, source))
            way.codecs.push_back(codec);
    }
    const double refused = settings.expectedFramesPerSecond();
    for (int rate = int(std::ceil(refused)) - 1; rate >= std::max(1, lowestFramesPerSecond); --rate) {
        VideoOutputSettings slower = settings;
        slower.expectedFrameDuration = Time(1, rate);
        if (holds(slower, source)) {
            way.framesPerSecond = rate;
            break;
        }
    }
    return way;
}

bool EncodingSpeed::wantsMeasurement(
    const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source)
{
    auto known = knownFramesPerSecond(settings, source);
    double held = 0;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_heldByTakes.find(keyFor(settings, source)); found != m_heldByTakes.end())
            held = found->second;
    }
    return !known || refuses(known, settings.expectedFramesPerSecond(), true, held);
}

EncodingSpeed::IdleMeasurement EncodingSpeed::measureWhenIdle(const VideoOutputSettings& settings,
    const std::optional<VideoSourceFormat>& source, const std::function<bool()>& stillIdle)
{
    if (!wantsMeasurement(settings, source))
        return IdleMeasurement::NotNeeded;
    if (!measures()) {
        BREADCRUMB("encoding speed not measured in an instrumented build");
        return IdleMeasurement::NotNeeded;
    }
    Measurer measurer;
    {
        std::lock_guard lock(m_mutex);
        measurer = m_measurer;
    }
    // Bursts while other programs take most of the machine would tell only
    // that moment and take the processors from them: later.
    if (!measurer && MachineLoad::shared().othersShareLately() >= MostOthersShareMeasured)
        return IdleMeasurement::Busy;
    const std::string key = keyFor(settings, source);
    const VideoSourceFormat format = source.value_or(VideoSourceFormat {});
    std::optional<double> best;
    for (int burst = 0; burst < IdleBursts; ++burst) {
        if (stillIdle && !stillIdle())
            return IdleMeasurement::Interrupted;
        auto measured = measurer ? measurer(settings, format) : measure(settings, format, stillIdle);
        // The encoder's frames and threads are gone: give their memory back, or
        // the app keeps a take's worth of it for nothing until the next take.
        ::malloc_trim(0);
        if (measured.isError()) {
            BREADCRUMB("encoding speed not measured: %@", measured.error());
            return IdleMeasurement::Failed;
        }
        const Measurement m = measured.value();
        if (m.interrupted)
            return IdleMeasurement::Interrupted;
        BREADCRUMB("encoding speed %@ frames a second for %@, others using %@ of the machine", m.framesPerSecond, key,
            m.othersShare);
        // A burst beside other programs got what they left: their share
        // counted back out, it tells the quiet machine's figure.  Beyond
        // half the processors what is left changes too fast to tell.
        if (m.othersShare < MostOthersShareMeasured)
            best = std::max(best.value_or(0), m.framesPerSecond / (1 - std::max(0.0, m.othersShare)));
    }
    if (!best)
        return IdleMeasurement::Busy;
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    m_figures[key] = *best;
    save();
    return IdleMeasurement::Kept;
}

void EncodingSpeed::noteTake(
    const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source, const Take& take)
{
    const std::int64_t frames = take.framesTaken + take.framesDropped;
    if (frames < LeastFramesOfATake || take.seconds < LeastSecondsOfATake)
        return;
    const double rate = settings.expectedFramesPerSecond();
    const std::string key = keyFor(settings, source);
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    auto found = m_figures.find(key);
    if (take.framesDropped <= 0) {
        // A whole take proves that the machine holds the rate, whatever else
        // ran: no figure refuses it afterwards.  It raises a figure below the
        // rate, never makes one: a take's rate is only a floor, and the
        // figure serves every rate of this encoder and size (a 30 fps take
        // must not refuse 60 fps).
        auto& proven = m_heldByTakes[key];
        const bool raised = found != m_figures.end() && found->second < rate;
        if (proven >= rate && !raised)
            return;
        BREADCRUMB("a whole take held %@ frames a second: %@ is kept", rate, key);
        proven = std::max(proven, rate);
        if (raised)
            m_figures[key] = rate;
        save();
        return;
    }
    // A take that lost frames on a busy machine says nothing about the machine alone.
    if (take.othersShare >= QuietShare)
        return;
    const double held = rate * double(take.framesTaken) / double(frames);
    // A quiet take that lost frames outweighs an earlier whole one.
    bool changed = false;
    if (auto proven = m_heldByTakes.find(key); proven != m_heldByTakes.end() && proven->second > held) {
        proven->second = held;
        changed = true;
    }
    if (found == m_figures.end() || found->second > held) {
        BREADCRUMB("a quiet take held %@ of %@ frames a second: %@ is kept", held, rate, key);
        m_figures[key] = held;
        changed = true;
    }
    if (changed)
        save();
}

void EncodingSpeed::setMeasurerForTesting(Measurer measurer)
{
    std::lock_guard lock(m_mutex);
    m_measurer = std::move(measurer);
}

void EncodingSpeed::setCostModelForTesting(std::function<bool(const VideoOutputSettings&)> keepsUp)
{
    std::lock_guard lock(m_mutex);
    m_costModel = std::move(keepsUp);
}

void EncodingSpeed::resetForTesting()
{
    std::lock_guard lock(m_mutex);
    m_figures.clear();
    m_heldByTakes.clear();
    m_autoAnswers.clear();
    m_loaded = true;
}

ErrorOr<EncodingSpeed::Measurement> EncodingSpeed::measure(
    const VideoOutputSettings& settings, const VideoSourceFormat& source, const std::function<bool()>& stillIdle)
{
    constexpr std::int32_t Timescale = 90'000;
    Measurement interrupted;
    interrupted.interrupted = true;
    auto encoder = VideoTrackEncoder::create(settings, &source, Timescale, true);
    if (encoder.isError())
        return encoder.error();
    std::vector<std::shared_ptr<PixelBuffer>> pictures;
    for (int i = 0; i < BurstPictures; ++i) {
        auto picture = burstPicture(source, settings.width, settings.height, i);
        if (!picture)
            return makeMovieError(MovieErrorCode::InvalidSettings, "The picture size cannot be measured");
        pictures.push_back(std::move(picture));
    }
    const std::int64_t step = std::max<std::int64_t>(1,
        settings.expectedFrameDuration.isNumeric() ? settings.expectedFrameDuration.convertScale(Timescale).value
                                                   : std::llround(Timescale / settings.expectedFramesPerSecond()));
    const PacketSink discard = [](AVPacket*) -> ErrorOr<void> { return {}; };
    std::int64_t frame = 0;
    auto encodeNext = [&]() {
        auto result = encoder.value()->encode(pictures[frame % BurstPictures], frame * step, step, discard);
        ++frame;
        return result;
    };
    // The encoder's threads set themselves up on their first frames.
    for (int i = 0; i <= encoder.value()->warmUpFrames(); ++i) {
        if (stillIdle && !stillIdle())
            return interrupted;
        if (auto result = encodeNext(); result.isError())
            return result.error();
    }
    const auto before = MachineLoadSample::now();
    const auto start = SteadyClock::now();
    int timed = 0;
    double elapsed = 0;
    while (timed < MostTimedFrames && elapsed < LongestBurstSeconds
        && (timed < LeastTimedFrames || elapsed < LeastBurstSeconds)) {
        if (stillIdle && !stillIdle())
            return interrupted;
        if (auto result = encodeNext(); result.isError())
            return result.error();
        ++timed;
        elapsed = steadySeconds(SteadyClock::now() - start);
    }
    Measurement m;
    m.othersShare = MachineLoadSample::othersShare(before, MachineLoadSample::now());
    m.framesPerSecond = elapsed > 0 ? timed / elapsed : 0;
    return m;
}
