#pragma once
// CaptureAudioChannel: the level of one channel of the sound flowing through
// an audio connection, read live from the connection's AudioLevelMeter (RMS
// of the latest buffer and a decaying peak hold, in dBFS, floored at -160).
//
// Threading: read from any thread.

#include "platform/audio/AudioLevelMeter.h"

#include <memory>

class CaptureAudioChannel {
public:
    static std::shared_ptr<CaptureAudioChannel> create(std::shared_ptr<const AudioLevelMeter> meter, size_t index)
    {
        return std::shared_ptr<CaptureAudioChannel>(new CaptureAudioChannel(std::move(meter), index));
    }

    float averagePowerLevel() const { return level().averagePowerLevel; }
    float peakHoldLevel() const { return level().peakHoldLevel; }

private:
    CaptureAudioChannel(std::shared_ptr<const AudioLevelMeter> meter, size_t index)
        : m_meter(std::move(meter))
        , m_index(index)
    {
    }
    AudioLevelMeter::ChannelLevel level() const
    {
        auto levels = m_meter->levels();
        return m_index < levels.size() ? levels[m_index] : AudioLevelMeter::ChannelLevel {};
    }

    std::shared_ptr<const AudioLevelMeter> m_meter;
    size_t m_index;
};
