/*
 * Gives single pictures of a movie's first video track. create opens the file with
 * openMovieForReading and opens a decoder for the picture stream under a MovieDecodingTurn.
 * copyFrameAtTime seeks to the keyframe at or before the time and decodes forward, keeping the
 * latest frame, until one is at or after the time. It then converts that frame with swscale to
 * BGRA at the asked height, and places its pixels as the track's display matrix turns them. If a
 * player asks for the file mid-decode, the decoder is freed and the call starts over once it is
 * reopened.
 */
#include "platform/media/movie/FrameGrabber.h"

#include "platform/media/movie/FFmpegSupport.h"
#include "platform/media/movie/MovieDecodingTurn.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace {

// The picture's turn as the track's matrix gives it, reduced to quarter
// turns and mirroring: each entry -1, 0 or 1.  Anything else shows unturned.
struct QuarterTurn {
    // The defaults are the unturned identity; a, b, c and d come from the matrix's entries 0, 1, 3
    // and 4.
    int a = 1, b = 0, c = 0, d = 1;
    // This holds only because quarterTurnOf keeps either a straight matrix (a is ±1) or a quarter
    // turn (a is 0).
    bool swapsSides() const { return a == 0; }
};

QuarterTurn quarterTurnOf(const AVStream* stream)
{
    size_t size = 0;
    const auto* m
        = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!m || size < 9 * sizeof(std::int32_t))
        return {};
    // The entries are 16.16 fixed point, so 65536 rounds to 1. A 45° turn gives 46341 → 1 for both
    // a and b, so it passes neither check below and shows unturned.
    auto unit = [](std::int32_t v) -> int { return int(std::lround(v / 65536.0)); };
    QuarterTurn q { unit(m[0]), unit(m[1]), unit(m[3]), unit(m[4]) };
    bool straight = std::abs(q.a) == 1 && std::abs(q.d) == 1 && q.b == 0 && q.c == 0;
    bool turned = q.a == 0 && q.d == 0 && std::abs(q.b) == 1 && std::abs(q.c) == 1;
    return straight || turned ? q : QuarterTurn {};
}

// Places every pixel where the matrix (x, y) -> (a·x + c·y, b·x + d·y)
// sends it, shifted back into the picture.
std::shared_ptr<PixelBuffer> turned(const PixelBuffer& source, const QuarterTurn& q)
{
    int w = source.width(), h = source.height();
    auto out = q.swapsSides() ? PixelBuffer::create(PixelFormat::BGRA32, h, w)
                              : PixelBuffer::create(PixelFormat::BGRA32, w, h);
    if (!out)
        return nullptr;
    // These offsets shift the turned coordinates back to start at zero. Example: a=0, b=1, c=-1,
    // d=0 with w=4, h=3 gives offsetX = -min(0,0,-2,-2) = 2 and offsetY = 0, so (x, y) lands at
    // column 2-y, row x of a 3×4 buffer.
    int offsetX = -std::min({ 0, q.a * (w - 1), q.c * (h - 1), q.a * (w - 1) + q.c * (h - 1) });
    int offsetY = -std::min({ 0, q.b * (w - 1), q.d * (h - 1), q.b * (w - 1) + q.d * (h - 1) });
    for (int y = 0; y < h; ++y) {
        const auto* row = source.row<std::uint32_t>(0, y);
        for (int x = 0; x < w; ++x)
            out->row<std::uint32_t>(0, q.b * x + q.d * y + offsetY)[q.a * x + q.c * y + offsetX] = row[x];
    }
    return out;
}

}

struct FrameGrabber::Decoder {
    std::string path;
    // Let go of last, once the decoder is freed.
    std::unique_ptr<MovieDecodingTurn> turn;
    FormatContextPointer format;
    AVCodecContext* codec = nullptr;
    // Stays -1 until create finds the picture stream; open indexes streams with it.
    int stream = -1;
    ~Decoder() { freeMovieDecoder(&codec); }

    int open()
    {
        // After giving way, the turn is resumed instead of grabbed afresh. If the decoder then
        // fails to open, codec stays null but the turn is still held.
        turn = gaveWay ? MovieDecodingTurn::resume(path) : MovieDecodingTurn::grab(path);
        gaveWay = false;
        return openMovieDecoder(format->streams[stream], MovieDecoderUse::Grabbing, &codec);
    }

    // A player of the file comes first: the decoder is let go of and opened
    // again once the player has let go of the file.
    bool giveWayIfAsked()
    {
        if (!turn || !turn->askedToGiveWay())
            return false;
        // A null codec is what makes copyFrameAtTime open the decoder again.
        freeMovieDecoder(&codec);
        turn.reset();
        gaveWay = true;
        return true;
    }

    bool gaveWay = false;
};

FrameGrabber::FrameGrabber(std::unique_ptr<Decoder> decoder)
    : m_decoder(std::move(decoder))
{
}

FrameGrabber::~FrameGrabber() = default;

ErrorOr<std::unique_ptr<FrameGrabber>> FrameGrabber::create(const std::string& path)
{
    auto opened = openMovieForReading(path);
    if (opened.isError())
        return opened.error();
    auto decoder = std::make_unique<Decoder>();
    decoder->format = std::move(opened.value());
    AVFormatContext* format = decoder->format.get();
    decoder->stream = moviePictureStream(format);
    if (decoder->stream < 0)
        return makeMovieError(MovieErrorCode::NoVideoTrack, "The movie \"" + path + "\" has no video track");
    // A stream whose header leaves its size out (MPEG-4 Part 2, H.263) is held to its first picture's.
    decoder->path = path;
    // path must be set first, because open passes it to the turn.
    int ret = decoder->open();
    // A missing decoder gets words of its own, without FFmpeg's text.
    if (ret == AVERROR_DECODER_NOT_FOUND)
        return makeMovieError(MovieErrorCode::DecodingFailed, "The movie's pictures cannot be decoded");
    if (ret < 0)
        return movieErrorFromFFmpeg(MovieErrorCode::DecodingFailed, "The movie's pictures cannot be decoded", ret);
    return std::unique_ptr<FrameGrabber>(new FrameGrabber(std::move(decoder)));
}

ErrorOr<std::shared_ptr<PixelBuffer>> FrameGrabber::copyFrameAtTime(Time time, int height)
{
    AVFormatContext* format = m_decoder->format.get();
    const AVStream* stream = format->streams[m_decoder->stream];
    AVRational base = stream->time_base;
    if (!time.isNumeric())
        time = Time::zero();
    // The codec is null after the decoder gave way to a player.
    if (!m_decoder->codec) {
        if (int ret = m_decoder->open(); ret < 0)
            return movieErrorFromFFmpeg(MovieErrorCode::DecodingFailed, "The movie's pictures cannot be decoded", ret);
    }
    AVCodecContext* codec = m_decoder->codec;

    // The keyframe at or before the time, then decode forward.
    std::int64_t target = av_rescale_q_rnd(
        time.value, AVRational { 1, time.timescale }, base, AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    // If seeking near the time fails, the seek falls back to the start of the stream.
    if (av_seek_frame(format, m_decoder->stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format, m_decoder->stream, 0, AVSEEK_FLAG_BACKWARD);
    // Flushing keeps pictures buffered before the seek from coming out.
    avcodec_flush_buffers(codec);

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Holds the latest decoded frame, so a time past the end yields the last picture.
    AVFrame* chosen = av_frame_alloc();
    bool found = false, haveAny = false, draining = false;
    // If any allocation fails, the loop never runs, and haveAny stays false and reports the
    // failure.
    while (!found && packet && frame && chosen) {
        if (m_decoder->giveWayIfAsked()) {
            av_packet_free(&packet);
            av_frame_free(&frame);
            av_frame_free(&chosen);
            // The whole call starts over, so the seek and flush are redone on the reopened
            // decoder.
            return copyFrameAtTime(time, height);
        }
        int ret = receiveMovieFrame(codec, frame);
        if (ret >= 0) {
            std::int64_t pts = frame->best_effort_timestamp;
            av_frame_unref(chosen);
            av_frame_move_ref(chosen, frame);
            haveAny = true;
            // A frame without a timestamp is kept, but it never ends the search.
            if (pts != AV_NOPTS_VALUE && av_compare_ts(pts, base, time.value, AVRational { 1, time.timescale }) >= 0)
                found = true;
            continue;
        }
        // EAGAIN only means the decoder wants more packets; any other result ends the search.
        if (ret == AVERROR_EOF || (ret != AVERROR(EAGAIN)))
            break;
        if (draining)
            break;
        // Damaged packets are skipped; the decoder picks up at the next good one.
        ret = av_read_frame(format, packet);
        // At the end of the file, or on a read error, a null packet drains the frames the decoder
        // still holds.
        if (ret < 0) {
            draining = true;
            sendMoviePacket(codec, nullptr);
            continue;
        }
        // Packets of other streams are dropped.
        if (packet->stream_index == m_decoder->stream)
            sendMoviePacket(codec, packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (movieDecoderRefusedPicture(codec)) {
        av_frame_free(&chosen);
        return makeMovieError(
            MovieErrorCode::DamagedMovie, "The movie is damaged: its pictures grow larger than its header declares");
    }
    if (!haveAny || !chosen || chosen->width <= 0 || chosen->height <= 0) {
        av_frame_free(&chosen);
        return makeMovieError(MovieErrorCode::DecodingFailed, "No picture could be read from the movie");
    }

    QuarterTurn turn = quarterTurnOf(stream);
    int shownWidth = turn.swapsSides() ? chosen->height : chosen->width;
    int shownHeight = turn.swapsSides() ? chosen->width : chosen->height;
    // The height is capped at 16384; zero or less keeps the shown height.
    int outHeight = height > 0 ? std::min(height, 16384) : shownHeight;
    // Example: a 1920×1080 frame under a quarter turn at height 320 shows as 1080×1920. It gives
    // outWidth 180 and is scaled to 320×180, and turned to 180×320.
    int outWidth = std::max(1, int(std::lround(double(shownWidth) * outHeight / shownHeight)));
    int scaledWidth = turn.swapsSides() ? outHeight : outWidth;
    int scaledHeight = turn.swapsSides() ? outWidth : outHeight;

    auto scaled = PixelBuffer::create(PixelFormat::BGRA32, scaledWidth, scaledHeight);
    SwsContext* scaler = scaled ? sws_getContext(chosen->width, chosen->height, AVPixelFormat(chosen->format),
                             scaledWidth, scaledHeight, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr)
                                : nullptr;
    if (!scaler) {
        av_frame_free(&chosen);
        return makeMovieError(MovieErrorCode::DecodingFailed, "The movie's picture could not be converted");
    }
    int fullRange = chosen->color_range == AVCOL_RANGE_JPEG;
    const int* coefficients = sws_getCoefficients(swscaleColorSpace(chosen->colorspace));
    // The source range follows the frame's tag and the output is full range. Brightness is 0, and
    // contrast and saturation are 1.0 in 16.16.
    sws_setColorspaceDetails(scaler, coefficients, fullRange, coefficients, 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* destination[4] = { scaled->baseAddress(0) };
    int stride[4] = { int(scaled->bytesPerRow(0)) };
    sws_scale(scaler, chosen->data, chosen->linesize, 0, chosen->height, destination, stride);
    sws_freeContext(scaler);
    av_frame_free(&chosen);

    // A mirrored matrix (a or d is -1) still goes through turned.
    bool straight = turn.a == 1 && turn.d == 1;
    auto result = straight ? scaled : turned(*scaled, turn);
    if (!result)
        return makeMovieError(MovieErrorCode::DecodingFailed, "The movie's picture could not be converted");
    return result;
}
