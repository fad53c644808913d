#pragma once
// PlayerDecoder: the player's reading end — one movie's pictures as BGRA
// frames no larger than full HD, and its sound as interleaved float blocks
// (mono or stereo) at the movie's own sample rate, each stamped with its
// time in seconds.  Seeking is exact: what decodes before the target is
// dropped, so the first picture out is the one showing at the target.
//
// A damaged movie can hand out packets for ever that decode to nothing (an
// edit list that repeats thousands of undecodable samples): once one stream
// has given `MaximumPacketsWithoutOutput` packets in a row and not one
// picture or sound block, decoding stops with `failure()` set.  Sound that
// stops decoding beside pictures that do not is dropped and the pictures go
// on.  Raising the stop flag given to `open` interrupts FFmpeg's reading and
// ends `decodeStep` at the next packet, from any thread.
//
// Threading: one thread at a time (the player's decoding queue); the stop
// flag from any thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/SampleBuffer.h"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SwrContext;

struct PlayerVideoFrame {
    double time = 0;
    double duration = 0;
    std::shared_ptr<PixelBuffer> pixels;
};

struct PlayerAudioBlock {
    double time = 0;
    int frameCount = 0;
    std::vector<float> samples; // frameCount × channels, interleaved
};

class PlayerDecoder {
public:
    // Packets of one stream in a row that gave nothing before decoding stops:
    // far more than any decoder's delay (frame threads, reordering), far
    // fewer than a damaged movie can repeat.  Those an edit list skips do not
    // count: they give nothing by design.
    static constexpr int MaximumPacketsWithoutOutput = 300;

    using StopFlag = std::shared_ptr<const std::atomic<bool>>;
    static ErrorOr<std::unique_ptr<PlayerDecoder>> open(const std::string& path, StopFlag stop = nullptr);
    ~PlayerDecoder();
    PlayerDecoder(const PlayerDecoder&) = delete;
    PlayerDecoder& operator=(const PlayerDecoder&) = delete;

    bool hasVideo() const;
    bool hasAudio() const;
    double frameRate() const;
    // Float32, the movie's sample rate, one or two channels.
    AudioStreamFormat audioFormat() const;

    void seek(double seconds);
    // Reads one packet and appends what it decodes; false once all is out,
    // decoding stopped (`failure`) or the stop flag is up.
    bool decodeStep(std::deque<PlayerVideoFrame>& video, std::deque<PlayerAudioBlock>& audio);
    // Why decoding stopped before the end of the movie.
    const std::optional<Error>& failure() const;

private:
    struct State;
    explicit PlayerDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Plays sound as if it had been recorded at `rate` × its sample rate, so
// pitch follows speed, as tape does.  Keeps its filter between blocks for a
// seamless sound; a new rate starts a new filter.
class VarispeedResampler {
public:
    explicit VarispeedResampler(AudioStreamFormat format);
    ~VarispeedResampler();
    VarispeedResampler(const VarispeedResampler&) = delete;
    VarispeedResampler& operator=(const VarispeedResampler&) = delete;

    // Interleaved float samples at the format's rate; empty on failure.
    std::vector<float> process(const PlayerAudioBlock& block, double rate, float gain);

private:
    AudioStreamFormat m_format;
    SwrContext* m_context = nullptr;
    int m_inputRate = 0;
};
