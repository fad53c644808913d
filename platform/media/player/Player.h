#pragma once
// Player: plays one PlayerItem — pictures into `currentFrame` for a
// PlayerView, sound into an AudioOutput.  `rate` 0 is paused, any other value
// plays at that speed (1 = as recorded); negative rates are not played.  The
// sound follows the speed in pitch (varispeed).  Time comes from the run
// loop's clock (virtual in tests): a picture whose moment has passed is
// dropped, never shown late; decoding that cannot keep up holds the clock at
// the picture shown until the next comes, so the time follows the picture.  Sound is
// queued a little ahead of the clock; where there is no sound device the
// movie plays silently.
//
// Life cycle: `create` opens the decoders on a queue of the player's own and
// marks the item ReadyToPlay (or Failed) on the main thread, showing the first
// picture; a movie with pictures none of which decodes is then marked Failed.
// Decoding that stops making progress (PlayerDecoder) marks the item Failed
// and stops the player, whenever it happens.  The end of the item stops the
// player (rate 0) and posts PlayerItemDidPlayToEndTimeNotification.  `close`
// (or the destructor) interrupts decoding and closes the sound device; it
// waits for the decoder to let go for a second at most, and a decoder
// still inside FFmpeg then lets go on its own queue when it comes out.
//
// Threading: main thread only.  Periodic time observers and frame observers
// run on the main thread; once their token is gone no callback runs.

#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/Time.h"

#include <functional>
#include <map>
#include <memory>

class AudioOutput;
struct PlayerVideoFrame;
class PlayerItem;
class Timer;

class Player : public std::enable_shared_from_this<Player> {
public:
    using AudioOutputFactory = std::function<std::shared_ptr<AudioOutput>()>;
    // Where players get their sound output (the app's assembly sets the
    // desktop's sound device; tests a recording one).  Unset: silent.
    static void setAudioOutputFactory(AudioOutputFactory factory);

    static std::shared_ptr<Player> create(std::shared_ptr<PlayerItem> item);
    static std::shared_ptr<Player> create(std::shared_ptr<PlayerItem> item, std::shared_ptr<AudioOutput> output);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    const std::shared_ptr<PlayerItem>& currentItem() const { return m_item; }

    float rate() const { return m_rate; }
    void setRate(float rate);
    void play() { setRate(1); }
    void pause() { setRate(0); }

    Time currentTime() const;
    // Exact: the picture shown afterwards is the one at `time` (clamped to the
    // item).  The completion runs on the main thread with true, or false when
    // a later seek replaced this one or the player closed first.
    void seekToTime(Time time, std::function<void(bool finished)> completion = {});

    // Playback gain, 0 to 1.
    float volume() const;
    void setVolume(float volume);

    // Calls `callback` with the current time every `interval` of playback
    // (no more often than every picture update), and when the time jumps (a
    // seek, a rate change, the end).  An interval that is not a positive
    // number uses 0.1 s.
    ObserverToken addPeriodicTimeObserver(Time interval, std::function<void(Time)> callback);

    // The picture to show now; null before the first.
    std::shared_ptr<PixelBuffer> currentFrame() const { return m_currentFrame; }
    // Called when `currentFrame` changes.
    ObserverToken addFrameObserver(std::function<void()> callback);

    // Pictures dropped because their moment had passed (for tests and benchmarks).
    long droppedFrameCount() const { return m_droppedFrames; }
    long shownFrameCount() const { return m_shownFrames; }
    // Makes each decoding step take `seconds` of the clock more: a machine
    // that cannot keep up, for tests.
    void setDecodingDelayForTesting(double seconds);

    void close();

private:
    struct Shared;
    struct TimeObserver {
        double interval = 0.1;
        double lastReported = -1;
        std::function<void(Time)> callback;
    };
    template <typename Entry> struct Observers;

    Player(std::shared_ptr<PlayerItem> item, std::shared_ptr<AudioOutput> output);
    void start();
    void opened(bool ok, double frameRate, double duration);
    void decodingFailed(Error error);
    void seekFinished(std::uint64_t generation);
    void tick();
    void scheduleTicks();
    void reachedEnd();
    void reportTime(bool force);
    void showFrame(std::shared_ptr<PixelBuffer> frame);
    void requestPump();
    double mediaNow() const;
    double frameDuration(const PlayerVideoFrame& frame) const;

    std::shared_ptr<PlayerItem> m_item;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Observers<TimeObserver>> m_timeObservers;
    std::shared_ptr<Observers<std::function<void()>>> m_frameObservers;
    std::shared_ptr<Timer> m_ticker;
    std::shared_ptr<PixelBuffer> m_currentFrame;
    std::function<void(bool)> m_seekCompletion;
    std::uint64_t m_seekCompletionGeneration = 0;
    float m_rate = 0;
    double m_frameRate = 0;
    bool m_ready = false;
    bool m_closed = false;
    long m_droppedFrames = 0;
    long m_shownFrames = 0;
};
