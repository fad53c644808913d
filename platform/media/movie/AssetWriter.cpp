#include "platform/media/movie/AssetWriter.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Clock.h"
#include "platform/media/movie/AudioTrackEncoder.h"
#include "platform/media/movie/EncodingBacklog.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "platform/media/movie/MovieFileMuxer.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/movie/MovieRemuxer.h"
#include "platform/media/movie/VideoTrackEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

namespace {

// Frames waiting for the encoder per input that is not real-time (a real-time
// video input is bounded by time instead, see EncodingBacklog).
constexpr int QueueCapacity = 8;
// Sound blocks are small and must not be lost while a slow video frame holds
// the encoder thread: about ten seconds of blocks (a few megabytes).
constexpr int AudioQueueCapacity = 512;
// QuickTime players handle track timescales up to this; capture clocks count
// in nanoseconds, far above it.
constexpr std::int32_t LargestPlainTimescale = 100'000;
// Used instead of larger ones: it holds 24, 25, 30, 48, 50, 60, 120 and 240
// frames per second and the 1001-based rates exactly.
constexpr std::int32_t FrameExactTimescale = 90'000;
constexpr std::uint64_t LargestFreeSpaceFloor = 100u << 20;
// How often the disk's free space is measured while writing, at the least;
// it is also measured after every fragment, as samples that are not paced
// by a camera can fill a disk in less.
constexpr auto SpaceCheckInterval = std::chrono::seconds(1);

// Once a take is stopping, it has this long to be on disk: the picture still
// queued is encoded while the frame being encoded, the one that closes the
// picture and those inside the encoder can still follow at the encoder's
// pace, with the file's finishing after them; later queued frames are left
// out.  So a stop ends within its budget however loaded the machine is: a
// slower encoder must not stretch what was admitted at a faster pace.
constexpr double StoppingBudgetSeconds = 1.75;
constexpr double FinishingSeconds = 0.25;

// Tests stall the encoder with it (see setVideoEncodeHookForTesting).
std::mutex s_hookMutex;
std::function<void()> s_videoEncodeHook;
}

struct AssetWriter::State {
    struct Track {
        MediaType type = MediaType::Video;
        bool realTime = false;
        AffineTransform transform;
        std::int32_t timescale = 0;
        std::optional<VideoOutputSettings> video;
        std::optional<AudioOutputSettings> audio;
        std::optional<VideoSourceFormat> hint;
        int pending = 0;
        int capacity = QueueCapacity;
    };

    mutable std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable spaceAvailable;
    AssetWriterStatus status = AssetWriterStatus::Unknown;
    std::optional<Error> error;
    std::vector<std::shared_ptr<AssetWriterInput>> inputs;
    std::vector<Track> tracks;
    bool sessionStarted = false;
    Time sessionStart;
    bool finishing = false;
    bool done = false;
    std::vector<std::function<void()>> completions;
    std::deque<std::pair<int, std::shared_ptr<SampleBuffer>>> queue;
    std::unique_ptr<Activity> busy;
    EncodingBacklog backlog;
    int framesInsideEncoder = 0;
    std::int64_t videoFramesTaken = 0;
    // Queued frames left out because the stop's budget ran out.
    std::int64_t videoFramesCut = 0;
    std::optional<Clock::Instant> stoppingDeadline;
    // The machine when the take began, and the real times of its first and last frames.
    MachineLoadSample loadAtStart;
    // What other programs used of the machine as the take began: a busy
    // machine gets a lighter encoder.
    double othersShareAtStart = 0;
    std::optional<std::chrono::steady_clock::time_point> firstFrameAt;
    std::chrono::steady_clock::time_point lastFrameAt;
    // The latest real-time frame refused since the last one taken, and that one's time.
    std::shared_ptr<SampleBuffer> closingSample;
    Time lastTakenVideoTime = Time::invalid();
    Time firstTakenVideoTime = Time::invalid();
    std::function<void(const Error&)> failureHandler;
    bool failureReported = false;
    // Stopped at the free-space floor: nothing failed, the file can be finished whole.
    bool stoppedForSpace = false;
    std::string folder;
    std::chrono::steady_clock::time_point lastSpaceCheck;
    std::int64_t bytesAtLastSpaceCheck = 0;

    // The encoder thread's own: how the last video frame went.
    double lastEncodingSeconds = -1;
    int lastInsideEncoder = 0;
    // When the frame now inside the video encoder went in (clock
    // nanoseconds), or -1 while it is idle.
    std::atomic<std::int64_t> videoEncodingSince { -1 };

    // Owned by the caller until writing starts, then by the encoder thread.
    std::unique_ptr<MovieFileMuxer> muxer;
    std::unique_ptr<VideoTrackEncoder> videoEncoder;
    std::unique_ptr<AudioTrackEncoder> audioEncoder;
    int videoTrack = -1;
    int audioTrack = -1;
    int videoStream = -1;
    int audioStream = -1;
    std::int32_t videoTimescale = 0;
    std::int64_t lastVideoPts = 0;
    bool anyVideoFrame = false;

    void fail(Error e) // with the mutex held
    {
        if (status == AssetWriterStatus::Writing) {
            status = AssetWriterStatus::Failed;
            error = std::move(e);
        }
        spaceAvailable.notify_all();
    }

    bool isRealTimeVideo(int track) const { return track == videoTrack && tracks[track].realTime; }
    bool hasRoomFor(int track) const // with the mutex held
    {
        const Track& t = tracks[track];
        if (isRealTimeVideo(track)) {
            std::int64_t since = videoEncodingSince.load();
            double busy
                = since < 0 ? -1 : std::max(0.0, Clock::toSeconds(Clock::current().now() - Clock::Instant(since)));
            return backlog.admits(t.pending, framesInsideEncoder, busy);
        }
        return t.pending < t.capacity;
    }
    // The failure handler, once, for a failure before finishing was asked for.
    std::function<void(const Error&)> takeFailureHandler() // with the mutex held
    {
        if (status != AssetWriterStatus::Failed || failureReported || finishing || !error)
            return {};
        failureReported = true;
        return failureHandler;
    }
    // The frames taken and those this writer left out; and with the holes
    // the source left (see AssetWriter::videoFrameCounts).
    AssetWriter::VideoFrameCounts framesLeftOut() const // with the mutex held
    {
        return { videoFramesTaken - videoFramesCut, backlog.dropped() + videoFramesCut };
    }
    AssetWriter::VideoFrameCounts videoFrameCounts() const; // with the mutex held
    void checkFreeSpace(); // with the mutex held
    void beginFinishing(); // with the mutex held
    // Whether a queued video frame is left out: what must still follow it
    // would overrun the stop's budget, and a later frame is queued to close
    // the picture.
    bool cutsWhileStopping(int track) const // with the mutex held
    {
        if (track != videoTrack || !finishing || !stoppingDeadline || tracks[track].pending <= 1)
            return false;
        const double stillToCome = (framesInsideEncoder + 2) * backlog.latestSecondsPerFrame() + FinishingSeconds;
        return Clock::current().now() + Clock::fromSeconds(stillToCome) >= *stoppingDeadline;
    }
    std::function<void()> takeReport(std::int64_t taken, std::int64_t dropped) const; // with the mutex held

    ErrorOr<void> openAudio();
    std::int32_t videoTimescaleFor(std::int32_t frameTimescale) const;
    ErrorOr<void> prepareVideo(const VideoSourceFormat& hint);
    ErrorOr<void> openVideo(const PixelBuffer* firstFrame, Time firstTime);
    ErrorOr<void> writeHeaderWhenComplete();
    ErrorOr<void> process(int track, const SampleBuffer& sample);
    ErrorOr<void> finalize();
    void run();
};

ErrorOr<void> AssetWriter::State::openAudio()
{
    auto encoder = AudioTrackEncoder::create(*tracks[audioTrack].audio);
    if (encoder.isError())
        return encoder.error();
    audioEncoder = encoder.releaseValue();
    auto stream = muxer->addTrack(audioEncoder->context(), 0, AffineTransform::identity());
    if (stream.isError())
        return stream.error();
    audioStream = stream.value();
    return {};
}

std::int32_t AssetWriter::State::videoTimescaleFor(std::int32_t frameTimescale) const
{
    if (tracks[videoTrack].timescale > 0)
        return tracks[videoTrack].timescale;
    return frameTimescale > 0 && frameTimescale <= LargestPlainTimescale ? frameTimescale : FrameExactTimescale;
}

// A live source gets an encoder that holds nothing back: what a crash leaves
// on disk, and how long a stop takes, follow the picture closely.
ErrorOr<void> AssetWriter::State::prepareVideo(const VideoSourceFormat& hint)
{
    const Track& track = tracks[videoTrack];
    videoTimescale = videoTimescaleFor(hint.timescale);
    auto encoder = VideoTrackEncoder::create(*track.video, &hint, videoTimescale, track.realTime, othersShareAtStart);
    if (encoder.isError())
        return encoder.error();
    videoEncoder = encoder.releaseValue();
    return {};
}

ErrorOr<void> AssetWriter::State::openVideo(const PixelBuffer* firstFrame, Time firstTime)
{
    const Track& track = tracks[videoTrack];
    std::optional<VideoSourceFormat> source;
    if (firstFrame)
        source = VideoSourceFormat::of(*firstFrame, firstTime.isNumeric() ? firstTime.timescale : 0);
    std::int32_t timescale = videoTimescaleFor(source ? source->timescale : 0);
    // The encoder opened ahead serves when the frames are what it expected.
    bool prepared = videoEncoder && (!source || (videoEncoder->suits(&*source) && timescale == videoTimescale));
    if (!prepared) {
        videoEncoder.reset();
        videoTimescale = timescale;
        auto encoder = VideoTrackEncoder::create(
            *track.video, source ? &*source : nullptr, timescale, track.realTime, othersShareAtStart);
        if (encoder.isError())
            return encoder.error();
        videoEncoder = encoder.releaseValue();
    }
    auto stream = muxer->addTrack(videoEncoder->context(), videoEncoder->sampleDescriptionTag(), track.transform);
    if (stream.isError())
        return stream.error();
    videoStream = stream.value();
    return writeHeaderWhenComplete();
}

ErrorOr<void> AssetWriter::State::writeHeaderWhenComplete()
{
    bool videoReady = videoTrack < 0 || videoStream >= 0;
    bool audioReady = audioTrack < 0 || audioEncoder;
    if (videoReady && audioReady)
        return muxer->writeHeader();
    return {};
}

ErrorOr<void> AssetWriter::State::process(int trackIndex, const SampleBuffer& sample)
{
    Time offset = sample.presentationTime() - sessionStart;
    if (!offset.isNumeric())
        return {};
    if (trackIndex == audioTrack)
        return audioEncoder->encode(
            sample, offset, [this](AVPacket* packet) { return muxer->writePacket(audioStream, packet); });

    if (videoStream < 0) {
        if (auto opened = openVideo(sample.pixelBuffer().get(), sample.presentationTime()); opened.isError())
            return opened;
    }
    std::int64_t pts = offset.convertScale(videoTimescale).value;
    // Encoders need strictly increasing times; a frame that does not advance is left out.
    if (pts < 0 || (anyVideoFrame && pts <= lastVideoPts))
        return {};
    std::int64_t duration = 0;
    if (sample.duration().isNumeric() && sample.duration() > Time::zero())
        duration = sample.duration().convertScale(videoTimescale).value;
    if (duration <= 0) {
        const Time frame = tracks[videoTrack].video->expectedFrameDuration;
        duration = frame.isNumeric()
            ? frame.convertScale(videoTimescale).value
            : std::llround(videoTimescale / tracks[videoTrack].video->expectedFramesPerSecond());
        duration = std::max<std::int64_t>(1, duration);
    }
    lastVideoPts = pts;
    anyVideoFrame = true;
    // Measured on the clock that paces the frames: what matters is how far
    // the picture falls behind its source (tests run both on a virtual one).
    auto started = Clock::current().now();
    videoEncodingSince = started.count();
    std::function<void()> hook;
    {
        std::lock_guard hookLock(s_hookMutex);
        hook = s_videoEncodeHook;
    }
    if (hook)
        hook();
    auto result = videoEncoder->encode(sample.pixelBuffer(), pts, duration,
        [this](AVPacket* packet) { return muxer->writePacket(videoStream, packet); });
    videoEncodingSince = -1;
    lastEncodingSeconds = Clock::toSeconds(Clock::current().now() - started);
    lastInsideEncoder = videoEncoder->framesInside();
    return result;
}

void AssetWriter::State::checkFreeSpace()
{
    auto now = std::chrono::steady_clock::now();
    std::int64_t written = muxer ? muxer->wholeFragmentsBytes() : 0;
    if (status != AssetWriterStatus::Writing
        || (now - lastSpaceCheck < SpaceCheckInterval && written == bytesAtLastSpaceCheck))
        return;
    lastSpaceCheck = now;
    bytesAtLastSpaceCheck = written;
    auto space = FileManager::diskSpace(folder);
    // Fragments reach the disk whole, a second at a time: the next one must
    // fit above the floor too.
    std::uint64_t nextFragment = muxer ? static_cast<std::uint64_t>(muxer->nextFragmentBytes()) : 0;
    if (space.isError() || space.value().availableBytes >= freeSpaceFloor(space.value()) + 2 * nextFragment)
        return;
    BREADCRUMB("movie writer stopped at the free-space floor, %@ bytes left", space.value().availableBytes);
    stoppedForSpace = true;
    fail(makeDiskFullError(DiskFullMoment::NearlyFull));
}

// The kept closing frame joins the queue behind everything taken, whatever
// the backlog, when it is later than the last frame taken.
void AssetWriter::State::beginFinishing()
{
    auto closing = std::move(closingSample);
    closingSample.reset();
    if (closing && status == AssetWriterStatus::Writing && !finishing && videoTrack >= 0
        && (!lastTakenVideoTime.isNumeric() || closing->presentationTime() > lastTakenVideoTime)) {
        ++tracks[videoTrack].pending;
        ++videoFramesTaken;
        lastTakenVideoTime = closing->presentationTime();
        backlog.noteRecovered();
        queue.emplace_back(videoTrack, std::move(closing));
    }
    finishing = true;
    stoppingDeadline = Clock::current().now() + Clock::fromSeconds(StoppingBudgetSeconds);
    if (!busy)
        busy = std::make_unique<Activity>();
    workAvailable.notify_all();
    spaceAvailable.notify_all();
}

// Besides the frames left out here, the picture has holes where the source
// delivered nothing (a camera starved of processor time): the frames its
// rate puts between the first and the last frame taken that are not there.
AssetWriter::VideoFrameCounts AssetWriter::State::videoFrameCounts() const
{
    VideoFrameCounts counts = framesLeftOut();
    const double rate = videoTrack >= 0 && tracks[videoTrack].video->expectedFrameDuration.isNumeric()
        ? tracks[videoTrack].video->expectedFramesPerSecond()
        : 0;
    if (rate > 0 && firstTakenVideoTime.isNumeric() && lastTakenVideoTime.isNumeric()) {
        const double span = (lastTakenVideoTime - firstTakenVideoTime).seconds();
        const std::int64_t slots = std::llround(span * rate) + 1;
        counts.dropped = std::max(counts.dropped, slots - counts.taken);
    }
    return counts;
}

// What a live take held goes back to the measured speeds (a quiet machine
// that dropped frames proves the figure wrong).
std::function<void()> AssetWriter::State::takeReport(std::int64_t taken, std::int64_t dropped) const
{
    if (videoTrack < 0 || !tracks[videoTrack].realTime || !firstFrameAt)
        return {};
    EncodingSpeed::Take take;
    take.framesTaken = taken;
    take.framesDropped = dropped;
    take.seconds = std::chrono::duration<double>(lastFrameAt - *firstFrameAt).count();
    return [take, start = loadAtStart, settings = *tracks[videoTrack].video, hint = tracks[videoTrack].hint]() mutable {
        take.othersShare = MachineLoadSample::othersShare(start, MachineLoadSample::now());
        EncodingSpeed::shared().noteTake(settings, hint, take);
    };
}

ErrorOr<void> AssetWriter::State::finalize()
{
    if (videoTrack >= 0 && videoStream < 0) {
        if (auto opened = openVideo(nullptr, Time::invalid()); opened.isError())
            return opened;
    }
    ErrorOr<void> flushed;
    if (videoEncoder)
        flushed = videoEncoder->flush([this](AVPacket* packet) { return muxer->writePacket(videoStream, packet); });
    if (audioEncoder && !flushed.isError())
        flushed = audioEncoder->flush([this](AVPacket* packet) { return muxer->writePacket(audioStream, packet); });
    auto finished = muxer->finish();
    return flushed.isError() ? flushed : finished;
}

namespace {

// The fragments become a plain movie; when that cannot be done the
// fragmented movie, which plays, is what stays.  Either way this writer
// made the file, so the app reads it without judging it apart first.
void remuxFinishedFile(const std::string& path)
{
    MovieReadingGate::shared().vouchFor(path);
    auto remuxed = MovieRemuxer::remuxInPlace(path);
    if (remuxed.isError())
        BREADCRUMB("movie kept in fragments: %@", remuxed.error());
    else
        MovieReadingGate::shared().vouchFor(path);
}

}

void AssetWriter::State::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (queue.empty() && !finishing)
            busy.reset();
        workAvailable.wait(lock, [&] { return !queue.empty() || finishing; });
        if (!queue.empty()) {
            auto [track, sample] = std::move(queue.front());
            queue.pop_front();
            if (cutsWhileStopping(track)) {
                --tracks[track].pending;
                ++videoFramesCut;
                spaceAvailable.notify_all();
                continue;
            }
            bool writing = status == AssetWriterStatus::Writing;
            lock.unlock();
            ErrorOr<void> result;
            if (writing)
                result = process(track, *sample);
            sample.reset();
            lock.lock();
            if (result.isError())
                fail(result.error());
            if (track == videoTrack && lastEncodingSeconds >= 0) {
                backlog.recordEncodingTime(lastEncodingSeconds);
                framesInsideEncoder = lastInsideEncoder;
                lastEncodingSeconds = -1;
            }
            --tracks[track].pending;
            checkFreeSpace();
            auto handler = takeFailureHandler();
            auto failure = error;
            spaceAvailable.notify_all();
            if (handler) {
                lock.unlock();
                handler(*failure);
                lock.lock();
            }
            continue;
        }
        // Stopped at the free-space floor, the file is finished as any other.
        bool writing = status == AssetWriterStatus::Writing || stoppedForSpace;
        // The encoder's own record: holes the source left are not its doing.
        auto [taken, dropped] = framesLeftOut();
        auto reportTake = takeReport(taken, dropped);
        lock.unlock();
        ErrorOr<void> result;
        bool written = muxer && muxer->hasWrittenHeader();
        if (writing) {
            result = finalize();
        } else if (muxer) {
            // A file that failed part-way keeps its whole fragments.
            (void)muxer->finish();
        }
        std::string path = muxer ? muxer->path() : std::string();
        videoEncoder.reset();
        audioEncoder.reset();
        muxer.reset();
        if (written)
            remuxFinishedFile(path);
        if (dropped > 0)
            BREADCRUMB("movie writer dropped %@ of %@ video frames to keep up", dropped, dropped + taken);
        if (reportTake)
            reportTake();
        lock.lock();
        if (status == AssetWriterStatus::Writing) {
            if (result.isError())
                fail(result.error());
            else
                status = AssetWriterStatus::Completed;
        }
        auto callbacks = std::move(completions);
        completions.clear();
        done = true;
        lock.unlock();
        for (auto& callback : callbacks)
            if (callback)
                callback();
        lock.lock();
        busy.reset();
        return;
    }
}

ErrorOr<std::shared_ptr<AssetWriter>> AssetWriter::create(const std::string& path)
{
    auto muxer = MovieFileMuxer::create(path);
    if (muxer.isError())
        return muxer.error();
    auto state = std::make_shared<State>();
    state->muxer = muxer.releaseValue();
    state->folder = std::filesystem::path(path).parent_path().string();
    if (state->folder.empty())
        state->folder = ".";
    state->lastSpaceCheck = std::chrono::steady_clock::now();
    return std::shared_ptr<AssetWriter>(new AssetWriter(path, std::move(state)));
}

AssetWriter::AssetWriter(std::string path, std::shared_ptr<State> state)
    : m_path(std::move(path))
    , m_state(std::move(state))
{
}

AssetWriter::~AssetWriter()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->status == AssetWriterStatus::Writing && !m_state->finishing)
        m_state->beginFinishing();
    // The thread holds the state and ends by itself once the file is done.
    if (m_thread.joinable())
        m_thread.detach();
}

bool AssetWriter::canAddInput(const std::shared_ptr<AssetWriterInput>& input) const
{
    if (!input)
        return false;
    {
        std::lock_guard inputLock(input->m_mutex);
        if (input->m_track >= 0)
            return false;
    }
    if (input->mediaType() == MediaType::Video) {
        if (!input->videoSettings() || VideoTrackEncoder::checkSettings(*input->videoSettings()))
            return false;
    } else if (!input->audioSettings() || AudioTrackEncoder::checkSettings(*input->audioSettings())) {
        return false;
    }
    std::lock_guard lock(m_state->mutex);
    if (m_state->status != AssetWriterStatus::Unknown)
        return false;
    for (auto& existing : m_state->inputs)
        if (existing->mediaType() == input->mediaType())
            return false;
    return true;
}

void AssetWriter::addInput(const std::shared_ptr<AssetWriterInput>& input)
{
    if (!canAddInput(input))
        return;
    std::lock_guard lock(m_state->mutex);
    std::lock_guard inputLock(input->m_mutex);
    input->m_writer = weak_from_this();
    input->m_track = static_cast<int>(m_state->inputs.size());
    m_state->inputs.push_back(input);
}

std::vector<std::shared_ptr<AssetWriterInput>> AssetWriter::inputs() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->inputs;
}

bool AssetWriter::startWriting()
{
    std::lock_guard lock(m_state->mutex);
    State& s = *m_state;
    if (s.status != AssetWriterStatus::Unknown)
        return false;
    s.status = AssetWriterStatus::Writing;
    if (s.inputs.empty()) {
        s.fail(makeMovieError(MovieErrorCode::InvalidSettings, "The movie has no tracks to write"));
        return false;
    }
    for (auto& input : s.inputs) {
        State::Track track;
        track.type = input->mediaType();
        track.realTime = input->expectsMediaDataInRealTime();
        track.transform = input->transform();
        track.timescale = input->mediaTimeScale();
        track.video = input->videoSettings();
        track.audio = input->audioSettings();
        track.hint = input->sourceFormatHint();
        track.capacity = track.type == MediaType::Audio ? AudioQueueCapacity : QueueCapacity;
        (track.type == MediaType::Video ? s.videoTrack : s.audioTrack) = static_cast<int>(s.tracks.size());
        s.tracks.push_back(track);
    }
    // Sound needs nothing from the samples to open, and the picture's
    // encoder opens now when the frames are known to come: the first frames
    // find everything ready, and a problem reaches the caller straight away.
    if (s.videoTrack >= 0 && s.tracks[s.videoTrack].realTime) {
        s.othersShareAtStart = MachineLoad::shared().othersShareLately();
        if (s.othersShareAtStart >= VideoTrackEncoder::BusyShare)
            BREADCRUMB("other programs use %@ of the machine: a lighter encoder", s.othersShareAtStart);
    }
    ErrorOr<void> opened;
    if (s.audioTrack >= 0)
        opened = s.openAudio();
    if (!opened.isError() && s.videoTrack >= 0 && s.tracks[s.videoTrack].hint)
        opened = s.prepareVideo(*s.tracks[s.videoTrack].hint);
    if (!opened.isError())
        opened = s.writeHeaderWhenComplete();
    if (opened.isError()) {
        s.fail(opened.error());
        return false;
    }
    if (s.videoEncoder)
        s.backlog.expectWarmUp(s.videoEncoder->warmUpFrames(), s.videoEncoder->plannedSecondsPerFrame());
    s.loadAtStart = MachineLoadSample::now();
    m_thread = std::thread([state = m_state] { state->run(); });
    return true;
}

void AssetWriter::startSessionAtSourceTime(Time time)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->status != AssetWriterStatus::Writing || m_state->sessionStarted || !time.isNumeric())
        return;
    m_state->sessionStarted = true;
    m_state->sessionStart = time;
}

void AssetWriter::finishWriting(std::function<void()> completion)
{
    std::unique_lock lock(m_state->mutex);
    State& s = *m_state;
    if (s.done) {
        lock.unlock();
        if (completion)
            completion();
        return;
    }
    s.completions.push_back(std::move(completion));
    if (s.status == AssetWriterStatus::Unknown) {
        s.status = AssetWriterStatus::Writing;
        s.fail(makeMovieError(MovieErrorCode::NotWriting, "The movie was finished before writing started"));
    }
    if (!s.finishing)
        s.beginFinishing();
    if (!m_thread.joinable())
        m_thread = std::thread([state = m_state] { state->run(); });
}

void AssetWriter::setFailureHandler(std::function<void(const Error&)> handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->failureHandler = std::move(handler);
}

bool AssetWriter::keepsUpInRealTime(const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source)
{
    return EncodingSpeed::shared().holdsInRealTime(settings, source);
}

AssetWriter::VideoFrameCounts AssetWriter::videoFrameCounts() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->videoFrameCounts();
}

void AssetWriter::setVideoEncodeHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(s_hookMutex);
    s_videoEncodeHook = std::move(hook);
}

std::uint64_t AssetWriter::freeSpaceFloor(const DiskSpace& space)
{
    return std::min(LargestFreeSpaceFloor, space.totalBytes / 20);
}

ErrorOr<void> AssetWriter::checkRoomToRecord(const std::string& folder)
{
    auto space = FileManager::diskSpace(folder);
    if (space.isError())
        return space.error();
    if (space.value().availableBytes < 2 * freeSpaceFloor(space.value()) + MovieRemuxer::SpareBytes / 16)
        return makeDiskFullError(DiskFullMoment::BeforeStart);
    return {};
}

AssetWriterStatus AssetWriter::status() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->status;
}

std::optional<Error> AssetWriter::error() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

bool AssetWriter::isReadyForMoreMediaData(int track) const
{
    std::lock_guard lock(m_state->mutex);
    const State& s = *m_state;
    if (s.status != AssetWriterStatus::Writing || s.finishing || track < 0
        || track >= static_cast<int>(s.tracks.size()))
        return false;
    if (s.hasRoomFor(track))
        return true;
    // The caller drops the frame it asked for.
    if (s.isRealTimeVideo(track))
        m_state->backlog.noteDropped();
    return false;
}

bool AssetWriter::appendSampleBuffer(int track, std::shared_ptr<SampleBuffer> sample)
{
    std::unique_lock lock(m_state->mutex);
    State& s = *m_state;
    if (track < 0 || track >= static_cast<int>(s.tracks.size()))
        return false;
    State::Track& t = s.tracks[track];
    for (;;) {
        if (s.status != AssetWriterStatus::Writing || s.finishing || !s.sessionStarted)
            return false;
        if (s.hasRoomFor(track))
            break;
        if (t.realTime) {
            if (s.isRealTimeVideo(track))
                s.backlog.noteDropped();
            return false;
        }
        s.spaceAvailable.wait(lock);
    }
    Time end = sample->presentationTime() + sample->duration();
    bool beforeSession = sample->isVideo() ? sample->presentationTime() < s.sessionStart : !(end > s.sessionStart);
    if (beforeSession || !sample->presentationTime().isNumeric())
        return true;
    ++t.pending;
    if (track == s.videoTrack) {
        s.lastFrameAt = std::chrono::steady_clock::now();
        if (!s.firstFrameAt)
            s.firstFrameAt = s.lastFrameAt;
        ++s.videoFramesTaken;
        s.lastTakenVideoTime = sample->presentationTime();
        if (!s.firstTakenVideoTime.isNumeric())
            s.firstTakenVideoTime = s.lastTakenVideoTime;
        if (s.closingSample && !(s.closingSample->presentationTime() > s.lastTakenVideoTime))
            s.closingSample.reset();
    }
    s.queue.emplace_back(track, std::move(sample));
    if (!s.busy)
        s.busy = std::make_unique<Activity>();
    s.workAvailable.notify_one();
    return true;
}

void AssetWriter::keepAsClosingSample(int track, std::shared_ptr<SampleBuffer> sample)
{
    std::lock_guard lock(m_state->mutex);
    State& s = *m_state;
    if (!sample || track < 0 || track >= static_cast<int>(s.tracks.size()) || !s.isRealTimeVideo(track)
        || s.status != AssetWriterStatus::Writing || s.finishing || !s.sessionStarted
        || !sample->presentationTime().isNumeric() || sample->presentationTime() < s.sessionStart)
        return;
    if (s.lastTakenVideoTime.isNumeric() && !(sample->presentationTime() > s.lastTakenVideoTime))
        return;
    s.closingSample = std::move(sample);
}
