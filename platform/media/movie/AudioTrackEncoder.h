#pragma once
// AudioTrackEncoder: turns blocks of PCM into compressed packets for one
// sound track — resampled and remixed to the asked rate and channel count,
// cut into the encoder's frame size, and laid end to end from where the
// first block starts on the track.
//
// Threading: one thread at a time (the writer's encoder thread).

#include "platform/foundation/Error.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/media/movie/FFmpegSupport.h"
#include "platform/media/movie/OutputSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class AudioTrackEncoder {
public:
    // A reason the settings cannot be encoded, if any.
    static std::optional<Error> checkSettings(const AudioOutputSettings& settings);
    static ErrorOr<std::unique_ptr<AudioTrackEncoder>> create(const AudioOutputSettings& settings);
    ~AudioTrackEncoder();
    AudioTrackEncoder(const AudioTrackEncoder&) = delete;
    AudioTrackEncoder& operator=(const AudioTrackEncoder&) = delete;

    const AVCodecContext* context() const { return m_context; }

    // `offset` is the block's start relative to the track's start; the part
    // before the start is dropped.  After the first block, sound runs on
    // without gaps.
    ErrorOr<void> encode(const SampleBuffer& block, Time offset, const PacketSink& sink);
    // Drains the resampler and the encoder at the end of the track.
    ErrorOr<void> flush(const PacketSink& sink);

private:
    explicit AudioTrackEncoder(const AudioOutputSettings& settings);
    ErrorOr<void> prepareResampler(const AudioStreamFormat& format);
    ErrorOr<void> resample(const std::uint8_t* const* input, int frames);
    ErrorOr<void> drain(bool final, const PacketSink& sink);
    ErrorOr<void> send(AVFrame* frame, const PacketSink& sink);

    AudioOutputSettings m_settings;
    AVCodecContext* m_context = nullptr;
    SwrContext* m_resampler = nullptr;
    std::optional<AudioStreamFormat> m_inputFormat;
    AVAudioFifo* m_fifo = nullptr;
    int m_frameSize = 0;
    bool m_started = false;
    std::int64_t m_nextPts = 0;
};
