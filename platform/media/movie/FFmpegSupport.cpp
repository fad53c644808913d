#include "platform/media/movie/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/media/movie/FFmpegLogLimiter.h"
#include "platform/media/movie/MovieHeaderBudget.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

std::string ffmpegErrorText(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

Error movieErrorFromFFmpeg(MovieErrorCode code, const std::string& what, int averror)
{
    return makeMovieError(code, what + ": " + ffmpegErrorText(averror));
}

namespace {

// FFmpeg logs from every thread it decodes on, at once.
struct FFmpegLog {
    std::mutex mutex;
    FFmpegLogLimiter limiter;
    int printPrefix = 1; // av_log_format_line2's state: the next text starts a line
    std::string line; // the line being put together, FFmpeg's prefix included
    std::string message; // the same without the prefix
};

FFmpegLog& ffmpegLog()
{
    static auto* log = new FFmpegLog; // FFmpeg's threads may log while the process ends
    return *log;
}

void writeFFmpegLogLine(void* context, int level, const char* format, va_list arguments)
{
    // A callback of our own gets every level and must apply FFmpeg's own
    // (in the low byte; the byte above is a colour hint).
    if (level < 0 || (level & 0xff) > av_log_get_level())
        return;
    auto& log = ffmpegLog();
    std::string out;
    {
        std::lock_guard lock(log.mutex);
        char text[1024];
        va_list copy;
        va_copy(copy, arguments);
        av_log_format_line2(context, level, format, copy, text, sizeof text, &log.printPrefix);
        va_end(copy);
        log.line += text;
        std::vsnprintf(text, sizeof text, format, arguments);
        log.message += text;
        // A line may come in pieces; it is judged whole.
        if (log.line.empty() || log.line.back() != '\n')
            return;
        // Steady time, not the app's clock: this bounds what reaches a real console.
        double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        out = log.limiter.admit(log.line, log.message, now);
        log.line.clear();
        log.message.clear();
    }
    // Written outside the lock: a slow console never holds up the other decoding threads.
    if (!out.empty())
        std::fputs(out.c_str(), stderr);
}

} // namespace

void configureFFmpegLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(writeFFmpegLogLine);
    });
}

int swscaleColorSpace(int space)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

int toAVPixelFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::YUV420BiPlanar8Video:
    case PixelFormat::YUV420BiPlanar8Full:
        return AV_PIX_FMT_NV12;
    case PixelFormat::YUV420BiPlanar10Video:
        return AV_PIX_FMT_P010LE;
    case PixelFormat::YUV422BiPlanar10Video:
        return AV_PIX_FMT_P210LE;
    case PixelFormat::BGRA32:
        return AV_PIX_FMT_BGRA;
    }
    return AV_PIX_FMT_NONE;
}

int toAVColorPrimaries(ColorPrimaries primaries)
{
    switch (primaries) {
    case ColorPrimaries::BT709:
        return AVCOL_PRI_BT709;
    case ColorPrimaries::P3D65:
        return AVCOL_PRI_SMPTE432;
    case ColorPrimaries::BT2020:
        return AVCOL_PRI_BT2020;
    case ColorPrimaries::Unspecified:
        break;
    }
    return AVCOL_PRI_UNSPECIFIED;
}

int toAVColorTransfer(TransferFunction transfer)
{
    switch (transfer) {
    case TransferFunction::BT709:
        return AVCOL_TRC_BT709;
    case TransferFunction::SRGB:
        return AVCOL_TRC_IEC61966_2_1;
    case TransferFunction::HLG:
        return AVCOL_TRC_ARIB_STD_B67;
    case TransferFunction::Linear:
        return AVCOL_TRC_LINEAR;
    case TransferFunction::Unspecified:
        break;
    }
    return AVCOL_TRC_UNSPECIFIED;
}

int toAVColorSpace(YCbCrMatrix matrix)
{
    switch (matrix) {
    case YCbCrMatrix::BT601:
        return AVCOL_SPC_SMPTE170M;
    case YCbCrMatrix::BT709:
        return AVCOL_SPC_BT709;
    case YCbCrMatrix::BT2020:
        return AVCOL_SPC_BT2020_NCL;
    case YCbCrMatrix::Unspecified:
        break;
    }
    return AVCOL_SPC_UNSPECIFIED;
}

ColorPrimaries colorPrimariesFromAV(int primaries)
{
    switch (primaries) {
    case AVCOL_PRI_BT709:
        return ColorPrimaries::BT709;
    case AVCOL_PRI_SMPTE432:
        return ColorPrimaries::P3D65;
    case AVCOL_PRI_BT2020:
        return ColorPrimaries::BT2020;
    default:
        return ColorPrimaries::Unspecified;
    }
}

TransferFunction colorTransferFromAV(int transfer)
{
    switch (transfer) {
    case AVCOL_TRC_BT709:
        return TransferFunction::BT709;
    case AVCOL_TRC_IEC61966_2_1:
        return TransferFunction::SRGB;
    case AVCOL_TRC_ARIB_STD_B67:
        return TransferFunction::HLG;
    case AVCOL_TRC_LINEAR:
        return TransferFunction::Linear;
    default:
        return TransferFunction::Unspecified;
    }
}

YCbCrMatrix colorSpaceFromAV(int space)
{
    switch (space) {
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG:
        return YCbCrMatrix::BT601;
    case AVCOL_SPC_BT709:
        return YCbCrMatrix::BT709;
    case AVCOL_SPC_BT2020_NCL:
        return YCbCrMatrix::BT2020;
    default:
        return YCbCrMatrix::Unspecified;
    }
}

int soundPrimingSamples(int codecId)
{
    return codecId == AV_CODEC_ID_AAC ? 1024 : 0;
}

ErrorOr<void> encodeFrame(AVCodecContext* encoder, AVFrame* frame, const PacketSink& sink, const std::string& what)
{
    int ret = avcodec_send_frame(encoder, frame);
    if (ret < 0 && ret != AVERROR_EOF)
        return movieErrorFromFFmpeg(MovieErrorCode::EncodingFailed, what + " could not be encoded", ret);
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return makeMovieError(MovieErrorCode::EncodingFailed, what + " could not be encoded: out of memory");
    ErrorOr<void> result;
    while ((ret = avcodec_receive_packet(encoder, packet)) >= 0) {
        result = sink(packet);
        av_packet_unref(packet);
        if (result.isError())
            break;
    }
    av_packet_free(&packet);
    if (!result.isError() && ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        return movieErrorFromFFmpeg(MovieErrorCode::EncodingFailed, what + " could not be encoded", ret);
    return result;
}

namespace {

// Reading a movie's header may take this much of the reading thread's
// processor time; a damaged one that claims absurd counts or sizes is
// refused then rather than read for minutes.  Processor time rather than
// the clock's, so a busy machine never makes a healthy header miss it.
constexpr std::int64_t HeaderReadingLimitNanoseconds = 1'000'000'000;

std::int64_t threadTimeNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The file a reading context reads through the one descriptor that was checked.
struct MovieFileSource {
    int fd = -1;
    std::int64_t size = 0;
    // When reading gives up; lifted once the header is read.
    std::atomic<std::int64_t> until { std::numeric_limits<std::int64_t>::max() };
};

int pastDeadline(void* opaque)
{
    return threadTimeNanoseconds() > static_cast<MovieFileSource*>(opaque)->until.load(std::memory_order_relaxed);
}

int readMovieFile(void* opaque, std::uint8_t* buffer, int size)
{
    auto* source = static_cast<MovieFileSource*>(opaque);
    if (pastDeadline(source))
        return AVERROR_EXIT;
    for (;;) {
        ssize_t got = ::read(source->fd, buffer, std::size_t(size));
        if (got > 0)
            return int(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

std::int64_t seekMovieFile(void* opaque, std::int64_t offset, int whence)
{
    auto* source = static_cast<MovieFileSource*>(opaque);
    if (whence & AVSEEK_SIZE)
        return source->size;
    if (pastDeadline(source))
        return AVERROR_EXIT;
    off_t at = ::lseek(source->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

void closeMovieFile(AVIOContext* io)
{
    if (!io)
        return;
    auto* source = static_cast<MovieFileSource*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
    if (source) {
        ::close(source->fd);
        delete source;
    }
}

} // namespace

void FormatContextCloser::operator()(AVFormatContext* context) const
{
    AVIOContext* io = context && (context->flags & AVFMT_FLAG_CUSTOM_IO) ? context->pb : nullptr;
    avformat_close_input(&context);
    closeMovieFile(io);
}

ErrorOr<FormatContextPointer> openMovieForReading(const std::string& path)
{
    configureFFmpegLogging();
    if (path.empty())
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "No movie file was given");
    const AVInputFormat* mov = av_find_input_format("mov");
    if (!mov)
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "This build cannot read QuickTime movies");
    // A pipe or a device would be read for ever in search of the movie's index.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "\"" + path + "\" is not a movie file");
    // One descriptor serves the check of the header and the demuxer, so the
    // file is opened once and what was checked is what is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "\"" + path + "\" is not a movie file");
    }
    if (auto damaged = MovieHeaderBudget::check(fd, std::uint64_t(info.st_size))) {
        ::close(fd);
        return Error(damaged->domain, damaged->code,
            "The movie \"" + path + "\" could not be opened: " + damaged->localizedDescription);
    }
    constexpr int bufferSize = 64 * 1024;
    auto* source = new MovieFileSource;
    source->fd = fd;
    source->size = std::int64_t(info.st_size);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io
        = buffer ? avio_alloc_context(buffer, bufferSize, 0, source, readMovieFile, nullptr, seekMovieFile) : nullptr;
    AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
    if (!context) {
        if (io)
            closeMovieFile(io);
        else {
            av_free(buffer);
            ::close(fd);
            delete source;
        }
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "Out of memory opening the movie");
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    av_dict_set(&options, "probesize", "1000000", 0);
    av_dict_set(&options, "analyzeduration", "1000000", 0);
    av_dict_set(&options, "max_streams", "64", 0);
    source->until = threadTimeNanoseconds() + HeaderReadingLimitNanoseconds;
    context->interrupt_callback = { pastDeadline, source };
    int ret = avformat_open_input(&context, nullptr, mov, &options);
    av_dict_free(&options);
    if (ret < 0) {
        // A failed open frees the context but leaves our reader.
        closeMovieFile(io);
        if (ret == AVERROR_EXIT)
            return makeMovieError(MovieErrorCode::CannotOpenMovie,
                "The movie \"" + path + "\" could not be opened: its header is damaged");
        return movieErrorFromFFmpeg(
            MovieErrorCode::CannotOpenMovie, "The movie \"" + path + "\" could not be opened", ret);
    }
    // Samples are read for as long as the movie lasts.
    source->until = std::numeric_limits<std::int64_t>::max();
    return FormatContextPointer(context);
}
