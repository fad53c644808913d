/*
 * Builds immutable video or audio sample buffers behind shared pointers, returning null for input
 * they cannot describe. Audio duration and frame count are derived from the byte size and the
 * stream format.
 */
#include "platform/foundation/SampleBuffer.h"

std::shared_ptr<SampleBuffer> SampleBuffer::createVideo(std::shared_ptr<PixelBuffer> pixels, Time presentationTime, Time duration)
{
    if (!pixels)
        return nullptr;
    auto s = std::shared_ptr<SampleBuffer>(new SampleBuffer);
    s->m_pixels = std::move(pixels);
    s->m_presentationTime = presentationTime;
    s->m_duration = duration;
    return s;
}

std::shared_ptr<SampleBuffer> SampleBuffer::createAudio(AudioStreamFormat format, std::vector<std::uint8_t> data, Time presentationTime)
{
    // channelCount is tested first, so bytesPerFrame is nonzero before the modulo. The
    // !(sampleRate > 0) form also rejects NaN.
    if (format.channelCount <= 0 || !(format.sampleRate > 0) || data.size() % format.bytesPerFrame() != 0)
        return nullptr;
    auto s = std::shared_ptr<SampleBuffer>(new SampleBuffer);
    s->m_audioFormat = format;
    int frames = static_cast<int>(data.size() / format.bytesPerFrame());
    s->m_audio = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
    s->m_presentationTime = presentationTime;
    // Example: stereo Float32 is 8 bytes a frame, so 960 bytes give 120 frames and, at 48000 Hz,
    // Time(120, 48000). A rate below 1 truncates to 0 and gives an invalid duration.
    int scale = static_cast<int>(format.sampleRate);
    s->m_duration = scale > 0 ? Time(frames, scale) : Time::invalid();
    return s;
}

const std::vector<std::uint8_t>& SampleBuffer::audioData() const
{
    static const std::vector<std::uint8_t> empty;
    return m_audio ? *m_audio : empty;
}

int SampleBuffer::frameCount() const
{
    if (m_pixels)
        return 1;
    return m_audio ? static_cast<int>(m_audio->size() / m_audioFormat.bytesPerFrame()) : 0;
}

std::shared_ptr<SampleBuffer> SampleBuffer::copyWithTiming(Time presentationTime, Time duration) const
{
    // The copy constructor copies the shared pointers, so the new buffer shares the pixel or audio
    // payload.
    auto s = std::shared_ptr<SampleBuffer>(new SampleBuffer(*this));
    s->m_presentationTime = presentationTime;
    s->m_duration = duration;
    return s;
}
