#include "platform/media/player/internal/PlayerDecoder.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/media/movie/FFmpegSupport.h"
#include "platform/media/movie/MovieDecodingTurn.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Pictures larger than this are scaled down as they are decoded: the player
// shows them on a screen, and a queue of 4K frames would cost gigabytes.
constexpr int maximumPictureWidth = 1920;
constexpr int maximumPictureHeight = 1080;

// The longest the player waits for a thumbnail of its clip to let go of its
// decoder: one packet's decoding, on any machine.
constexpr double GrabPatienceSeconds = 10;

struct CodecCloser {
    void operator()(AVCodecContext* c) const { freeMovieDecoder(&c); }
};
using CodecPointer = std::unique_ptr<AVCodecContext, CodecCloser>;

ErrorOr<CodecPointer> openDecoder(const AVStream* stream)
{
    AVCodecContext* context = nullptr;
    int ret = openMovieDecoder(stream, MovieDecoderUse::Playing, &context);
    if (ret == AVERROR_DECODER_NOT_FOUND)
        return makeMovieError(MovieErrorCode::DecodingFailed, "The movie uses a codec that cannot be decoded");
    if (ret < 0)
        return movieErrorFromFFmpeg(MovieErrorCode::DecodingFailed, "The movie cannot be decoded", ret);
    return CodecPointer(context);
}

}

struct PlayerDecoder::State {
    // Let go of last, once the decoders are freed.
    std::unique_ptr<MovieDecodingTurn> playing;
    FormatContextPointer format;
    int videoStream = -1;
    int audioStream = -1;
    CodecPointer video;
    CodecPointer audio;
    double frameRate = 0;
    AudioStreamFormat audioFormat;
    SwsContext* scaler = nullptr;
    std::shared_ptr<PixelBufferPool> pool;
    std::array<int, 6> scalerShape {};
    SwrContext* converter = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double dropBefore = 0; // frames ending before this are dropped (exact seeking)
    bool draining = false;
    StopFlag stop;
    AVIOInterruptCB opener {}; // the interrupt callback the movie was opened with
    // Packets of each stream in a row that gave nothing.
    int videoPacketsWithoutOutput = 0;
    int audioPacketsWithoutOutput = 0;
    bool soundDropped = false;
    std::optional<Error> failure;

    ~State()
    {
        // The movie closes after the stop flag has gone: it must not ask us any more.
        if (format)
            format->interrupt_callback = opener;
        sws_freeContext(scaler);
        swr_free(&converter);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }

    // FFmpeg asks this between its own steps: a raised stop flag ends them,
    // and so does whatever the opener asked for.
    static int interrupted(void* opaque)
    {
        auto* self = static_cast<State*>(opaque);
        if (self->stopped())
            return 1;
        return self->opener.callback ? self->opener.callback(self->opener.opaque) : 0;
    }

    double secondsOf(std::int64_t pts, int streamIndex) const
    {
        if (pts == AV_NOPTS_VALUE)
            return 0;
        return pts * av_q2d(format->streams[streamIndex]->time_base);
    }

    // How many frames came out, dropped ones included: each is progress.
    int receiveVideo(std::deque<PlayerVideoFrame>& out)
    {
        int received = 0;
        while (receiveMovieFrame(video.get(), frame) >= 0) {
            ++received;
            double time = secondsOf(frame->best_effort_timestamp, videoStream);
            double duration = frameRate > 0 ? 1.0 / frameRate : 0;
            if (time + duration <= dropBefore + 1e-6 && duration > 0) {
                av_frame_unref(frame);
                continue;
            }
            if (auto pixels = convert(frame))
                out.push_back({ time, duration, std::move(pixels) });
            av_frame_unref(frame);
        }
        return received;
    }

    std::shared_ptr<PixelBuffer> convert(const AVFrame* f)
    {
        if (f->width <= 0 || f->height <= 0)
            return nullptr;
        double shrink
            = std::min({ 1.0, double(maximumPictureWidth) / f->width, double(maximumPictureHeight) / f->height });
        int width = std::max(2, int(std::lround(f->width * shrink)));
        int height = std::max(2, int(std::lround(f->height * shrink)));
        // Pictures come from a pool: a fresh 8 MB buffer per frame costs more than decoding it.
        if (!pool || pool->width() != width || pool->height() != height)
            pool = PixelBufferPool::create(PixelFormat::BGRA32, width, height, 12);
        auto pixels = pool ? pool->makeBuffer() : nullptr;
        if (!pixels)
            return nullptr;
        // One scaler per picture shape and colour tag: making one (or changing
        // its colour details) rebuilds its tables, far too slow for every frame.
        std::array<int, 6> shape { f->width, f->height, f->format, width, height,
            swscaleColorSpace(f->colorspace) * 2 + (f->color_range == AVCOL_RANGE_JPEG) };
        if (!scaler || shape != scalerShape) {
            sws_freeContext(scaler);
            scaler = sws_getContext(f->width, f->height, AVPixelFormat(f->format), width, height, AV_PIX_FMT_BGRA,
                SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!scaler)
                return nullptr;
            const int* coefficients = sws_getCoefficients(swscaleColorSpace(f->colorspace));
            sws_setColorspaceDetails(
                scaler, coefficients, f->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0, 1 << 16, 1 << 16);
            scalerShape = shape;
        }
        std::uint8_t* destination[4] = { pixels->baseAddress(0) };
        int stride[4] = { int(pixels->bytesPerRow(0)) };
        sws_scale(scaler, f->data, f->linesize, 0, f->height, destination, stride);
        return pixels;
    }

    int receiveAudio(std::deque<PlayerAudioBlock>& out)
    {
        int received = 0;
        while (avcodec_receive_frame(audio.get(), frame) >= 0) {
            ++received;
            double time = secondsOf(frame->best_effort_timestamp, audioStream);
            double duration = frame->sample_rate > 0 ? double(frame->nb_samples) / frame->sample_rate : 0;
            if (time + duration > dropBefore + 1e-6 && frame->nb_samples > 0 && ensureConverter()) {
                PlayerAudioBlock block;
                block.time = time;
                int capacity = swr_get_out_samples(converter, frame->nb_samples);
                block.samples.resize(std::size_t(std::max(capacity, 0)) * audioFormat.channelCount);
                std::uint8_t* output[1] = { reinterpret_cast<std::uint8_t*>(block.samples.data()) };
                int got = swr_convert(converter, output, capacity,
                    const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
                if (got > 0) {
                    block.frameCount = got;
                    block.samples.resize(std::size_t(got) * audioFormat.channelCount);
                    out.push_back(std::move(block));
                }
            }
            av_frame_unref(frame);
        }
        return received;
    }

    // Counts a packet of a stream that gave `received` frames; a stream
    // silent for too long stops decoding (sound beside pictures is dropped).
    void countOutput(bool isVideo, int received)
    {
        int& silent = isVideo ? videoPacketsWithoutOutput : audioPacketsWithoutOutput;
        silent = received > 0 ? 0 : silent + 1;
        if (silent < MaximumPacketsWithoutOutput)
            return;
        if (isVideo)
            failure = makeMovieError(MovieErrorCode::DecodingFailed, "The movie's pictures cannot be decoded");
        else if (video)
            soundDropped = true;
        else
            failure = makeMovieError(MovieErrorCode::DecodingFailed, "The movie's sound cannot be decoded");
    }

    // Pictures larger than the header declares, or sound frames past their
    // bound, were never judged: the file is not what it was read as, and
    // decoding on could cost anything.
    void noteRefusedPicture()
    {
        if (!failure && video && movieDecoderRefusedPicture(video.get())) {
            BREADCRUMB("movie refused while playing: its pictures grow larger than its header declares");
            failure = makeMovieError(MovieErrorCode::DamagedMovie, "The movie is damaged");
        } else if (!failure && audio && movieDecoderRefusedPicture(audio.get())) {
            BREADCRUMB("movie refused while playing: its sound frames hold more than any recording holds");
            failure = makeMovieError(MovieErrorCode::DamagedMovie, "The movie is damaged");
        }
    }

    bool ensureConverter()
    {
        if (converter)
            return true;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, audioFormat.channelCount);
        AVChannelLayout inLayout;
        if (audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, audio->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &audio->ch_layout);
        int ret = swr_alloc_set_opts2(&converter, &outLayout, AV_SAMPLE_FMT_FLT, audio->sample_rate, &inLayout,
            audio->sample_fmt, audio->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (ret < 0 || swr_init(converter) < 0) {
            swr_free(&converter);
            return false;
        }
        return true;
    }
};

ErrorOr<std::unique_ptr<PlayerDecoder>> PlayerDecoder::open(const std::string& path, StopFlag stop)
{
    auto opened = openMovieForReading(path);
    if (opened.isError())
        return opened.error();
    auto state = std::make_unique<State>();
    if (!state->packet || !state->frame)
        return makeMovieError(MovieErrorCode::DecodingFailed, "Out of memory opening the movie");
    state->format = std::move(opened.value());
    AVFormatContext* format = state->format.get();
    state->stop = std::move(stop);
    state->opener = format->interrupt_callback;
    format->interrupt_callback = { &State::interrupted, state.get() };
    if (state->stopped())
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie was closed while it opened");
    state->videoStream = moviePictureStream(format);
    state->audioStream = movieSoundStream(format);
    if (state->videoStream < 0 && state->audioStream < 0)
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie has neither pictures nor sound");
    if (state->videoStream >= 0) {
        const AVStream* s = format->streams[state->videoStream];
        // A thumbnail of the same clip in progress lets go of its decoder at
        // its next packet and waits for this one: a large clip costs one
        // decoder at a time, and play is not held up by a thumbnail.
        state->playing = MovieDecodingTurn::play(path, GrabPatienceSeconds, state->stop);
        auto codec = openDecoder(s);
        if (codec.isError())
            return codec.error();
        state->video = std::move(codec.value());
        AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        state->frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    }
    if (state->audioStream >= 0) {
        auto codec = openDecoder(format->streams[state->audioStream]);
        // A movie whose sound cannot be decoded still shows its pictures.
        if (!codec.isError() && codec.value()->sample_rate > 0 && codec.value()->ch_layout.nb_channels > 0) {
            state->audio = std::move(codec.value());
            state->audioFormat = { double(state->audio->sample_rate), std::min(state->audio->ch_layout.nb_channels, 2),
                AudioSampleFormat::Float32 };
        } else {
            state->audioStream = -1;
        }
    }
    if (!state->video && !state->audio)
        return makeMovieError(MovieErrorCode::DecodingFailed, "The movie's sound cannot be decoded");
    return std::unique_ptr<PlayerDecoder>(new PlayerDecoder(std::move(state)));
}

PlayerDecoder::PlayerDecoder(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

PlayerDecoder::~PlayerDecoder() = default;

const std::optional<Error>& PlayerDecoder::failure() const
{
    return m_state->failure;
}
bool PlayerDecoder::hasVideo() const
{
    return m_state->video != nullptr;
}
bool PlayerDecoder::hasAudio() const
{
    return m_state->audio != nullptr;
}
double PlayerDecoder::frameRate() const
{
    return m_state->frameRate;
}
AudioStreamFormat PlayerDecoder::audioFormat() const
{
    return m_state->audioFormat;
}

void PlayerDecoder::seek(double seconds)
{
    auto& s = *m_state;
    seconds = std::max(0.0, seconds);
    std::int64_t target = std::int64_t(seconds * AV_TIME_BASE);
    if (avformat_seek_file(s.format.get(), -1, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD) < 0)
        avformat_seek_file(s.format.get(), -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BACKWARD);
    if (s.video)
        avcodec_flush_buffers(s.video.get());
    if (s.audio)
        avcodec_flush_buffers(s.audio.get());
    if (s.converter)
        swr_free(&s.converter);
    s.dropBefore = seconds;
    s.draining = false;
    s.videoPacketsWithoutOutput = 0;
    s.audioPacketsWithoutOutput = 0;
}

bool PlayerDecoder::decodeStep(std::deque<PlayerVideoFrame>& video, std::deque<PlayerAudioBlock>& audio)
{
    auto& s = *m_state;
    if (s.draining || s.failure || s.stopped())
        return false;
    int ret = av_read_frame(s.format.get(), s.packet);
    if (ret < 0) {
        // Interrupted: the player is closing, and nothing more is wanted.
        if (s.stopped())
            return false;
        // The end (or an unreadable rest): hand out what the decoders still hold.
        s.draining = true;
        if (s.video) {
            sendMoviePacket(s.video.get(), nullptr);
            s.receiveVideo(video);
            s.noteRefusedPicture();
        }
        if (s.audio && !s.soundDropped) {
            avcodec_send_packet(s.audio.get(), nullptr);
            s.receiveAudio(audio);
        }
        return false;
    }
    // Damaged packets are skipped; the decoder picks up at the next good one,
    // unless none comes for too long.
    if (s.packet->stream_index == s.videoStream && s.video) {
        int received = sendMoviePacket(s.video.get(), s.packet) >= 0 ? s.receiveVideo(video) : 0;
        // A picture the edit list skips is decoded to reach the first shown, and
        // gives nothing by design: a trimmed clip has hundreds before it (as many
        // as its judge decoded).
        if (!(s.packet->flags & AV_PKT_FLAG_DISCARD) || received > 0)
            s.countOutput(true, received);
        s.noteRefusedPicture();
    } else if (s.packet->stream_index == s.audioStream && s.audio && !s.soundDropped) {
        int received = avcodec_send_packet(s.audio.get(), s.packet) >= 0 ? s.receiveAudio(audio) : 0;
        s.countOutput(false, received);
        s.noteRefusedPicture();
    }
    av_packet_unref(s.packet);
    return !s.failure;
}

VarispeedResampler::VarispeedResampler(AudioStreamFormat format)
    : m_format(format)
{
}

VarispeedResampler::~VarispeedResampler()
{
    swr_free(&m_context);
}

std::vector<float> VarispeedResampler::process(const PlayerAudioBlock& block, double rate, float gain)
{
    int sampleRate = int(m_format.sampleRate);
    int inputRate = std::max(1, int(std::lround(sampleRate * rate)));
    if (!m_context || inputRate != m_inputRate) {
        swr_free(&m_context);
        AVChannelLayout layout;
        av_channel_layout_default(&layout, m_format.channelCount);
        int ret = swr_alloc_set_opts2(
            &m_context, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout, AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (ret < 0 || swr_init(m_context) < 0) {
            swr_free(&m_context);
            return {};
        }
        m_inputRate = inputRate;
    }
    int capacity = swr_get_out_samples(m_context, block.frameCount);
    if (capacity <= 0)
        return {};
    std::vector<float> out(std::size_t(capacity) * m_format.channelCount);
    std::uint8_t* output[1] = { reinterpret_cast<std::uint8_t*>(out.data()) };
    const std::uint8_t* input[1] = { reinterpret_cast<const std::uint8_t*>(block.samples.data()) };
    int got = swr_convert(m_context, output, capacity, input, block.frameCount);
    out.resize(std::size_t(std::max(got, 0)) * m_format.channelCount);
    if (gain != 1.0f)
        for (auto& sample : out)
            sample *= gain;
    return out;
}
