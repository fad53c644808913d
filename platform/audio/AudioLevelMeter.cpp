/*
 * Measures per-channel levels of interleaved audio buffers. `process` first sums squares and finds
 * peaks for every channel without the lock. Then, under the mutex, it advances the audio clock by
 * the buffer's duration and updates each channel's average power and held peak. `levels` copies
 * the latest readings, and `reset` clears them.
 */
#include "platform/audio/AudioLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sample i of an interleaved buffer, as -1...1.
double sampleAt(const std::uint8_t* data, AudioSampleFormat format, size_t index)
{
    if (format == AudioSampleFormat::Int16) {
        std::int16_t s;
        std::memcpy(&s, data + index * sizeof s, sizeof s);
        // Dividing by 32768 maps -32768 to exactly -1, while 32767 reads just under 1.
        return s / 32768.0;
    }
    float f;
    std::memcpy(&f, data + index * sizeof f, sizeof f);
    // A NaN or infinite float counts as silence, so one bad sample cannot poison the buffer's
    // sums.
    return std::isfinite(f) ? f : 0.0;
}

}

float AudioLevelMeter::decibels(double amplitude)
{
    // The negated test sends NaN, as well as zero and negatives, to the floor.
    if (!(amplitude > 0))
        return minimumLevel;
    return static_cast<float>(std::max<double>(20.0 * std::log10(amplitude), minimumLevel));
}

void AudioLevelMeter::process(const SampleBuffer& buffer)
{
    if (!buffer.isAudio())
        return;
    auto& format = buffer.audioFormat();
    int frames = buffer.frameCount();
    int channels = format.channelCount;
    if (frames <= 0 || channels <= 0 || !(format.sampleRate > 0))
        return;

    std::vector<double> sumOfSquares(channels, 0.0);
    std::vector<double> peak(channels, 0.0);
    auto* data = buffer.audioData().data();
    for (int frame = 0; frame < frames; ++frame) {
        for (int c = 0; c < channels; ++c) {
            double s = sampleAt(data, format.sampleFormat, static_cast<size_t>(frame) * channels + c);
            sumOfSquares[c] += s * s;
            peak[c] = std::max(peak[c], std::abs(s));
        }
    }

    std::lock_guard lock(m_mutex);
    if (static_cast<int>(m_channels.size()) != channels)
        m_channels.assign(channels, Channel {});
    m_audioTime += frames / format.sampleRate;
    for (int c = 0; c < channels; ++c) {
        auto& channel = m_channels[c];
        channel.level.averagePowerLevel = decibels(std::sqrt(sumOfSquares[c] / frames));
        float bufferPeak = decibels(peak[c]);
        // Example: with a peak held at 1.0 s and the clock now at 2.0 s, sinceHeld is 2.0 - 1.0 -
        // 0.5 = 0.5, so the peak has fallen 0.5 × 20 = 10 dB. During the hold, sinceHeld is
        // negative and is clamped to no decay.
        double sinceHeld = m_audioTime - channel.heldAt - peakHoldSeconds;
        float decayed = channel.heldPeak - static_cast<float>(std::max(0.0, sinceHeld) * peakDecayDecibelsPerSecond);
        // A new peak at or above the decayed value restarts the hold from now. Otherwise the
        // reading keeps falling from the same heldPeak, never below minimumLevel.
        if (bufferPeak >= decayed) {
            channel.heldPeak = bufferPeak;
            channel.heldAt = m_audioTime;
            channel.level.peakHoldLevel = bufferPeak;
        } else {
            channel.level.peakHoldLevel = std::max(decayed, minimumLevel);
        }
    }
}

void AudioLevelMeter::reset()
{
    std::lock_guard lock(m_mutex);
    m_channels.clear();
    m_audioTime = 0;
}

std::vector<AudioLevelMeter::ChannelLevel> AudioLevelMeter::levels() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ChannelLevel> result;
    result.reserve(m_channels.size());
    for (auto& channel : m_channels)
        result.push_back(channel.level);
    return result;
}
