#pragma once
// CaptureAudioChannel: the level of one channel of sound flowing through an
// audio connection, in dBFS (0 is full scale).  The average power is the RMS
// of the latest buffer (a full-scale square wave reads 0, a full-scale sine
// about -3); the peak hold is the largest sample seen, falling by 20 dB per
// second once nothing louder comes.  Both read -160 in silence and never less.
//
// Threading: the audio thread updates, anyone reads (atomics).

#include "platform/foundation/SampleBuffer.h"

#include <atomic>
#include <memory>

class CaptureAudioChannel {
public:
    static constexpr float MinimumLevel = -160;
    static constexpr float PeakDecayPerSecond = 20;

    static std::shared_ptr<CaptureAudioChannel> create() { return std::shared_ptr<CaptureAudioChannel>(new CaptureAudioChannel()); }

    float averagePowerLevel() const { return m_average.load(); }
    float peakHoldLevel() const { return m_peak.load(); }

    // Meters channel `channel` of an interleaved PCM buffer.
    void meter(const SampleBuffer& buffer, int channel);

private:
    CaptureAudioChannel() = default;
    std::atomic<float> m_average { MinimumLevel };
    std::atomic<float> m_peak { MinimumLevel };
    double m_lastTime = -1; // seconds of the previous buffer; audio thread only
};
