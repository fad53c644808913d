#pragma once
// AudioLevelMeter: the levels of an audio stream per channel, in dBFS (0 is
// full scale, quieter is negative, silence floors at -160):
//   - average power: the RMS of the most recent buffer (20·log10 RMS, so a
//     full-scale sine reads -3 dBFS);
//   - peak hold: the highest sample, held for `peakHoldSeconds` and then
//     falling by `peakDecayDecibelsPerSecond` until a higher peak comes.
// Time is the audio's own (frames over sample rate), so the readings do not
// depend on when buffers happen to be processed.  A change of channel count
// starts the channels afresh.
//
// Threading: `process` on the thread that delivers the buffers, the readings
// from any thread; one mutex guards the channel state.

#include "platform/foundation/SampleBuffer.h"

#include <mutex>
#include <vector>

class AudioLevelMeter {
public:
    static constexpr float minimumLevel = -160.0f;
    static constexpr double peakHoldSeconds = 0.5;
    static constexpr double peakDecayDecibelsPerSecond = 20.0;

    struct ChannelLevel {
        float averagePowerLevel = minimumLevel;
        float peakHoldLevel = minimumLevel;
    };

    AudioLevelMeter() = default;
    AudioLevelMeter(const AudioLevelMeter&) = delete;
    AudioLevelMeter& operator=(const AudioLevelMeter&) = delete;

    // Takes in one audio buffer; video buffers and empty ones are ignored.
    void process(const SampleBuffer& buffer);
    // Forgets every channel (a new recording, a stopped input).
    void reset();

    // One entry per channel of the last buffer; empty before the first.
    std::vector<ChannelLevel> levels() const;

    // 20·log10(amplitude), at least minimumLevel (also for 0 and NaN).
    static float decibels(double amplitude);

private:
    struct Channel {
        ChannelLevel level;
        float heldPeak = minimumLevel;
        double heldAt = 0; // audio time at which heldPeak was reached
    };

    mutable std::mutex m_mutex; // guards m_channels and m_audioTime
    std::vector<Channel> m_channels;
    double m_audioTime = 0; // seconds of audio processed
};
