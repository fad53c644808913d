#include "platform/media/movie/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/media/movie/FFmpegLogLimiter.h"
#include "platform/media/movie/MovieFileOpening.h"
#include "platform/media/movie/MovieHeaderBudget.h"
#include "platform/media/movie/MovieReadingGate.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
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
    if (!out.empty()) {
        out.pop_back(); // the log adds the last newline itself
        StandardErrorLog::write(out);
    }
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

void FormatContextCloser::operator()(AVFormatContext* context) const
{
    closeMovieDescriptor(context);
}

ErrorOr<FormatContextPointer> openMovieForReading(const std::string& path)
{
    configureFFmpegLogging();
    if (path.empty())
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "No movie file was given");
    // A pipe or a device would be read for ever in search of the movie's index.
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "\"" + path + "\" is not a movie file");
    // One descriptor serves the checks of the file and the demuxer, so the
    // file is opened once and what was checked is what is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "\"" + path + "\" is not a movie file");
    }
    // The quick look at the header first, then the reading apart.
    std::optional<Error> damaged = MovieHeaderBudget::check(fd, std::uint64_t(info.st_size));
    // The bytes it was judged by: what a file still being written gains after is not read.
    std::int64_t judgedBytes = info.st_size;
    if (!damaged) {
        if (auto admitted = MovieReadingGate::shared().admit(fd); admitted.isError())
            damaged = admitted.error();
        else
            judgedBytes = admitted.value().size;
    }
    if (damaged) {
        ::close(fd);
        BREADCRUMB("movie %@ not opened: %@", path, damaged->localizedDescription);
        // The words a user reads where the clip is named already: the verdict's own.
        return makeMovieError(movieVerdictOf(*damaged) ? MovieErrorCode(damaged->code) : MovieErrorCode::DamagedMovie,
            damaged->localizedDescription);
    }
    AVFormatContext* context = nullptr;
    // The header within the processor time its judge had, measured on this
    // thread alone, so a busy machine never makes it miss.
    const std::uint64_t processorSeconds = MovieReadingGate::shared().limits().mostProcessorSeconds;
    int ret = openMovieDescriptor(fd, judgedBytes, std::int64_t(processorSeconds) * 1'000'000'000, &context);
    if (ret == AVERROR_EXIT)
        return makeVerdictError(MovieVerdict::TooLarge, movieProcessorCeilingWords(processorSeconds));
    if (ret == AVERROR_DEMUXER_NOT_FOUND)
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "This build cannot read QuickTime movies");
    if (ret == AVERROR(ENOMEM))
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "Out of memory opening the movie");
    if (ret < 0)
        return movieErrorFromFFmpeg(
            MovieErrorCode::CannotOpenMovie, "The movie \"" + path + "\" could not be opened", ret);
    return FormatContextPointer(context);
}
