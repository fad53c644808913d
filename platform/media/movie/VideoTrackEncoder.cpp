#include "platform/media/movie/VideoTrackEncoder.h"

#include "platform/foundation/WorkerPool.h"
#include "platform/media/movie/FFmpegSupport.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int MaximumDimension = 16384;
constexpr double DefaultFrameRate = 30;
// What one processor encodes, in pixels a second, beside capture and
// preview, with each encoder's real-time settings.  Fitted first to the
// recording ladder on a quiet 8-core machine (2.1 GHz, live scene): on two
// processors ProRes 1080p30 lost a quarter of its frames, HEVC 1080p30 held
// and 1080p60 did not, x264 held 1080p30 at veryfast and 1080p60 at
// superfast; on eight, ProRes lost half of 2160p30.  Then to takes of the
// app itself, whose preview and drawing the ladder lacks: x264 2160p30 lost a
// third of its frames on two processors even at ultrafast.  With as many busy
// loops as processors running beside it, x264 at 1080p30 kept 65-78% of its
// frames at veryfast, 91-100% at superfast and 93-100% at ultrafast.
constexpr double ProResPixelsPerSecondPerProcessor = 25e6;
constexpr double HEVCPixelsPerSecondPerProcessor = 40e6;
// x265 gains nothing the takes could see beyond two processors: in the app
// HEVC 1080p60 lost 7-12% of its frames on a quiet 8-core machine, as it
// does on two.
constexpr int HEVCUsefulProcessors = 2;
// x265 also has work per frame whatever its size: at 720p240 it lost nearly
// half the frames on eight processors, and in the app 720p60 measured 34.5
// frames a second alone while 1080p60 lost 7-12% of a quiet take.
constexpr double MostHEVCFramesPerSecond = 30;
struct H264Preset {
    const char* name;
    double pixelsPerSecondPerProcessor;
};
// Slowest (best for the bits) first.
constexpr H264Preset H264Presets[] = { { "veryfast", 63e6 }, { "superfast", 80e6 }, { "ultrafast", 140e6 } };
// Every frame also passes through the camera, the preview and the writer one
// after another, whatever the encoder: as if each frame had this many pixels
// more, no more than this many pixels a second go through, however many
// processors there are.  In the app on eight processors H.264 1080p120 kept
// its frames while 720p240 lost 30% and 1080p240 23%; x264 lost frames at
// 2160p60 too.
constexpr double FrameOverheadPixels = 1e6;
constexpr double PipelinePixelsPerSecond = 400e6;
// The room a rate needs on a busy machine.
constexpr double BusyHeadroom = 1.5;
// Each processor beyond the first adds this much of one: threads wait on
// each other (rows, slices, frames) and share the memory bus.
constexpr double ThreadingEfficiency = 0.7;
// x265 encodes a frame's rows on its pool's threads; the rows of one frame
// keep only a few busy, so high rates get frames side by side, one for each
// 64 Mpixel/s, up to four.  Each holds a frame back, and a frame held back is
// neither on disk after a crash nor counted as done by the writer's backlog:
// at low rates one frame at a time kept as many frames on a busy machine.
constexpr double HEVCPixelsPerSecondPerFrameThread = 64e6;
constexpr int MostHEVCFrameThreads = 4;

const char* encoderName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264:
        return "libx264";
    case VideoCodec::HEVC:
        return "libx265";
    // prores_aw keeps up with 1080p30 on two cores; prores_ks cannot.
    case VideoCodec::AppleProRes422:
        return "prores_aw";
    }
    return "";
}

AVPixelFormat encoderPixelFormat(VideoCodec codec, bool tenBitSource)
{
    switch (codec) {
    case VideoCodec::H264:
        return AV_PIX_FMT_NV12;
    case VideoCodec::HEVC:
        return tenBitSource ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    case VideoCodec::AppleProRes422:
        return AV_PIX_FMT_YUV422P10LE;
    }
    return AV_PIX_FMT_NONE;
}

int swsColorSpace(YCbCrMatrix matrix)
{
    switch (matrix) {
    case YCbCrMatrix::BT601:
        return SWS_CS_ITU601;
    case YCbCrMatrix::BT2020:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU709;
    }
}

void releasePixelBuffer(void* opaque, std::uint8_t*)
{
    delete static_cast<std::shared_ptr<PixelBuffer>*>(opaque);
}

using CropRect = VideoTrackEncoder::CropRect;

// The part of the source that fills the output: all of it when stretching,
// else the centred piece of the output's shape, on even pixels so that
// chroma stays aligned.
CropRect sourceRect(int width, int height, int outWidth, int outHeight, VideoScalingMode mode)
{
    CropRect r { 0, 0, width, height };
    if (mode != VideoScalingMode::ResizeAspectFill)
        return r;
    std::int64_t wide = std::int64_t(width) * outHeight, tall = std::int64_t(outWidth) * height;
    if (wide > tall) {
        r.width = std::max(2, int((std::int64_t(height) * outWidth / outHeight) & ~1LL));
        r.x = ((width - r.width) / 2) & ~1;
    } else if (wide < tall) {
        r.height = std::max(2, int((std::int64_t(width) * outHeight / outWidth) & ~1LL));
        r.y = ((height - r.height) / 2) & ~1;
    }
    return r;
}

// Where the window `crop` begins in plane `p` of `pixels`.
const std::uint8_t* windowOrigin(const PixelBuffer& pixels, const PixelFormatInfo& info, const CropRect& crop, int p)
{
    int x = p == 0 ? crop.x : crop.x >> info.chromaShiftX;
    int y = p == 0 ? crop.y : crop.y >> info.chromaShiftY;
    // Luma and packed RGB step by one pixel, interleaved chroma by a Cb/Cr pair.
    int step = !info.isYUV ? 4 : (p == 0 ? info.bytesPerSample : 2 * info.bytesPerSample);
    return pixels.baseAddress(p) + std::size_t(y) * pixels.bytesPerRow(p) + std::size_t(x) * step;
}

double framesPerSecond(const VideoOutputSettings& settings)
{
    return settings.expectedFrameDuration.isNumeric() ? settings.expectedFramesPerSecond() : DefaultFrameRate;
}

double pixelsPerSecond(const VideoOutputSettings& settings)
{
    return double(settings.width) * settings.height * framesPerSecond(settings);
}

// What `processors` processors hold at `perProcessor` pixels a second each.
double capacity(double perProcessor, int processors)
{
    return perProcessor * (1 + ThreadingEfficiency * (std::max(1, processors) - 1));
}

}

bool VideoTrackEncoder::isAvailable(VideoCodec codec)
{
    return avcodec_find_encoder_by_name(encoderName(codec));
}

std::optional<Error> VideoTrackEncoder::checkSettings(const VideoOutputSettings& settings)
{
    if (settings.codec != VideoCodec::H264 && settings.codec != VideoCodec::HEVC
        && settings.codec != VideoCodec::AppleProRes422)
        return makeMovieError(MovieErrorCode::InvalidSettings, "The video codec is not supported");
    if (settings.width < 2 || settings.height < 2 || settings.width > MaximumDimension
        || settings.height > MaximumDimension || settings.width % 2 || settings.height % 2)
        return makeMovieError(MovieErrorCode::InvalidSettings,
            "The video size " + std::to_string(settings.width) + "x" + std::to_string(settings.height)
                + " is not supported");
    const Time frame = settings.expectedFrameDuration;
    if (settings.averageBitRate < 0 || settings.maxKeyFrameInterval < 0
        || (frame.isNumeric()
            && (frame.value <= 0 || frame.timescale <= 0 || settings.expectedFramesPerSecond() > 1000)))
        return makeMovieError(MovieErrorCode::InvalidSettings, "The video compression settings are out of range");
    if (!isAvailable(settings.codec))
        return makeMovieError(MovieErrorCode::EncoderUnavailable,
            std::string("The video encoder ") + encoderName(settings.codec) + " is not available");
    return std::nullopt;
}

VideoEncoderPlan VideoTrackEncoder::realTimePlan(
    const VideoOutputSettings& settings, int processors, double othersShare)
{
    processors = std::max(1, processors);
    double rate = pixelsPerSecond(settings);
    VideoEncoderPlan plan;
    plan.threads = processors;
    // The threads stay as many as the processors: they wait for a processor
    // in turn, and fewer would get a smaller share of the machine.
    int available = processors;
    if (othersShare >= BusyShare) {
        available = 1;
        rate *= BusyHeadroom;
    } else if (othersShare > 0) {
        // Others take their share of every processor this process runs on.
        rate /= 1 - othersShare;
    }
    // The frames go through the app one after another, on any processors.
    const double pipeline
        = framesPerSecond(settings) * (double(settings.width) * settings.height + FrameOverheadPixels);
    const bool pipelineKeepsUp = pipeline <= PipelinePixelsPerSecond;
    switch (settings.codec) {
    case VideoCodec::H264:
        plan.keepsUp = false;
        for (const auto& preset : H264Presets) {
            plan.preset = preset.name;
            if (rate <= capacity(preset.pixelsPerSecondPerProcessor, available)) {
                plan.keepsUp = true;
                break;
            }
        }
        break;
    case VideoCodec::HEVC: {
        plan.preset = "ultrafast";
        plan.keepsUp = rate <= capacity(HEVCPixelsPerSecondPerProcessor, std::min(available, HEVCUsefulProcessors))
            && framesPerSecond(settings) <= MostHEVCFramesPerSecond;
        int wanted = static_cast<int>(std::ceil(rate / HEVCPixelsPerSecondPerFrameThread));
        plan.frameThreads = std::clamp(wanted, 1, MostHEVCFrameThreads);
        break;
    }
    case VideoCodec::AppleProRes422:
        plan.keepsUp = rate <= capacity(ProResPixelsPerSecondPerProcessor, available);
        break;
    }
    plan.keepsUp = plan.keepsUp && pipelineKeepsUp;
    return plan;
}

VideoTrackEncoder::VideoTrackEncoder(const VideoOutputSettings& settings)
    : m_settings(settings)
{
}

VideoTrackEncoder::~VideoTrackEncoder()
{
    avcodec_free_context(&m_context);
    sws_freeContext(m_scaler);
    av_buffer_pool_uninit(&m_framePool);
}

ErrorOr<std::unique_ptr<VideoTrackEncoder>> VideoTrackEncoder::create(const VideoOutputSettings& settings,
    const VideoSourceFormat* source, std::int32_t timescale, bool lowLatency, double othersShare)
{
    configureFFmpegLogging();
    if (auto problem = checkSettings(settings))
        return *problem;
    if (timescale <= 0)
        return makeMovieError(MovieErrorCode::InvalidSettings, "The video track needs a positive timescale");
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(settings.codec));
    std::unique_ptr<VideoTrackEncoder> encoder(new VideoTrackEncoder(settings));
    AVCodecContext* c = encoder->m_context = avcodec_alloc_context3(codec);
    if (!c)
        return makeMovieError(MovieErrorCode::EncodingFailed, "The video encoder could not be made: out of memory");

    const Shape shape = encoder->m_shape = shapeFor(settings, source);
    const VideoColorProperties& colour = shape.colour;

    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = encoderPixelFormat(settings.codec, shape.tenBit);
    c->time_base = AVRational { 1, timescale };
    c->framerate = settings.expectedFrameDuration.isNumeric() ? AVRational { settings.expectedFrameDuration.timescale,
        static_cast<int>(settings.expectedFrameDuration.value) }
                                                              : AVRational { static_cast<int>(DefaultFrameRate), 1 };
    c->sample_aspect_ratio = AVRational { 1, 1 };
    c->color_primaries = static_cast<AVColorPrimaries>(toAVColorPrimaries(colour.primaries));
    c->color_trc = static_cast<AVColorTransferCharacteristic>(toAVColorTransfer(colour.transferFunction));
    c->colorspace = static_cast<AVColorSpace>(toAVColorSpace(colour.yCbCrMatrix));
    // ProRes is always video range.
    c->color_range
        = shape.fullRange && settings.codec != VideoCodec::AppleProRes422 ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A live source is encoded as its pixel rate and the processors allow;
    // a file made from stored frames takes its time at the usual settings.
    std::optional<VideoEncoderPlan> plan;
    if (lowLatency) {
        plan = realTimePlan(settings, WorkerPool::usableProcessors(), othersShare);
        // A plan that cannot keep up promises no pace.
        if (plan->keepsUp)
            encoder->m_plannedSecondsPerFrame = 1 / framesPerSecond(settings);
        if (settings.codec == VideoCodec::H264)
            encoder->m_warmUpFrames = plan->threads;
        else if (settings.codec == VideoCodec::HEVC)
            encoder->m_warmUpFrames = plan->frameThreads;
    }
    c->thread_count = plan ? plan->threads : 0;
    if (settings.maxKeyFrameInterval > 0)
        c->gop_size = settings.maxKeyFrameInterval;

    AVDictionary* options = nullptr;
    switch (settings.codec) {
    case VideoCodec::H264:
        if (settings.averageBitRate > 0)
            c->bit_rate = static_cast<std::int64_t>(settings.averageBitRate);
        av_dict_set(&options, "preset", plan ? plan->preset.c_str() : "veryfast", 0);
        if (plan) {
            // No look-ahead, but frames side by side rather than slices of
            // one: a frame in slices took 12 ms at 1080p on eight
            // processors, too long for 120 a second; side by side, 5 ms.
            av_dict_set(&options, "tune", "zerolatency", 0);
            av_dict_set(&options, "x264-params", "sliced-threads=0", 0);
        }
        break;
    case VideoCodec::HEVC: {
        if (settings.averageBitRate > 0)
            c->bit_rate = static_cast<std::int64_t>(settings.averageBitRate);
        av_dict_set(&options, "preset", "ultrafast", 0);
        // The frame threads come from the thread count; x265 sizes its pool
        // itself.  A pool cut to the processors this process may use starved
        // on one busy core: 4 frames of 144 kept, against 82 with its own.
        std::string params = "log-level=error";
        if (plan) {
            av_dict_set(&options, "tune", "zerolatency", 0);
            c->thread_count = plan->frameThreads;
            params += ":frame-threads=" + std::to_string(plan->frameThreads);
        }
        av_dict_set(&options, "x265-params", params.c_str(), 0);
        break;
    }
    case VideoCodec::AppleProRes422:
        c->profile = FF_PROFILE_PRORES_STANDARD;
        break;
    }
    int ret = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (ret < 0)
        return movieErrorFromFFmpeg(MovieErrorCode::EncodingFailed,
            std::string("The video encoder ") + encoderName(settings.codec) + " could not be opened", ret);
    return encoder;
}

VideoTrackEncoder::Shape VideoTrackEncoder::shapeFor(
    const VideoOutputSettings& settings, const VideoSourceFormat* source)
{
    Shape shape;
    shape.colour = { ColorPrimaries::Unspecified, TransferFunction::Unspecified, YCbCrMatrix::Unspecified };
    if (!source) {
        if (settings.colorProperties)
            shape.colour = *settings.colorProperties;
        return shape;
    }
    auto info = PixelFormatInfo::of(source->pixelFormat);
    shape.tenBit = info.bytesPerSample == 2;
    shape.fullRange = info.fullRange && info.isYUV;
    shape.colour = settings.colorProperties
        ? *settings.colorProperties
        : VideoColorProperties { source->primaries, source->transferFunction, source->yCbCrMatrix };
    return shape;
}

bool VideoTrackEncoder::suits(const VideoSourceFormat* source) const
{
    return shapeFor(m_settings, source) == m_shape;
}

AVFrame* VideoTrackEncoder::wrap(const std::shared_ptr<PixelBuffer>& pixels, const CropRect& window)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    // The frame keeps the buffer alive for as long as the encoder holds it.
    auto* holder = new std::shared_ptr<PixelBuffer>(pixels);
    frame->buf[0] = av_buffer_create(pixels->baseAddress(0), 1, releasePixelBuffer, holder, AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) {
        delete holder;
        av_frame_free(&frame);
        return nullptr;
    }
    auto info = PixelFormatInfo::of(pixels->pixelFormat());
    for (int p = 0; p < pixels->planeCount(); ++p) {
        frame->data[p] = const_cast<std::uint8_t*>(windowOrigin(*pixels, info, window, p));
        frame->linesize[p] = static_cast<int>(pixels->bytesPerRow(p));
    }
    frame->format = m_context->pix_fmt;
    frame->width = window.width;
    frame->height = window.height;
    return frame;
}

ErrorOr<AVFrame*> VideoTrackEncoder::convert(const PixelBuffer& pixels, const CropRect& crop)
{
    auto info = PixelFormatInfo::of(pixels.pixelFormat());
    auto sourceFormat = static_cast<AVPixelFormat>(toAVPixelFormat(pixels.pixelFormat()));
    const bool sourceFullRange = info.isYUV ? info.fullRange : true;
    const bool outputFullRange = m_context->color_range == AVCOL_RANGE_JPEG;
    // A scaler is remade only when its source changes, so the key covers everything that decides it.
    std::array<int, 5> key { sourceFormat, crop.width, crop.height, int(pixels.yCbCrMatrix()), pixels.isFullRange() };
    if (!m_scaler || key != m_scalerKey) {
        sws_freeContext(m_scaler);
        m_scalerKey = {};
        // The ranges are given before the scaler is set up: it picks its
        // way by them, and one told of them later may have chosen a plain
        // copy that converts nothing.
        m_scaler = sws_alloc_context();
        bool ready = m_scaler && av_opt_set_int(m_scaler, "srcw", crop.width, 0) >= 0
            && av_opt_set_int(m_scaler, "srch", crop.height, 0) >= 0
            && av_opt_set_int(m_scaler, "src_format", sourceFormat, 0) >= 0
            && av_opt_set_int(m_scaler, "dstw", m_context->width, 0) >= 0
            && av_opt_set_int(m_scaler, "dsth", m_context->height, 0) >= 0
            && av_opt_set_int(m_scaler, "dst_format", m_context->pix_fmt, 0) >= 0
            && av_opt_set_int(m_scaler, "sws_flags", SWS_BICUBIC, 0) >= 0
            && av_opt_set_int(m_scaler, "src_range", sourceFullRange, 0) >= 0
            && av_opt_set_int(m_scaler, "dst_range", outputFullRange, 0) >= 0
            && sws_init_context(m_scaler, nullptr, nullptr) >= 0;
        if (!ready) {
            sws_freeContext(m_scaler);
            m_scaler = nullptr;
            return makeMovieError(MovieErrorCode::EncodingFailed, "The video frame could not be converted");
        }
        int sourceSpace = swsColorSpace(pixels.yCbCrMatrix());
        int outputSpace = swsColorSpace(colorSpaceFromAV(m_context->colorspace));
        sws_setColorspaceDetails(m_scaler, sws_getCoefficients(sourceSpace), sourceFullRange,
            sws_getCoefficients(outputSpace), outputFullRange, 0, 1 << 16, 1 << 16);
        m_scalerKey = key;
    }
    if (!m_framePool) {
        int size = av_image_get_buffer_size(m_context->pix_fmt, m_context->width, m_context->height, 64);
        m_framePool = size > 0 ? av_buffer_pool_init(size, nullptr) : nullptr;
    }
    AVFrame* frame = av_frame_alloc();
    if (frame && m_framePool)
        frame->buf[0] = av_buffer_pool_get(m_framePool);
    if (!frame || !frame->buf[0]) {
        av_frame_free(&frame);
        return makeMovieError(MovieErrorCode::EncodingFailed, "The video frame could not be converted: out of memory");
    }
    av_image_fill_arrays(
        frame->data, frame->linesize, frame->buf[0]->data, m_context->pix_fmt, m_context->width, m_context->height, 64);
    frame->format = m_context->pix_fmt;
    frame->width = m_context->width;
    frame->height = m_context->height;

    const std::uint8_t* source[4] = {};
    int sourceStride[4] = {};
    for (int p = 0; p < pixels.planeCount(); ++p) {
        source[p] = windowOrigin(pixels, info, crop, p);
        sourceStride[p] = static_cast<int>(pixels.bytesPerRow(p));
    }
    sws_scale(m_scaler, source, sourceStride, 0, crop.height, frame->data, frame->linesize);
    return frame;
}

ErrorOr<void> VideoTrackEncoder::encode(
    const std::shared_ptr<PixelBuffer>& pixels, std::int64_t pts, std::int64_t duration, const PacketSink& sink)
{
    if (!pixels || toAVPixelFormat(pixels->pixelFormat()) == AV_PIX_FMT_NONE)
        return makeMovieError(MovieErrorCode::EncodingFailed, "The video frame's pixel format is not supported");
    AVFrame* frame = nullptr;
    // The part of the picture the file shows.  When it already is what the
    // encoder takes, it goes in as it stands, without a copy: a scaler asked
    // only to copy a two-plane picture leaves its chroma out.
    const CropRect window
        = sourceRect(pixels->width(), pixels->height(), m_context->width, m_context->height, m_settings.scalingMode);
    bool asItIs = window.width == m_context->width && window.height == m_context->height
        && toAVPixelFormat(pixels->pixelFormat()) == m_context->pix_fmt
        && pixels->isFullRange() == (m_context->color_range == AVCOL_RANGE_JPEG);
    if (asItIs) {
        frame = wrap(pixels, window);
        if (!frame)
            return makeMovieError(
                MovieErrorCode::EncodingFailed, "The video frame could not be encoded: out of memory");
    } else {
        auto converted = convert(*pixels, window);
        if (converted.isError())
            return converted.error();
        frame = converted.value();
    }
    frame->pts = pts;
    frame->color_range = m_context->color_range;
    frame->color_primaries = m_context->color_primaries;
    frame->color_trc = m_context->color_trc;
    frame->colorspace = m_context->colorspace;
    m_durations[pts] = duration;
    auto result = send(frame, sink);
    av_frame_free(&frame);
    return result;
}

ErrorOr<void> VideoTrackEncoder::flush(const PacketSink& sink)
{
    return send(nullptr, sink);
}

ErrorOr<void> VideoTrackEncoder::send(AVFrame* frame, const PacketSink& sink)
{
    return encodeFrame(
        m_context, frame,
        [&](AVPacket* packet) -> ErrorOr<void> {
            // Encoders leave durations out or guess them from the nominal
            // rate; the frame's own is right (a timelapse, a varying rate),
            // and fragments write every sample's.
            auto known = m_durations.find(packet->pts);
            if (known != m_durations.end()) {
                if (known->second > 0)
                    packet->duration = known->second;
                m_durations.erase(known);
            }
            return sink(packet);
        },
        "The video");
}
