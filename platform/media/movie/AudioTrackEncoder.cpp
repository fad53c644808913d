/*
 * Encodes one sound track with libavcodec. create checks the settings and opens the encoder. Each
 * encode call converts a PCM block through a libswresample resampler into an audio FIFO, and drain
 * cuts the FIFO into encoder-sized frames with running timestamps. The first block fixes where the
 * track starts and later blocks follow it with no gap, so the FIFO and m_nextPts carry state from
 * call to call. flush empties the resampler, the FIFO and then the encoder, in that order, at the
 * end of the track.
 */
#include "platform/media/movie/AudioTrackEncoder.h"

#include "platform/media/movie/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

namespace {

// Encoders without a fixed frame size (PCM) take blocks of this many frames.
constexpr int VariableFrameSize = 1024;

// Maps each codec to the libavcodec encoder name that checkSettings and create look up.
const char* encoderName(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::AAC:
        return "aac";
    case AudioCodec::AppleLossless:
        return "alac";
    case AudioCodec::LinearPCM:
        return "pcm_s16le";
    }
    return "";
}

// The sample layout each encoder is fed: AAC takes planar float, ALAC planar 16-bit and PCM
// interleaved 16-bit. The resampler converts every input to this layout.
AVSampleFormat encoderSampleFormat(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::AAC:
        return AV_SAMPLE_FMT_FLTP;
    case AudioCodec::AppleLossless:
        return AV_SAMPLE_FMT_S16P;
    case AudioCodec::LinearPCM:
        return AV_SAMPLE_FMT_S16;
    }
    return AV_SAMPLE_FMT_NONE;
}

// A null list means the encoder states no limits, so any rate passes. Otherwise the list ends with
// a zero entry.
bool rateSupported(const AVCodec* codec, int rate)
{
    if (!codec->supported_samplerates)
        return true;
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

}

std::optional<Error> AudioTrackEncoder::checkSettings(const AudioOutputSettings& settings)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(settings.codec));
    if (!codec)
        return makeMovieError(MovieErrorCode::EncoderUnavailable, "The audio format is not supported");
    int rate = static_cast<int>(settings.sampleRate);
    // Comparing back to the stored rate refuses fractional rates: 44100.5 truncates to 44100,
    // which differs, so it is refused.
    if (rate != settings.sampleRate || rate < 8000 || rate > 192000 || !rateSupported(codec, rate))
        return makeMovieError(MovieErrorCode::InvalidSettings,
            "The audio sample rate " + std::to_string(settings.sampleRate) + " Hz is not supported");
    if (settings.channelCount < 1 || settings.channelCount > 2)
        return makeMovieError(MovieErrorCode::InvalidSettings, "Only mono and stereo sound are supported");
    // AAC is encoded from float samples, so its bit depth is not checked.
    if (settings.codec != AudioCodec::AAC && settings.bitDepth != 16)
        return makeMovieError(MovieErrorCode::InvalidSettings, "Only 16-bit samples are supported");
    if (settings.encoderBitRate < 0)
        return makeMovieError(MovieErrorCode::InvalidSettings, "The audio bit rate is out of range");
    return std::nullopt;
}

AudioTrackEncoder::AudioTrackEncoder(const AudioOutputSettings& settings)
    : m_settings(settings)
{
}

AudioTrackEncoder::~AudioTrackEncoder()
{
    avcodec_free_context(&m_context);
    swr_free(&m_resampler);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
}

ErrorOr<std::unique_ptr<AudioTrackEncoder>> AudioTrackEncoder::create(const AudioOutputSettings& settings)
{
    // Runs the same checks as checkSettings, so create fails with the same errors.
    configureFFmpegLogging();
    if (auto problem = checkSettings(settings))
        return *problem;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(settings.codec));
    // The constructor is private, so make_unique cannot be used. From here on the unique_ptr owns
    // the context, FIFO and resampler, and any early return frees them through the destructor.
    std::unique_ptr<AudioTrackEncoder> encoder(new AudioTrackEncoder(settings));
    AVCodecContext* c = encoder->m_context = avcodec_alloc_context3(codec);
    if (!c)
        return makeMovieError(MovieErrorCode::EncodingFailed, "The audio encoder could not be made: out of memory");
    c->sample_rate = static_cast<int>(settings.sampleRate);
    c->sample_fmt = encoderSampleFormat(settings.codec);
    av_channel_layout_default(&c->ch_layout, settings.channelCount);
    c->time_base = AVRational { 1, c->sample_rate };
    // Asks the encoder to put its codec configuration in the context's extradata once, rather than
    // in the packets.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings.codec == AudioCodec::AAC && settings.encoderBitRate > 0)
        c->bit_rate = static_cast<std::int64_t>(settings.encoderBitRate);
    int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0)
        return movieErrorFromFFmpeg(MovieErrorCode::EncodingFailed, "The audio encoder could not be opened", ret);
    // Encoders that report no fixed frame size are fed 1024-frame blocks. The FIFO starts with
    // room for two blocks.
    encoder->m_frameSize = c->frame_size > 0 ? c->frame_size : VariableFrameSize;
    encoder->m_fifo = av_audio_fifo_alloc(c->sample_fmt, settings.channelCount, encoder->m_frameSize * 2);
    if (!encoder->m_fifo)
        return makeMovieError(MovieErrorCode::EncodingFailed, "The audio encoder could not be made: out of memory");
    return encoder;
}

ErrorOr<void> AudioTrackEncoder::prepareResampler(const AudioStreamFormat& format)
{
    // Same format as last time: the resampler and whatever it still buffers are kept.
    if (m_resampler && m_inputFormat == format)
        return {};
    if (m_resampler) {
        // Keep what the old resampler still holds before the format changes.
        if (auto flushed = resample(nullptr, 0); flushed.isError())
            return flushed;
        swr_free(&m_resampler);
    }
    AVChannelLayout inputLayout {};
    av_channel_layout_default(&inputLayout, format.channelCount);
    AVSampleFormat inputSampleFormat
        = format.sampleFormat == AudioSampleFormat::Int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
    // Converts from the block's rate, layout and packed format to the encoder's rate, layout and
    // format, so one resampler does resampling, remixing and format conversion together.
    int ret = swr_alloc_set_opts2(&m_resampler, &m_context->ch_layout, m_context->sample_fmt, m_context->sample_rate,
        &inputLayout, inputSampleFormat, static_cast<int>(format.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    if (ret >= 0)
        ret = swr_init(m_resampler);
    if (ret < 0) {
        swr_free(&m_resampler);
        return movieErrorFromFFmpeg(MovieErrorCode::EncodingFailed, "The sound could not be resampled", ret);
    }
    m_inputFormat = format;
    return {};
}

ErrorOr<void> AudioTrackEncoder::resample(const std::uint8_t* const* input, int frames)
{
    // Upper bound on output frames, counting what the resampler still buffers. A flush call with
    // zero input frames gets just that buffered amount, and zero means nothing to do.
    int capacity = swr_get_out_samples(m_resampler, frames);
    if (capacity <= 0)
        return {};
    std::uint8_t** output = nullptr;
    int ret = av_samples_alloc_array_and_samples(
        &output, nullptr, m_settings.channelCount, capacity, m_context->sample_fmt, 0);
    if (ret < 0)
        return movieErrorFromFFmpeg(MovieErrorCode::EncodingFailed, "The sound could not be resampled", ret);
    int converted = swr_convert(m_resampler, output, capacity, const_cast<const std::uint8_t**>(input), frames);
    // A short FIFO write is reported as out of memory, so no samples are lost silently.
    if (converted > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(output), converted) < converted)
        converted = AVERROR(ENOMEM);
    // The sample buffer hangs off output[0] and must be freed before the pointer array that holds
    // it.
    av_freep(&output[0]);
    av_freep(&output);
    if (converted < 0)
        return movieErrorFromFFmpeg(MovieErrorCode::EncodingFailed, "The sound could not be resampled", converted);
    return {};
}

ErrorOr<void> AudioTrackEncoder::encode(const SampleBuffer& block, Time offset, const PacketSink& sink)
{
    const AudioStreamFormat& format = block.audioFormat();
    int frames = block.frameCount();
    if (!block.isAudio() || frames <= 0 || !offset.isNumeric())
        return {};
    int skip = 0;
    if (!m_started) {
        if (offset < Time::zero()) {
            // Frames before the start are dropped: round the count up so none is kept early.
            double before = -offset.seconds() * format.sampleRate;
            // Example: an offset of -0.01 s at 48000 Hz gives before = 480 and skip = 480. The
            // 1e-9 keeps rounding noise such as 480.0000001 from skipping frame 481.
            skip = static_cast<int>(std::min<double>(frames, std::ceil(before - 1e-9)));
            if (skip >= frames)
                return {};
            offset = Time::zero();
        }
        // The first block's start, in sample-rate ticks, becomes the first pts. For example, 0.5 s
        // at 48000 Hz gives 24000. Later offsets are not read again.
        m_nextPts = offset.convertScale(m_context->sample_rate).value;
        m_started = true;
    }
    if (auto prepared = prepareResampler(format); prepared.isError())
        return prepared;
    // Input is interleaved, so one pointer covers all channels and skipping frames is a byte
    // offset of skip times bytesPerFrame.
    const std::uint8_t* data = block.audioData().data() + std::size_t(skip) * format.bytesPerFrame();
    if (auto resampled = resample(&data, frames - skip); resampled.isError())
        return resampled;
    return drain(false, sink);
}

ErrorOr<void> AudioTrackEncoder::flush(const PacketSink& sink)
{
    if (m_resampler) {
        if (auto resampled = resample(nullptr, 0); resampled.isError())
            return resampled;
    }
    if (auto drained = drain(true, sink); drained.isError())
        return drained;
    // The null frame goes last, after the FIFO is empty, so every remaining sample has reached the
    // encoder before it.
    return send(nullptr, sink);
}

ErrorOr<void> AudioTrackEncoder::drain(bool final, const PacketSink& sink)
{
    bool smallLastFrame
        = m_context->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    while (av_audio_fifo_size(m_fifo) >= m_frameSize || (final && av_audio_fifo_size(m_fifo) > 0)) {
        int available = std::min(av_audio_fifo_size(m_fifo), m_frameSize);
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return makeMovieError(MovieErrorCode::EncodingFailed, "The sound could not be encoded: out of memory");
        // A short final remainder is padded with silence up to the frame size unless the encoder
        // accepts a small last frame. Example: 300 samples left with a 1024 frame size gives a
        // 1024-sample frame whose samples 300 to 1023 are silent.
        frame->nb_samples = available < m_frameSize && !smallLastFrame ? m_frameSize : available;
        frame->format = m_context->sample_fmt;
        frame->sample_rate = m_context->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &m_context->ch_layout);
        int ret = av_frame_get_buffer(frame, 0);
        if (ret >= 0) {
            if (frame->nb_samples > available)
                av_samples_set_silence(frame->extended_data, available, frame->nb_samples - available,
                    m_settings.channelCount, m_context->sample_fmt);
            ret = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(frame->extended_data), available);
        }
        if (ret < 0) {
            av_frame_free(&frame);
            return movieErrorFromFFmpeg(MovieErrorCode::EncodingFailed, "The sound could not be encoded", ret);
        }
        frame->pts = m_nextPts;
        // Padding counts too, so the next pts follows the whole frame just sent.
        m_nextPts += frame->nb_samples;
        auto result = send(frame, sink);
        av_frame_free(&frame);
        if (result.isError())
            return result;
    }
    return {};
}

ErrorOr<void> AudioTrackEncoder::send(AVFrame* frame, const PacketSink& sink)
{
    return encodeFrame(m_context, frame, sink, "The sound");
}
