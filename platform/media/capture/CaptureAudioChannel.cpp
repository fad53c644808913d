/*
 * Meters one channel of an interleaved audio buffer: the RMS of its samples becomes the average
 * level, and the largest absolute sample feeds a peak hold, both in decibels and never below
 * MinimumLevel. Int16 samples are scaled by 1/32768; any other format is read as 32-bit float.
 * Between calls, the held peak falls by PeakDecayPerSecond for each second of presentation time,
 * and any louder new peak replaces it.
 */
#include "platform/media/capture/CaptureAudioChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static float toDecibels(double amplitude)
{
    // Zero, negative and NaN amplitudes all fail this test and give the floor, so log10(0) never
    // yields minus infinity; 0.5 gives about -6.02 dB.
    if (!(amplitude > 0))
        return CaptureAudioChannel::MinimumLevel;
    return std::max(CaptureAudioChannel::MinimumLevel, float(20 * std::log10(amplitude)));
}

void CaptureAudioChannel::meter(const SampleBuffer& buffer, int channel)
{
    auto& format = buffer.audioFormat();
    int frames = buffer.frameCount();
    if (!buffer.isAudio() || channel < 0 || channel >= format.channelCount || frames <= 0)
        return;
    const auto& data = buffer.audioData();
    double sumSquares = 0, peak = 0;
    for (int i = 0; i < frames; ++i) {
        // Samples are interleaved by frame: with 2 channels, channel 1 of frame 3 is sample 7, at
        // byte 14 for Int16 or byte 28 for float.
        size_t index = size_t(i) * format.channelCount + channel;
        double sample;
        if (format.sampleFormat == AudioSampleFormat::Int16) {
            std::int16_t v;
            // Copying the bytes out avoids a misaligned or type-punned read of the byte data.
            std::memcpy(&v, data.data() + index * 2, 2);
            sample = v / 32768.0;
        } else {
            float v;
            std::memcpy(&v, data.data() + index * 4, 4);
            sample = v;
        }
        sumSquares += sample * sample;
        peak = std::max(peak, std::fabs(sample));
    }
    m_average = toDecibels(std::sqrt(sumSquares / frames));
    double now = buffer.presentationTime().seconds();
    float held = m_peak.load();
    // Decay applies only once an earlier finite time exists and time has moved forward; a repeated
    // or backward timestamp keeps the held value unchanged.
    if (m_lastTime >= 0 && std::isfinite(now) && now > m_lastTime)
        held = std::max(MinimumLevel, held - float(PeakDecayPerSecond * (now - m_lastTime)));
    // A non-finite time leaves the last good time in place, so later decay is measured from it.
    m_lastTime = std::isfinite(now) ? now : m_lastTime;
    m_peak = std::max(held, toDecibels(peak));
}
