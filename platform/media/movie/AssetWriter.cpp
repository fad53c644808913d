#include "platform/media/movie/AssetWriter.h"

#include "platform/foundation/Clock.h"
#include "platform/media/movie/AudioTrackEncoder.h"
#include "platform/media/movie/MovieFileMuxer.h"
#include "platform/media/movie/VideoTrackEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Frames waiting for the encoder per input.  A few frames absorb the
// encoder's hiccups; beyond that a real-time source should drop, not queue.
constexpr int QueueCapacity = 8;
// Sound blocks are small and must not be lost to a slow video frame.
constexpr int AudioQueueCapacity = 64;
// QuickTime players handle track timescales up to this; capture clocks count
// in nanoseconds, far above it.
constexpr std::int32_t LargestPlainTimescale = 100'000;
// Used instead of larger ones: it holds 24, 25, 30, 48, 50, 60, 120 and 240
// frames per second and the 1001-based rates exactly.
constexpr std::int32_t FrameExactTimescale = 90'000;

}

struct AssetWriter::State {
    struct Track {
        MediaType type = MediaType::Video;
        bool realTime = false;
        AffineTransform transform;
        std::int32_t timescale = 0;
        std::optional<VideoOutputSettings> video;
        std::optional<AudioOutputSettings> audio;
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

    ErrorOr<void> openAudio();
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

ErrorOr<void> AssetWriter::State::openVideo(const PixelBuffer* firstFrame, Time firstTime)
{
    const Track& track = tracks[videoTrack];
    videoTimescale = track.timescale;
    if (videoTimescale <= 0)
        videoTimescale = firstTime.isNumeric() && firstTime.timescale <= LargestPlainTimescale ? firstTime.timescale
                                                                                               : FrameExactTimescale;
    auto encoder = VideoTrackEncoder::create(*track.video, firstFrame, videoTimescale);
    if (encoder.isError())
        return encoder.error();
    videoEncoder = encoder.releaseValue();
    auto stream = muxer->addTrack(videoEncoder->context(), videoEncoder->sampleDescriptionTag(), track.transform);
    if (stream.isError())
        return stream.error();
    videoStream = stream.value();
    return writeHeaderWhenComplete();
}

ErrorOr<void> AssetWriter::State::writeHeaderWhenComplete()
{
    bool videoReady = videoTrack < 0 || videoEncoder;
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

    if (!videoEncoder) {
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
        double fps = tracks[videoTrack].video->expectedSourceFrameRate;
        duration = std::max<std::int64_t>(1, std::llround(videoTimescale / (fps > 0 ? fps : 30.0)));
    }
    lastVideoPts = pts;
    anyVideoFrame = true;
    return videoEncoder->encode(sample.pixelBuffer(), pts, duration,
        [this](AVPacket* packet) { return muxer->writePacket(videoStream, packet); });
}

ErrorOr<void> AssetWriter::State::finalize()
{
    if (videoTrack >= 0 && !videoEncoder) {
        if (auto opened = openVideo(nullptr, Time::invalid()); opened.isError())
            return opened;
    }
    if (videoEncoder) {
        auto flushed
            = videoEncoder->flush([this](AVPacket* packet) { return muxer->writePacket(videoStream, packet); });
        if (flushed.isError())
            return flushed;
    }
    if (audioEncoder) {
        auto flushed
            = audioEncoder->flush([this](AVPacket* packet) { return muxer->writePacket(audioStream, packet); });
        if (flushed.isError())
            return flushed;
    }
    return muxer->finish();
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
            bool writing = status == AssetWriterStatus::Writing;
            lock.unlock();
            ErrorOr<void> result;
            if (writing)
                result = process(track, *sample);
            sample.reset();
            lock.lock();
            if (result.isError())
                fail(result.error());
            --tracks[track].pending;
            spaceAvailable.notify_all();
            continue;
        }
        bool writing = status == AssetWriterStatus::Writing;
        lock.unlock();
        ErrorOr<void> result;
        if (writing) {
            result = finalize();
        } else if (muxer) {
            // A file that failed part-way still gets its index if it can, so
            // that what was recorded stays playable.
            (void)muxer->finish();
        }
        videoEncoder.reset();
        audioEncoder.reset();
        muxer.reset();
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
    if (m_state->status == AssetWriterStatus::Writing && !m_state->finishing) {
        m_state->finishing = true;
        if (!m_state->busy)
            m_state->busy = std::make_unique<Activity>();
        m_state->workAvailable.notify_all();
        m_state->spaceAvailable.notify_all();
    }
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
        track.capacity = track.type == MediaType::Audio ? AudioQueueCapacity : QueueCapacity;
        (track.type == MediaType::Video ? s.videoTrack : s.audioTrack) = static_cast<int>(s.tracks.size());
        s.tracks.push_back(track);
    }
    // Sound needs nothing from the samples to open; opening it now reports a
    // problem to the caller straight away.
    ErrorOr<void> opened;
    if (s.audioTrack >= 0)
        opened = s.openAudio();
    if (!opened.isError())
        opened = s.writeHeaderWhenComplete();
    if (opened.isError()) {
        s.fail(opened.error());
        return false;
    }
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
    s.finishing = true;
    if (!s.busy)
        s.busy = std::make_unique<Activity>();
    if (!m_thread.joinable())
        m_thread = std::thread([state = m_state] { state->run(); });
    s.workAvailable.notify_all();
    s.spaceAvailable.notify_all();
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
    return s.status == AssetWriterStatus::Writing && !s.finishing && track >= 0
        && track < static_cast<int>(s.tracks.size()) && s.tracks[track].pending < s.tracks[track].capacity;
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
        if (t.pending < t.capacity)
            break;
        if (t.realTime)
            return false;
        s.spaceAvailable.wait(lock);
    }
    Time end = sample->presentationTime() + sample->duration();
    bool beforeSession = sample->isVideo() ? sample->presentationTime() < s.sessionStart : !(end > s.sessionStart);
    if (beforeSession || !sample->presentationTime().isNumeric())
        return true;
    ++t.pending;
    s.queue.emplace_back(track, std::move(sample));
    if (!s.busy)
        s.busy = std::make_unique<Activity>();
    s.workAvailable.notify_one();
    return true;
}
