#include "platform/media/movie/MovieFileOpening.h"

#include "platform/media/movie/MovieParameterSets.h"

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
#include <cstring>
#include <ctime>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

// Processor time rather than the clock's, so a busy machine never makes a
// healthy header miss its limit.
std::int64_t threadTimeNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The file a reading context reads through the one descriptor that was
// checked, no further than the size it was judged at: what a file still
// being written gains later was never judged.
struct MovieFileSource {
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0; // its own, as others may share the descriptor's offset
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
    std::int64_t left = source->size - source->position;
    if (left <= 0)
        return AVERROR_EOF;
    for (;;) {
        ssize_t got
            = ::pread(source->fd, buffer, std::size_t(std::min<std::int64_t>(size, left)), off_t(source->position));
        if (got > 0) {
            source->position += got;
            return int(got);
        }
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
    std::int64_t from = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        from = source->position;
        break;
    case SEEK_END:
        from = source->size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < -from || offset > std::numeric_limits<std::int64_t>::max() - from)
        return AVERROR(EINVAL);
    source->position = from + offset;
    return source->position;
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

void readEveryMovieFragmentIndex(AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = AVDISCARD_ALL;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return;
    while (av_read_frame(format, packet) >= 0)
        av_packet_unref(packet);
    av_packet_free(&packet);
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
            case 66:
            case 77:
            case 88:
            case 100:
                return of(1, 8);
            case 110:
                return of(1, 10);
            case 122:
                return of(2, 10);
            default:
                break;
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
    case AV_CODEC_ID_AV1:
        // A later sequence header may change its sampling, which its
        // decoder's own pictures are not checked against: its largest.
        return of(3, 10);
    case AV_CODEC_ID_H261:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
        // Only ever 4:2:0 at 8 bits.
        return of(1, 8);
    default:
        break;
    }
    return {};
}

// Pictures are decoded in whole blocks: the declared size rounded up
// (AV1's decoder rounds to 128).
constexpr int BlockSize = 64;
constexpr int AV1BlockSize = 128;
// What a decoder holds beside its pictures (its tables, each thread's
// copy), per pixel.
constexpr std::uint64_t StateBytesPerPixel = 8;
// What a stream whose parameter sets say nothing readable may keep: the
// most either H.264 (16 references, 16 held back for order) or HEVC allows.
constexpr int MostH264PicturesKept = 16 + 16 + 1;
constexpr int MostHEVCPicturesKept = 16 + 1;
// AV1 keeps eight reference slots beside the picture it decodes.
constexpr int AV1PicturesKept = 8 + 1;
// The MPEG-4 Part 2 and H.26x decoders keep two references beside the picture they decode.
constexpr int MPEGVideoPicturesKept = 2 + 1;
// Other codecs: as many references as either of the above.
constexpr int OtherPicturesKept = 16 + 1;

// What the decoder of `p` keeps of its pictures by what its parameter sets declare.
int declaredPicturesKept(const AVCodecParameters* p)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(p->codec_id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY))
        return 1;
    switch (p->codec_id) {
    case AV_CODEC_ID_H264:
        return declaredH264PicturesHeld(p->extradata, std::size_t(std::max(p->extradata_size, 0)))
            .value_or(MostH264PicturesKept);
    case AV_CODEC_ID_HEVC:
        return declaredHEVCPicturesHeld(p->extradata, std::size_t(std::max(p->extradata_size, 0)))
            .value_or(MostHEVCPicturesKept);
    case AV_CODEC_ID_AV1:
        return AV1PicturesKept;
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H261:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
        return MPEGVideoPicturesKept;
    default:
        return OtherPicturesKept;
    }
}

// Beside what it keeps, a frame thread decodes a picture of its own and
// holds the last it finished until it is handed out (as measured of
// FFmpeg's H.264 and HEVC decoders); then the one shown, and one being
// handed over.
int picturesHeld(int kept, int frameThreads)
{
    return kept + (frameThreads > 1 ? 2 * frameThreads : 0) + 2;
}

// The counted allocator of one decoder: it outlives the decoder while a
// picture it made is still referenced, and is let go by the last holder.
struct PictureLimit {
    std::uint64_t mostBytes = 0;
    int mostPictures = 0;
    // Whether the decoder allocates its own pictures, held to its largest
    // picture and threads, which refuses a larger one with ERANGE.
    bool bySize = false;
    // Whether the stream's header left its size out: its first picture's
    // size, once decoded, is the most any later one may have.
    bool sizeFromFirst = false;
    std::atomic<std::uint64_t> firstBytes { 0 };
    std::atomic<int> alive { 0 };
    // A sound decoder's frames: samples and channels each holds at most.
    int mostSamples = 0, mostChannels = 0;
    std::atomic<bool> refused { false };
    std::atomic<int> holders { 1 };

    void release()
    {
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

// Frees the mark a picture of the counted allocator carries.
void pictureReleased(void* opaque, std::uint8_t*)
{
    auto* limit = static_cast<PictureLimit*>(opaque);
    limit->alive.fetch_sub(1, std::memory_order_relaxed);
    limit->release();
}

// A picture of a stream sized by its first picture is no larger than that one.
bool withinFirstPicture(PictureLimit& limit, std::uint64_t bytes)
{
    if (!limit.sizeFromFirst)
        return true;
    std::uint64_t first = 0;
    if (limit.firstBytes.compare_exchange_strong(first, bytes, std::memory_order_relaxed))
        return true;
    return bytes <= first;
}

// Frame threads call this from their own threads, so it keeps to atomics.
// Pictures come from FFmpeg's own pools (a fresh buffer per picture costs
// more than decoding it); each carries one more buffer, a mark of no bytes
// that every reference to the picture shares, so the picture counts as
// alive until its last reference goes, wherever it is kept.
int limitedGetBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    auto* limit = static_cast<PictureLimit*>(context->opaque);
    if (frame->width > 0 && frame->height > 0) {
        int bytes = av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
        if (bytes < 0 || std::uint64_t(bytes) > limit->mostBytes || !withinFirstPicture(*limit, std::uint64_t(bytes))) {
            limit->refused.store(true, std::memory_order_relaxed);
            return AVERROR_INVALIDDATA;
        }
    }
    if (limit->alive.fetch_add(1, std::memory_order_relaxed) >= limit->mostPictures) {
        limit->alive.fetch_sub(1, std::memory_order_relaxed);
        limit->refused.store(true, std::memory_order_relaxed);
        return AVERROR_INVALIDDATA;
    }
    int ret = avcodec_default_get_buffer2(context, frame, flags);
    int slot = 0;
    while (ret >= 0 && slot < AV_NUM_DATA_POINTERS && frame->buf[slot])
        ++slot;
    if (ret >= 0 && slot == AV_NUM_DATA_POINTERS)
        ret = AVERROR(EINVAL);
    if (ret >= 0) {
        limit->holders.fetch_add(1, std::memory_order_relaxed);
        static std::uint8_t mark;
        frame->buf[slot] = av_buffer_create(&mark, 0, pictureReleased, limit, 0);
        if (frame->buf[slot])
            return 0;
        limit->holders.fetch_sub(1, std::memory_order_relaxed);
        av_frame_unref(frame);
        ret = AVERROR(ENOMEM);
    }
    limit->alive.fetch_sub(1, std::memory_order_relaxed);
    return ret;
}

// A sound frame holds no more samples than the bound, nor more channels:
// a frame past it would take its decoder (and the player's converter)
// gigabytes for a file of a few kilobytes.
int limitedSoundBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    auto* limit = static_cast<PictureLimit*>(context->opaque);
    if (frame->nb_samples > limit->mostSamples || frame->ch_layout.nb_channels > limit->mostChannels) {
        limit->refused.store(true, std::memory_order_relaxed);
        return AVERROR_INVALIDDATA;
    }
    return avcodec_default_get_buffer2(context, frame, flags);
}

// No recording holds more in a sound frame than a second of its samples:
// codecs' longest frames are 65,536 samples (FLAC's), and no recording's
// rate passes 768 kHz, nor its channels 64.
constexpr int LeastSoundFrameBound = 65536;
constexpr int MostSoundRate = 768000;
constexpr int MostSoundChannels = 64;

int mostSoundFrameSamples(const AVCodecParameters* p)
{
    return std::max(LeastSoundFrameBound, std::min(p->sample_rate, MostSoundRate));
}

// What a sound stream's own configuration declares of its frames, which
// its decoder sizes its buffers by as it opens (ALAC's cookie: its frame length).
std::int64_t declaredSoundFrameSamples(const AVCodecParameters* p)
{
    if (p->codec_id == AV_CODEC_ID_ALAC && p->extradata && p->extradata_size >= 36)
        return std::int64_t(p->extradata[12]) << 24 | p->extradata[13] << 16 | p->extradata[14] << 8 | p->extradata[15];
    return p->frame_size;
}

PictureLimit* limitOf(const AVCodecContext* decoder)
{
    return decoder && (decoder->codec_type == AVMEDIA_TYPE_VIDEO || decoder->codec_type == AVMEDIA_TYPE_AUDIO)
        ? static_cast<PictureLimit*>(decoder->opaque)
        : nullptr;
}

// AV1's decoder allocates its pictures itself, but is held to the largest
// picture (FFmpeg's max_pixels, passed on as its frame size limit) and to
// a picture in flight a thread.
bool allocatesBoundedItself(const AVCodec* codec)
{
    return codec->wrapper_name && std::strcmp(codec->name, "libdav1d") == 0;
}

// Decoders that take their pictures from get_buffer2 alone, or, intra
// only, hold none beside the one they hand out (raw pictures).
bool allocatesCounted(const AVCodec* codec)
{
    if (codec->wrapper_name)
        return false;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    return (codec->capabilities & AV_CODEC_CAP_DR1) || (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY));
}

// The largest picture a codec's bitstream can state, for a stream whose
// header leaves the size to its decoder (FFmpeg's MPEG-4 Part 2 and H.263
// read from a movie): H.261 knows two sizes, H.263's custom format goes to
// 2048x2048, MPEG-4 Part 2 states 13 bits a side, as others may.
std::pair<int, int> largestPictureOf(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_H261:
        return { 352, 288 };
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
        return { 2048, 2048 };
    default:
        return { 8192, 8192 };
    }
}

// What a stream whose header leaves its picture size out may hold.
MoviePictureBudget silentPictureBudget(const AVStream* stream, std::uint64_t allowedBytes);

} // namespace

MoviePictureBudget moviePictureBudget(const AVStream* stream, std::uint64_t allowedBytes)
{
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0))
        return silentPictureBudget(stream, allowedBytes);
    return moviePictureBudgetOfSize(stream, p->width, p->height, allowedBytes);
}

MoviePictureBudget moviePictureBudgetOfSize(const AVStream* stream, int width, int height, std::uint64_t allowedBytes)
{
    MoviePictureBudget budget;
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_VIDEO || width <= 0 || height <= 0)
        return budget;
    budget.width = width;
    budget.height = height;
    int block = p->codec_id == AV_CODEC_ID_AV1 ? AV1BlockSize : BlockSize;
    std::uint64_t pixels = std::uint64_t(FFALIGN(width, block)) * std::uint64_t(FFALIGN(height, block));
    Sampling sampling = declaredSampling(p);
    budget.frameBytes = pixels * std::uint64_t(sampling.halfSamples * sampling.bytes) / 2;
    int kept = declaredPicturesKept(p);
    auto memoryFor = [&](int threads) {
        return budget.frameBytes * std::uint64_t(picturesHeld(kept, threads)) + pixels * StateBytesPerPixel;
    };
    // As many frame threads as the memory a clip may take holds: one alone decodes on slice threads.
    budget.frameThreads = 1;
    for (int threads = MovieDecoderThreads; threads > 1; --threads) {
        if (memoryFor(threads) <= allowedBytes) {
            budget.frameThreads = threads;
            break;
        }
    }
    budget.picturesHeld = picturesHeld(kept, budget.frameThreads);
    budget.memoryBytes = memoryFor(budget.frameThreads);
    return budget;
}

namespace {

MoviePictureBudget silentPictureBudget(const AVStream* stream, std::uint64_t allowedBytes)
{
    auto [width, height] = largestPictureOf(stream->codecpar->codec_id);
    MoviePictureBudget budget = moviePictureBudgetOfSize(stream, width, height, allowedBytes);
    // Its size is the first picture's, which nobody knows before it is decoded.
    budget.width = budget.height = 0;
    if (budget.memoryBytes > allowedBytes) {
        // Past the ceiling, the pictures it keeps share what a clip may take
        // (its state counted as one more picture).
        budget.memoryBytes = allowedBytes;
        budget.frameBytes = allowedBytes / std::uint64_t(budget.picturesHeld + 1);
    }
    return budget;
}

} // namespace

int openMovieDecoder(const AVStream* stream, MovieDecoderUse use, AVCodecContext** opened)
{
    *opened = nullptr;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    bool sound = stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    bool bySize = video && allocatesBoundedItself(codec);
    // Pictures this app cannot count or bound are not decoded at all.
    if (video && !bySize && !allocatesCounted(codec))
        return AVERROR_DECODER_NOT_FOUND;
    // Nor sound whose decoder would size its buffers past the bound as it opens.
    if (sound && declaredSoundFrameSamples(stream->codecpar) > mostSoundFrameSamples(stream->codecpar))
        return AVERROR(ERANGE);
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
        if (video) {
            auto* limit = new PictureLimit;
            limit->mostBytes = budget.frameBytes;
            limit->mostPictures
                = frames ? budget.picturesHeld : picturesHeld(declaredPicturesKept(stream->codecpar), 1);
            limit->bySize = bySize;
            limit->sizeFromFirst = budget.width == 0;
            context->opaque = limit;
            if (bySize) {
                // Its threads each decode a picture of their own: without frame threads, one in flight.
                // Without a size declared, the most pixels its pictures' bytes hold at the least sampling.
                context->max_pixels = budget.width > 0 ? std::int64_t(budget.width) * budget.height
                                                       : std::int64_t(budget.frameBytes * 2 / 3);
                if (!frames)
                    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
            } else {
                context->get_buffer2 = limitedGetBuffer;
            }
        }
        if (sound) {
            auto* limit = new PictureLimit;
            limit->mostSamples = mostSoundFrameSamples(stream->codecpar);
            // Decoders may give more channels than the container says (parametric stereo, a PCE).
            limit->mostChannels = std::min(std::max(stream->codecpar->ch_layout.nb_channels, 8), MostSoundChannels);
            context->opaque = limit;
            context->get_buffer2 = limitedSoundBuffer;
        }
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (context->get_buffer2 != avcodec_default_get_buffer2)
            context->thread_safe_callbacks = 1; // both keep to atomics
#pragma GCC diagnostic pop
#endif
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
    // The threads that may ask the limit are gone once the context is; a
    // picture still referenced lets go of it last.
    PictureLimit* limit = limitOf(*decoder);
    avcodec_free_context(decoder);
    if (limit)
        limit->release();
}

namespace {

int noted(AVCodecContext* decoder, int ret)
{
    PictureLimit* limit = limitOf(decoder);
    if (ret == AVERROR(ERANGE) && limit && limit->bySize)
        limit->refused.store(true, std::memory_order_relaxed);
    return ret;
}

} // namespace

int sendMoviePacket(AVCodecContext* decoder, const AVPacket* packet)
{
    return noted(decoder, avcodec_send_packet(decoder, packet));
}

int receiveMovieFrame(AVCodecContext* decoder, AVFrame* frame)
{
    return noted(decoder, avcodec_receive_frame(decoder, frame));
}

bool movieDecoderRefusedPicture(const AVCodecContext* decoder)
{
    PictureLimit* limit = limitOf(decoder);
    return limit && limit->refused.load(std::memory_order_relaxed);
}
