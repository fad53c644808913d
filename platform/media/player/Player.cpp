/*
 * Plays a movie item through two halves that share one Shared block: the Player on the main thread
 * and a serial decoding queue. start records a seek to zero and posts open, then pump, to the
 * queue. pump decodes into queues of pictures and sound under the mutex, dropping the lock around
 * each decoding step, and hands sound to the output a little ahead of the clock. A repeating timer
 * on the main thread calls tick, which shows pictures whose time has come and notices the end.
 * Each seek raises a generation number so that results of an older seek are thrown away, and close
 * stops the queue and waits for it with a time limit.
 */
#include "platform/media/player/Player.h"

#include "platform/audio/AudioOutput.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessEnding.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/player/PlayerItem.h"
#include "platform/media/player/internal/PlayerDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

namespace {

// Every Time this player builds uses this scale, so media seconds are kept in billionths of a
// second.
constexpr std::int32_t timeScale = 1000000000;
// Pictures and sound decoded ahead: enough to ride out a slow frame, little
// enough to keep memory low.  Past the hard limits decoding waits even when
// the other stream is short (a badly interleaved file plays with gaps).
constexpr std::size_t softFrameLimit = 8;
// needsMore refuses once either hard limit is reached, even if the other stream is below its soft
// limit.
constexpr std::size_t hardFrameLimit = 24;
// Seconds of decoded sound: decoding continues below the soft limit while sound plays, and stops
// at the hard limit.
constexpr double softAudioLimit = 0.5;
constexpr double hardAudioLimit = 4;
// Sound is queued this far ahead of the clock (device seconds); the sound
// output keeps its backlog short and would drop more.
constexpr double audioLead = 0.12;
// While sound plays, pump posts itself again this often, so sound stays queued ahead even when no
// tick asks for more.
constexpr auto audioPumpInterval = std::chrono::milliseconds(30);
// Sound whose moment passed this long ago is not played any more.
constexpr double lateAudio = 0.05;
// The longest `close` waits for the decoding queue to let go of the movie and
// the sound device.  Decoding stops at the next packet once interrupted; only
// FFmpeg busy inside one call (reading a damaged header) takes longer, and
// the app must not hang on it.
constexpr auto closeWaitLimit = std::chrono::seconds(1);

// Holds the factory given to setAudioOutputFactory; create(item) calls it for each new player, and
// an empty factory gives a player with no sound device.
Player::AudioOutputFactory& audioOutputFactory()
{
    static Player::AudioOutputFactory factory;
    return factory;
}

}

// Ids come from `next`, start at 1 and are never reused, so the map keeps observers in the order
// they were added.
template <typename Entry> struct Player::Observers {
    std::map<std::uint64_t, Entry> entries;
    std::uint64_t next = 1;

    class Registration final : public ObserverToken::Registration {
    public:
        // The owner is held weakly: a token that outlives the player's observer set removes
        // nothing.
        Registration(std::weak_ptr<Observers> owner, std::uint64_t id)
            : m_owner(std::move(owner))
            , m_id(id)
        {
        }
        void remove() override
        {
            if (auto owner = m_owner.lock())
                owner->entries.erase(m_id);
        }

    private:
        std::weak_ptr<Observers> m_owner;
        std::uint64_t m_id;
    };

    // The token returned removes exactly this entry's id, whatever was added or removed since.
    static ObserverToken add(const std::shared_ptr<Observers>& self, Entry entry)
    {
        auto id = self->next++;
        self->entries.emplace(id, std::move(entry));
        return ObserverToken(std::make_shared<Registration>(self, id));
    }

    // A copy of the ids, so a callback may add or remove observers while the caller walks the
    // list; callers look each id up again before calling it.
    std::vector<std::uint64_t> ids() const
    {
        std::vector<std::uint64_t> list;
        for (auto& [id, entry] : entries)
            list.push_back(id);
        return list;
    }
};

// What the main thread and the decoding queue share.  The mutex guards the
// timeline and the queues of decoded media; the decoder, the resampler and
// the output belong to the decoding queue.
struct Player::Shared {
    std::mutex mutex;
    // mediaTimeLocked extrapolates from this pair; every change of rate or position resets both
    // together under the mutex.
    double anchorMedia = 0;
    Clock::Instant anchorClock {};
    double shownUntil = 0; // media time the picture shown stands for
    double decodingDelay = 0; // of the clock, after every decoding step (tests)
    double rate = 0;
    double duration = 0;
    float volume = 1;
    std::deque<PlayerVideoFrame> video;
    std::deque<PlayerAudioBlock> audio;
    // Sum of frameCount over the blocks in `audio`; audioSeconds divides it by sampleRate.
    std::int64_t audioFrames = 0; // in `audio`
    bool decodedAll = false;
    double audioQueuedUntil = 0; // media time handed to the output so far
    std::uint64_t generation = 0; // one per seek
    bool seekPending = false;
    double seekTarget = 0;
    // True while a pump waits on the queue, so requestPump posts no second one; pump clears it
    // first.
    bool pumpQueued = false;
    bool closed = false;
    bool failureReported = false;
    bool hasVideo = false;
    bool hasAudio = false;
    double sampleRate = 0;

    std::shared_ptr<DispatchQueue> queue;
    std::weak_ptr<Player> player;
    std::string path;
    // Raised by `close` without the mutex: interrupts the decoder wherever it is.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<PlayerDecoder> decoder;
    std::unique_ptr<VarispeedResampler> resampler;
    std::shared_ptr<AudioOutput> output;
    bool outputOpen = false;
    AudioStreamFormat outputFormat;

    // Anchor plus rate times elapsed clock time, clamped: anchor 2, rate 1.5 and 4 s elapsed give
    // 8, cut to 7 when the duration is 7; an unknown duration (0) cuts nothing above.
    double mediaTimeLocked(Clock::Instant now) const
    {
        double t = anchorMedia + rate * Clock::toSeconds(now - anchorClock);
        t = std::max(0.0, t);
        return duration > 0 ? std::min(t, duration) : t;
    }

    // Zero when no sample rate is known, so a movie without sound never counts sound.
    double audioSeconds() const { return sampleRate > 0 ? audioFrames / sampleRate : 0; }

    // With 3 pictures and 5 s of sound it returns false, as the hard sound limit is passed; with 9
    // pictures and 0.2 s of sound being played it returns true.
    bool needsMore() const
    {
        if (video.size() >= hardFrameLimit || audioSeconds() >= hardAudioLimit)
            return false;
        return (hasVideo && video.size() < softFrameLimit) || (playsSound() && audioSeconds() < softAudioLimit);
    }

    // Sound is only kept while there is a device to play it.
    bool playsSound() const { return hasAudio && outputOpen; }

    // Without an open device decoded sound is dropped here, so `audio` stays empty and audioFrames
    // stays zero.
    void append(std::deque<PlayerAudioBlock>& blocks)
    {
        if (!playsSound())
            return;
        for (auto& block : blocks) {
            audioFrames += block.frameCount;
            audio.push_back(std::move(block));
        }
    }

    template <typename Method, typename... Args> void toPlayer(Method method, Args... args)
    {
        // The arguments are copied into the task; it reaches the Player on the main thread through
        // the weak player pointer.
        DispatchQueue::main()->async(bindWeak(player, [method, args...](Player& p) { (p.*method)(args...); }));
    }

    // Called after a decoding step said no more: a decoder that gave up
    // tells the player, once.
    void reportFailureLocked(const PlayerDecoder& decoder)
    {
        // Only the first failure of a decoder reaches the player.
        if (failureReported || !decoder.failure())
            return;
        failureReported = true;
        toPlayer(&Player::decodingFailed, *decoder.failure());
    }

    static void open(const std::shared_ptr<Shared>& self);
    static void pump(const std::weak_ptr<Shared>& weak);
    void pushAudioLocked();
};

// Opens the decoder and the sound device without the mutex, then publishes them under it.
void Player::Shared::open(const std::shared_ptr<Shared>& self)
{
    auto decoder = PlayerDecoder::open(self->path, self->stop);
    // The sound device may take long to open: the main thread must not wait
    // for it on the mutex.  Only this queue touches the output.
    bool outputOpen = false;
    if (!decoder.isError() && decoder.value()->hasAudio() && self->output)
        outputOpen = !self->output->open(decoder.value()->audioFormat()).isError();
    std::unique_lock lock(self->mutex);
    // Shared's outputOpen was never set, so close's release task on this queue would skip the
    // device; the device opened here is closed here instead.
    if (self->closed) {
        if (outputOpen)
            self->output->close();
        return;
    }
    // No decoder is stored, so every later pump returns at once; the item is marked failed on the
    // main thread.
    if (decoder.isError()) {
        auto error = decoder.error();
        DispatchQueue::main()->async(bindWeak(self->player, [error](Player& p) { p.m_item->markFailed(error); }));
        return;
    }
    self->decoder = std::move(decoder.value());
    self->hasVideo = self->decoder->hasVideo();
    self->hasAudio = self->decoder->hasAudio();
    if (self->hasAudio) {
        self->outputFormat = self->decoder->audioFormat();
        self->sampleRate = self->outputFormat.sampleRate;
        self->resampler = std::make_unique<VarispeedResampler>(self->outputFormat);
        // No sound device: the movie plays silently.
        self->outputOpen = outputOpen;
    }
    // The duration passed is the asset's, read in start.
    self->toPlayer(&Player::opened, true, self->decoder->frameRate(), self->duration);
}

void Player::Shared::pump(const std::weak_ptr<Shared>& weak)
{
    auto self = weak.lock();
    if (!self)
        return;
    std::unique_lock lock(self->mutex);
    // Cleared first, so a request made while this pump decodes posts another pump.
    self->pumpQueued = false;
    if (self->closed || !self->decoder)
        return;
    PlayerDecoder& decoder = *self->decoder;
    // Results of a seek: the decoder is positioned and read with the lock released until a first
    // picture comes (or a first sound block for a movie without pictures) or the decoder runs out.
    if (self->seekPending) {
        auto generation = self->generation;
        double target = self->seekTarget;
        self->seekPending = false;
        lock.unlock();
        decoder.seek(target);
        std::deque<PlayerVideoFrame> video;
        std::deque<PlayerAudioBlock> audio;
        bool more = true;
        while (more && (self->hasVideo ? video.empty() : audio.empty()))
            more = decoder.decodeStep(video, audio);
        lock.lock();
        // A seek requested meanwhile raised the generation; its own pump decodes again.
        if (self->closed || generation != self->generation)
            return; // the later seek posted its own pump
        self->video = std::move(video);
        self->audio.clear();
        self->audioFrames = 0;
        self->append(audio);
        self->decodedAll = !more;
        // The sound lead in pushAudioLocked counts from the seek point again.
        self->audioQueuedUntil = target;
        self->toPlayer(&Player::seekFinished, generation);
        self->reportFailureLocked(decoder);
    }
    // Decodes one step at a time with the lock released, so ticks go on; stops when closed,
    // decoded to the end, a new seek arrives or needsMore says the queues are full.
    while (!self->closed && !self->decodedAll && !self->seekPending && self->needsMore()) {
        auto generation = self->generation;
        double delay = self->decodingDelay;
        std::deque<PlayerVideoFrame> video;
        std::deque<PlayerAudioBlock> audio;
        lock.unlock();
        bool more = decoder.decodeStep(video, audio);
        // Decoding delay is a test setting that makes each step take clock time.
        if (delay > 0)
            Clock::current().sleepFor(Clock::fromSeconds(delay));
        lock.lock();
        // A seek came during the step: its output belongs to the old position, and seekToTime
        // already emptied the queues.
        if (generation != self->generation)
            break;
        for (auto& frame : video)
            self->video.push_back(std::move(frame));
        self->append(audio);
        self->decodedAll = !more;
        self->reportFailureLocked(decoder);
    }
    if (self->closed)
        return;
    self->pushAudioLocked();
    // While sound plays at a positive rate and more is queued or to come, pump posts itself after
    // audioPumpInterval.
    bool soundPlaying = self->outputOpen && self->rate > 0 && (!self->audio.empty() || !self->decodedAll);
    if (soundPlaying && !self->pumpQueued) {
        self->pumpQueued = true;
        self->queue->after(audioPumpInterval, [weak] { pump(weak); });
    }
}

// Takes blocks from the front of `audio` in order. With now at 10.0, a block ending at 9.94 is
// before 9.95 and is dropped unplayed; a block is only played while less than audioLead lies
// queued ahead: with audioQueuedUntil at 10.2 and rate 1, 0.2 > 0.12 stops it, while at rate 2 it
// is 0.1 device seconds and goes on.
void Player::Shared::pushAudioLocked()
{
    // During a pending seek the queued sound is stale and is not played.
    if (!outputOpen || rate <= 0 || seekPending)
        return;
    double now = mediaTimeLocked(Clock::current().now());
    while (!audio.empty()) {
        auto& block = audio.front();
        double end = block.time + block.frameCount / sampleRate;
        if (end >= now - lateAudio) {
            if ((audioQueuedUntil - now) / rate > audioLead)
                break;
            auto samples = resampler->process(block, rate, volume);
            if (!samples.empty()) {
                std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
                std::memcpy(bytes.data(), samples.data(), bytes.size());
                auto buffer = SampleBuffer::createAudio(outputFormat, std::move(bytes), Time::withSeconds(block.time, timeScale));
                output->enqueue(*buffer);
            }
            audioQueuedUntil = std::max(audioQueuedUntil, end);
        }
        // Played and late blocks alike leave the queue and its frame count.
        audioFrames -= block.frameCount;
        audio.pop_front();
    }
}

// A picture without its own duration lasts one frame at the movie's rate, or 1/30 s when that rate
// is unknown.
double Player::frameDuration(const PlayerVideoFrame& frame) const
{
    if (frame.duration > 0)
        return frame.duration;
    return m_frameRate > 0 ? 1 / m_frameRate : 1.0 / 30;
}

void Player::setDecodingDelayForTesting(double seconds)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->decodingDelay = seconds;
}

void Player::setAudioOutputFactory(AudioOutputFactory factory)
{
    audioOutputFactory() = std::move(factory);
}

std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item)
{
    auto& factory = audioOutputFactory();
    return create(std::move(item), factory ? factory() : nullptr);
}

// start uses weak_from_this, which works only once a shared_ptr owns the player, so it runs here
// and not in the constructor.
std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item, std::shared_ptr<AudioOutput> output)
{
    std::shared_ptr<Player> player(new Player(std::move(item), std::move(output)));
    player->start();
    return player;
}

Player::Player(std::shared_ptr<PlayerItem> item, std::shared_ptr<AudioOutput> output)
    : m_item(std::move(item))
    , m_shared(std::make_shared<Shared>())
    , m_timeObservers(std::make_shared<Observers<TimeObserver>>())
    , m_frameObservers(std::make_shared<Observers<std::function<void()>>>())
{
    assertMainThread();
    m_shared->output = std::move(output);
}

Player::~Player()
{
    close();
}

// The first picture is a seek with generation 1, matched by m_seekCompletionGeneration so
// seekFinished accepts it without any completion; open and pump run in one task, so pump sees the
// decoder or its absence.
void Player::start()
{
    auto& s = *m_shared;
    s.player = weak_from_this();
    s.queue = DispatchQueue::createSerial("player.decoding");
    if (m_item->asset()) {
        s.path = m_item->asset()->path();
        auto duration = m_item->asset()->duration();
        // A missing or non-numeric duration leaves 0, which elsewhere means unknown.
        if (duration && duration->isNumeric())
            s.duration = std::max(0.0, duration->seconds());
    }
    s.anchorClock = Clock::current().now();
    s.generation = 1;
    s.seekPending = true; // the first picture is a seek to the start
    s.seekTarget = 0;
    m_seekCompletionGeneration = 1;
    s.queue->async([shared = m_shared] {
        Shared::open(shared);
        Shared::pump(shared);
    });
}

// Stops playback and marks the item failed unless an earlier failure is already recorded.
void Player::decodingFailed(Error error)
{
    assertMainThread();
    if (m_closed)
        return;
    setRate(0);
    if (m_item->status() != PlayerItemStatus::Failed)
        m_item->markFailed(std::move(error));
}

void Player::opened(bool ok, double frameRate, double duration)
{
    assertMainThread();
    if (m_closed || !ok)
        return;
    // Ticks are only scheduled once ready is set.
    m_ready = true;
    m_frameRate = frameRate;
    m_item->markReady(Time::withSeconds(duration, timeScale));
    scheduleTicks();
}

void Player::setRate(float rate)
{
    assertMainThread();
    // Negative rates and NaN become 0, which pauses.
    if (!(rate > 0))
        rate = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        auto now = Clock::current().now();
        // The clock is re-anchored at the present position before the rate changes: at media 5
        // moving from rate 1 to rate 2, time goes on from 5 at double speed with no jump.
        m_shared->anchorMedia = m_shared->mediaTimeLocked(now);
        m_shared->anchorClock = now;
        m_shared->rate = rate;
    }
    m_rate = rate;
    scheduleTicks();
    // A pump restarts decoding and the sound pumping that a pause let lapse.
    requestPump();
    reportTime(true);
}

double Player::mediaNow() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->mediaTimeLocked(Clock::current().now());
}

Time Player::currentTime() const
{
    return Time::withSeconds(mediaNow(), timeScale);
}

void Player::seekToTime(Time time, std::function<void(bool)> completion)
{
    assertMainThread();
    // A seek still waiting is answered false, after this call returns.
    if (m_seekCompletion) {
        DispatchQueue::main()->async([old = std::move(m_seekCompletion)] { old(false); });
        m_seekCompletion = nullptr;
    }
    if (m_closed) {
        if (completion)
            DispatchQueue::main()->async([completion] { completion(false); });
        return;
    }
    // A non-numeric time seeks to 0; 12 s in a 10 s movie seeks to 10.
    double target = time.isNumeric() ? std::max(0.0, time.seconds()) : 0;
    {
        std::lock_guard lock(m_shared->mutex);
        auto& s = *m_shared;
        if (s.duration > 0)
            target = std::min(target, s.duration);
        ++s.generation;
        s.seekPending = true;
        s.seekTarget = target;
        s.anchorMedia = target;
        s.anchorClock = Clock::current().now();
        s.shownUntil = target;
        // The queues are emptied at once so tick shows nothing from before the seek.
        s.video.clear();
        s.audio.clear();
        s.audioFrames = 0;
        s.decodedAll = false;
        m_seekCompletionGeneration = s.generation;
    }
    m_seekCompletion = std::move(completion);
    m_shared->queue->async([weak = std::weak_ptr<Shared>(m_shared)] { Shared::pump(weak); });
}

void Player::seekFinished(std::uint64_t generation)
{
    assertMainThread();
    // Answers of older seeks are ignored; a newer seek has its own.
    if (m_closed || generation != m_seekCompletionGeneration)
        return;
    std::shared_ptr<PixelBuffer> frame;
    bool noPictureAtAll = false;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->video.empty()) {
            // The first decoded picture is shown at once, even while paused.
            m_shared->shownUntil = m_shared->video.front().time + frameDuration(m_shared->video.front());
            frame = std::move(m_shared->video.front().pixels);
            m_shared->video.pop_front();
        } else {
            // The opening seek reads on until a picture comes: none to the end
            // means the pictures cannot be decoded, which the item says.
            noPictureAtAll = generation == 1 && m_shownFrames == 0 && m_shared->hasVideo && m_shared->decodedAll;
        }
    }
    if (frame)
        showFrame(std::move(frame));
    if (noPictureAtAll && m_item->status() != PlayerItemStatus::Failed)
        m_item->markFailed(makeMovieError(MovieErrorCode::DecodingFailed, "The movie's pictures cannot be decoded"));
    requestPump();
    // The completion is taken out before it runs, so a completion that seeks again keeps its own
    // new one.
    if (auto completion = std::move(m_seekCompletion)) {
        m_seekCompletion = nullptr;
        completion(true);
    }
    reportTime(true);
}

float Player::volume() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->volume;
}

void Player::setVolume(float volume)
{
    assertMainThread();
    std::lock_guard lock(m_shared->mutex);
    // NaN or infinite volume becomes 1 and 1.7 becomes 1; pushAudioLocked applies it to sound
    // handed over afterwards.
    m_shared->volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
}

ObserverToken Player::addPeriodicTimeObserver(Time interval, std::function<void(Time)> callback)
{
    assertMainThread();
    double seconds = interval.isNumeric() ? interval.seconds() : 0;
    TimeObserver observer;
    // A non-positive or non-finite interval becomes 0.1 s.
    observer.interval = std::isfinite(seconds) && seconds > 0 ? seconds : 0.1;
    observer.callback = std::move(callback);
    return Observers<TimeObserver>::add(m_timeObservers, std::move(observer));
}

ObserverToken Player::addFrameObserver(std::function<void()> callback)
{
    assertMainThread();
    return Observers<std::function<void()>>::add(m_frameObservers, std::move(callback));
}

void Player::close()
{
    assertMainThread();
    if (m_closed)
        return;
    m_closed = true;
    // Raised before taking the mutex: a decoding step runs without the lock and stops at this
    // flag.
    m_shared->stop->store(true, std::memory_order_relaxed);
    if (m_ticker)
        m_ticker->invalidate();
    m_ticker = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
        m_shared->video.clear();
        m_shared->audio.clear();
    }
    if (auto completion = std::move(m_seekCompletion)) {
        m_seekCompletion = nullptr;
        DispatchQueue::main()->async([completion] { completion(false); });
    }
    // The decoder and the sound device are let go on the queue that uses
    // them, which the stop flag frees within a packet; waited for with a bound.
    if (m_shared->queue) {
        // Set by the release task; the wait is bounded, and the task keeps Shared alive through
        // its copy if it runs later.
        auto released = std::make_shared<std::promise<void>>();
        auto done = released->get_future();
        m_shared->queue->async([shared = m_shared, released] {
            shared->decoder.reset();
            shared->resampler.reset();
            if (shared->output && shared->outputOpen)
                shared->output->close();
            shared->outputOpen = false;
            released->set_value();
        });
        // At the process's ending a picture being decoded is abandoned, not waited for.
        if (!ProcessEnding::hasBegun())
            done.wait_for(closeWaitLimit);
    }
    // Tokens removed after this find no entry.
    m_timeObservers->entries.clear();
    m_frameObservers->entries.clear();
}

void Player::scheduleTicks()
{
    if (m_ticker)
        m_ticker->invalidate();
    m_ticker = nullptr;
    if (m_closed || !m_ready || m_rate <= 0)
        return;
    // Two ticks per frame at the current rate, clamped: 25 fps at rate 1 gives 0.02 s, and 24 fps
    // at rate 0.25 gives 1/12 s, cut to 1/30.
    double interval = m_frameRate > 0 ? 1.0 / (2 * m_frameRate * m_rate) : 1.0 / 30;
    interval = std::clamp(interval, 1.0 / 240, 1.0 / 30);
    m_ticker = Timer::scheduled(interval, true, bindWeak(weakFrom(this), [](Player& self, Timer&) { self.tick(); }));
}

void Player::tick()
{
    assertMainThread();
    if (m_closed)
        return;
    std::shared_ptr<PixelBuffer> newest;
    bool ended = false;
    {
        std::lock_guard lock(m_shared->mutex);
        auto& s = *m_shared;
        double now = s.mediaTimeLocked(Clock::current().now());
        long popped = 0;
        // Every picture whose time is reached leaves the queue; only the newest is shown, with a
        // tolerance of 1e-9 s.
        while (!s.video.empty() && s.video.front().time <= now + 1e-9) {
            s.shownUntil = s.video.front().time + frameDuration(s.video.front());
            newest = std::move(s.video.front().pixels);
            s.video.pop_front();
            ++popped;
        }
        // Three pictures due in one tick count two as dropped.
        if (popped > 1)
            m_droppedFrames += popped - 1;
        // Decoding that falls behind holds the clock at the picture shown, as
        // a stall would: the time shown (and the sound) follow the picture
        // rather than run ahead of it to the end.
        if (s.hasVideo && s.video.empty() && !s.decodedAll && !s.seekPending && s.rate > 0 && s.needsMore()
            && now > s.shownUntil) {
            s.anchorMedia = s.shownUntil;
            s.anchorClock = Clock::current().now();
            now = s.shownUntil;
        }
        // With a known duration the end is the clock reaching it; with none, the sound queue
        // running out.
        bool drained = s.decodedAll && !s.seekPending && s.video.empty();
        ended = drained && ((s.duration > 0 && now >= s.duration - 1e-6) || (s.duration <= 0 && s.audio.empty()));
    }
    if (newest)
        showFrame(std::move(newest));
    requestPump();
    if (ended) {
        reachedEnd();
        return;
    }
    reportTime(false);
}

// Freezes the clock at the present position, stops the ticker and posts the end notification with
// the item.
void Player::reachedEnd()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->anchorMedia = m_shared->mediaTimeLocked(Clock::current().now());
        m_shared->anchorClock = Clock::current().now();
        m_shared->rate = 0;
    }
    m_rate = 0;
    scheduleTicks();
    reportTime(true);
    NotificationCenter::defaultCenter().post(PlayerItemDidPlayToEndTimeNotification, m_item);
}

void Player::reportTime(bool force)
{
    if (m_timeObservers->entries.empty())
        return;
    double now = mediaNow();
    Time time = Time::withSeconds(now, timeScale);
    for (auto id : m_timeObservers->ids()) {
        auto found = m_timeObservers->entries.find(id);
        if (found == m_timeObservers->entries.end())
            continue;
        auto& observer = found->second;
        // Unforced reports wait out the interval: with 0.5 s and a last report at 1.2, a tick at
        // 1.6 is skipped and one at 1.7 reports; a negative lastReported reports at once.
        if (!force && observer.lastReported >= 0 && std::abs(now - observer.lastReported) < observer.interval - 1e-9)
            continue;
        observer.lastReported = now;
        auto callback = observer.callback; // the callback may remove its own registration
        callback(time);
    }
}

void Player::showFrame(std::shared_ptr<PixelBuffer> frame)
{
    // Frame observers are called after m_currentFrame holds the new picture.
    m_currentFrame = std::move(frame);
    ++m_shownFrames;
    for (auto id : m_frameObservers->ids()) {
        auto found = m_frameObservers->entries.find(id);
        if (found == m_frameObservers->entries.end())
            continue;
        auto callback = found->second;
        callback();
    }
}

void Player::requestPump()
{
    {
        std::lock_guard lock(m_shared->mutex);
        // Nothing is posted while a pump waits, after close, or before start made the queue.
        if (m_shared->pumpQueued || m_shared->closed || !m_shared->queue)
            return;
        m_shared->pumpQueued = true;
    }
    m_shared->queue->async([weak = std::weak_ptr<Shared>(m_shared)] { Shared::pump(weak); });
}
