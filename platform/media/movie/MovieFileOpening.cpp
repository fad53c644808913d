#include "platform/media/movie/MovieFileOpening.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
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
        // The demuxer words a read cut short by the time limit as whatever it
        // was reading failing: the time is what ended it.
        if (pastDeadline(source))
            ret = AVERROR_EXIT;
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

namespace {

int firstStreamOf(const AVFormatContext* format, AVMediaType type)
{
    for (unsigned i = 0; format && i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

} // namespace

int moviePictureStream(const AVFormatContext* format)
{
    return firstStreamOf(format, AVMEDIA_TYPE_VIDEO);
}

int movieSoundStream(const AVFormatContext* format)
{
    return firstStreamOf(format, AVMEDIA_TYPE_AUDIO);
}

namespace {

// Samples a pixel holds, in halves (4:2:0 is 3, 4:4:4 with alpha 8), and bytes a sample.
struct Sampling {
    int halfSamples = 8;
    int bytes = 2;
};

// What the decoder config of an H.264 or HEVC stream says of its pictures,
// which bounds what its parameter sets may declare; anything unknown is
// taken at its largest (4:4:4 with alpha, more than 8 bits).
Sampling declaredSampling(const AVCodecParameters* p)
{
    auto of = [](int chroma, int depth) {
        static constexpr int halves[] = { 2, 3, 4, 6 }; // monochrome, 4:2:0, 4:2:2, 4:4:4
        return Sampling { halves[chroma & 3], depth > 8 ? 2 : 1 };
    };
    const std::uint8_t* x = p->extradata;
    int size = p->extradata_size;
    switch (p->codec_id) {
    case AV_CODEC_ID_H264:
        // avcC: its profile bounds the sampling (High and below: 8 bits, 4:2:0).
        if (x && size >= 7 && x[0] == 1) {
            switch (x[1]) {
            case 66: case 77: case 88: case 100: return of(1, 8);
            case 110: return of(1, 10);
            case 122: return of(2, 10);
            default: break;
            }
        }
        break;
    case AV_CODEC_ID_HEVC:
        // hvcC: chroma format and bit depths stated outright.
        if (x && size >= 23 && x[0] == 1)
            return of(x[16] & 3, 8 + std::max(x[17] & 7, x[18] & 7));
        break;
    case AV_CODEC_ID_PRORES:
        // Each picture states its own sampling, whatever the tag says (ffmpeg
        // writes 4:4:4 from an RGB source under a 4:2:2 tag): the largest.
        break;
    default:
        break;
    }
    return {};
}

// Pictures are decoded in whole blocks: the declared size rounded up.
constexpr int BlockSize = 64;
// What a decoder holds beside its pictures (its tables, each thread's
// copy), per pixel.
constexpr std::uint64_t StateBytesPerPixel = 8;
// Processor time a megapixel of one picture may take to decode on a busy
// machine, in milliseconds.
constexpr std::uint64_t MillisecondsPerMegapixel = 50;
constexpr int BaseProcessorSeconds = 2;
// What a picture decoded only to reach the first one shown (an edit list
// starting past its keyframe) may take on a busy machine: per megapixel,
// in microseconds, and per megabyte of its sample (the entropy decoding
// that dominates a dense stream), in milliseconds.  Measured on one
// thread: 1 to 3 ms a megapixel (H.264, HEVC) with the stream's bytes, up
// to 100 ms a megabyte for the densest H.264; frame threads cost more.
constexpr std::uint64_t LeadMicrosecondsPerMegapixel = 3000;
constexpr std::uint64_t LeadMillisecondsPerMegabyte = 120;
// Pictures the player's frame threads may have in flight at once, in bytes:
// a thread holds a picture of its own, so large pictures get fewer threads
// (which decode them no slower than four: memory, not processors, runs out first).
constexpr std::uint64_t PicturesInFlightBytes = 64ull << 20;

struct PictureLimit {
    std::uint64_t mostBytes = 0;
    std::atomic<bool> refused { false };
};

// Frame threads call this from their own threads, so it keeps to atomics.
int limitedGetBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    auto* limit = static_cast<PictureLimit*>(context->opaque);
    if (limit && frame->width > 0 && frame->height > 0) {
        int bytes = av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
        if (bytes < 0 || std::uint64_t(bytes) > limit->mostBytes) {
            limit->refused.store(true, std::memory_order_relaxed);
            return AVERROR_INVALIDDATA;
        }
    }
    return avcodec_default_get_buffer2(context, frame, flags);
}

} // namespace

MoviePictureBudget moviePictureBudget(const AVStream* stream)
{
    MoviePictureBudget budget;
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_VIDEO || p->width <= 0 || p->height <= 0)
        return budget;
    budget.width = p->width;
    budget.height = p->height;
    std::uint64_t pixels = std::uint64_t(FFALIGN(p->width, BlockSize)) * std::uint64_t(FFALIGN(p->height, BlockSize));
    Sampling sampling = declaredSampling(p);
    budget.frameBytes = pixels * std::uint64_t(sampling.halfSamples * sampling.bytes) / 2;
    budget.frameThreads
        = int(std::clamp<std::uint64_t>(PicturesInFlightBytes / std::max<std::uint64_t>(budget.frameBytes, 1), 1,
            MovieDecoderThreads));
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(p->codec_id);
    bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    // Up to 16 references (the most either H.264 or HEVC allows), the
    // pictures each frame thread has in flight, and the one being shown.
    std::uint64_t held = (intraOnly ? 0 : 16) + std::uint64_t(budget.frameThreads) + 2;
    budget.memoryBytes = budget.frameBytes * held + pixels * StateBytesPerPixel;
    // The pictures decoded before the first comes out: one a thread, and the reordered.
    std::uint64_t before = std::uint64_t(budget.frameThreads) + 2;
    // And those the edit list skips, from the keyframe on, which the index
    // marks discarded: a trimmed clip decodes them all before it shows one.
    std::uint64_t leadPictures = 0, leadBytes = 0;
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
        // It only reads the index, though FFmpeg declares the stream writable.
        const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
        if (!entry || !(entry->flags & AVINDEX_DISCARD_FRAME))
            break;
        ++leadPictures;
        leadBytes += std::uint64_t(std::max(entry->size, 0));
    }
    // Milliseconds per megapixel (or megabyte) over a billion: seconds; in
    // floating point, as a declared size times a claimed count may pass 2^64.
    double work = double(pixels) * MillisecondsPerMegapixel * double(before)
        + double(pixels) * double(leadPictures) * LeadMicrosecondsPerMegapixel / 1000
        + double(leadBytes) * LeadMillisecondsPerMegabyte;
    budget.processorSeconds
        = int(std::min(BaseProcessorSeconds + std::ceil(work / 1e9), double(std::numeric_limits<int>::max())));
    return budget;
}

int openMovieDecoder(const AVStream* stream, MovieDecoderUse use, AVCodecContext** opened)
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
        MoviePictureBudget budget = moviePictureBudget(stream);
        bool frames = use == MovieDecoderUse::Playing && budget.frameThreads > 1;
        context->thread_count = frames ? budget.frameThreads : MovieDecoderThreads;
        context->thread_type = frames ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
        context->skip_frame = AVDISCARD_DEFAULT;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            auto* limit = new PictureLimit;
            limit->mostBytes = budget.frameBytes;
            context->opaque = limit;
            context->get_buffer2 = limitedGetBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            context->thread_safe_callbacks = 1; // it keeps to atomics
#pragma GCC diagnostic pop
#endif
        }
        ret = avcodec_open2(context, codec, nullptr);
    }
    if (ret < 0) {
        freeMovieDecoder(&context);
        return ret;
    }
    *opened = context;
    return 0;
}

void freeMovieDecoder(AVCodecContext** decoder)
{
    if (!*decoder)
        return;
    // The threads that may ask the limit are gone once the context is.
    auto* limit = (*decoder)->get_buffer2 == limitedGetBuffer ? static_cast<PictureLimit*>((*decoder)->opaque) : nullptr;
    avcodec_free_context(decoder);
    delete limit;
}

bool movieDecoderRefusedPicture(const AVCodecContext* decoder)
{
    auto* limit = decoder && decoder->get_buffer2 == limitedGetBuffer ? static_cast<PictureLimit*>(decoder->opaque)
                                                                       : nullptr;
    return limit && limit->refused.load(std::memory_order_relaxed);
}
