#include "platform/media/movie/MovieFileOpening.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>
#include <unistd.h>

namespace {

// Processor time rather than the clock's, so a busy machine never makes a
// healthy header miss its limit.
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

int openMovieDescriptor(int fd, std::int64_t size, std::int64_t headerNanoseconds, AVFormatContext** opened)
{
    *opened = nullptr;
    const AVInputFormat* mov = av_find_input_format("mov");
    if (!mov) {
        ::close(fd);
        return AVERROR_DEMUXER_NOT_FOUND;
    }
    // Reading starts at the file's beginning whoever read it before.
    ::lseek(fd, 0, SEEK_SET);
    constexpr int bufferSize = 64 * 1024;
    auto* source = new MovieFileSource;
    source->fd = fd;
    source->size = size;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io
        = buffer ? avio_alloc_context(buffer, bufferSize, 0, source, readMovieFile, nullptr, seekMovieFile) : nullptr;
    AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
    if (!context) {
        if (io) {
            closeMovieFile(io);
        } else {
            av_free(buffer);
            ::close(fd);
            delete source;
        }
        return AVERROR(ENOMEM);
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
    source->until = threadTimeNanoseconds() + headerNanoseconds;
    context->interrupt_callback = { pastDeadline, source };
    int ret = avformat_open_input(&context, nullptr, mov, &options);
    av_dict_free(&options);
    if (ret < 0) {
        // A failed open frees the context but leaves our reader.
        closeMovieFile(io);
        return ret;
    }
    // Samples are read for as long as the movie lasts.
    source->until = std::numeric_limits<std::int64_t>::max();
    *opened = context;
    return 0;
}

void closeMovieDescriptor(AVFormatContext* context)
{
    AVIOContext* io = context && (context->flags & AVFMT_FLAG_CUSTOM_IO) ? context->pb : nullptr;
    avformat_close_input(&context);
    closeMovieFile(io);
}

int openMovieDecoder(const AVStream* stream, AVCodecContext** opened)
{
    *opened = nullptr;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return AVERROR(ENOMEM);
    int ret = avcodec_parameters_to_context(context, stream->codecpar);
    if (ret >= 0) {
        context->pkt_timebase = stream->time_base;
        // Everything that changes what decoding costs is set here, and only here.
        context->thread_count = MovieDecoderThreads;
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        context->skip_frame = AVDISCARD_DEFAULT;
        ret = avcodec_open2(context, codec, nullptr);
    }
    if (ret < 0) {
        avcodec_free_context(&context);
        return ret;
    }
    *opened = context;
    return 0;
}
