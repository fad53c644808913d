#pragma once
// SampleBuffer: one video frame (a PixelBuffer) or one block of PCM audio,
// with its presentation time and duration — what capture outputs deliver and
// the movie writer appends.  Immutable once made; `copyWithTiming` makes a new
// buffer that shares the payload (timelapse retiming, session offsets).
// Threading: safe to hand between threads; nobody changes a payload once shared.

#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/Time.h"

#include <cstdint>
#include <memory>
#include <vector>

enum class MediaType { Video, Audio };

enum class AudioSampleFormat { Int16, Float32 }; // interleaved

struct AudioStreamFormat {
    double sampleRate = 48000;
    int channelCount = 1;
    AudioSampleFormat sampleFormat = AudioSampleFormat::Float32;
    int bytesPerFrame() const { return channelCount * (sampleFormat == AudioSampleFormat::Int16 ? 2 : 4); }
    bool operator==(const AudioStreamFormat&) const = default;
};

class SampleBuffer {
public:
    static std::shared_ptr<SampleBuffer> createVideo(std::shared_ptr<PixelBuffer> pixels, Time presentationTime, Time duration);
    // `data` holds frameCount interleaved frames in `format`.
    static std::shared_ptr<SampleBuffer> createAudio(AudioStreamFormat format, std::vector<std::uint8_t> data,
        Time presentationTime);

    bool isVideo() const { return m_pixels != nullptr; }
    bool isAudio() const { return m_audio != nullptr; }
    MediaType mediaType() const { return isVideo() ? MediaType::Video : MediaType::Audio; }

    Time presentationTime() const { return m_presentationTime; }
    Time duration() const { return m_duration; }

    const std::shared_ptr<PixelBuffer>& pixelBuffer() const { return m_pixels; }

    const AudioStreamFormat& audioFormat() const { return m_audioFormat; }
    const std::vector<std::uint8_t>& audioData() const; // empty for video
    int frameCount() const; // audio frames; 1 for video

    std::shared_ptr<SampleBuffer> copyWithTiming(Time presentationTime, Time duration) const;

private:
    SampleBuffer() = default;
    std::shared_ptr<PixelBuffer> m_pixels;
    std::shared_ptr<const std::vector<std::uint8_t>> m_audio;
    AudioStreamFormat m_audioFormat;
    Time m_presentationTime;
    Time m_duration;
};
