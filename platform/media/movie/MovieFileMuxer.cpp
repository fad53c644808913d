/*
 * Writes a fragmented QuickTime movie through FFmpeg's mov muxer, onto a descriptor this code
 * opens itself and reaches through its own write and seek callbacks. create opens the file and the
 * context, and addTrack records each track's time base and priming. writePacket holds packets
 * until writeHeader, and write shifts, rescales and interleaves them. After each write that
 * succeeds, noteWrittenUpToHere records the file's end as the last whole-fragment boundary, which
 * cutBackToLastWholeFragment truncates back to on failure. finish writes the trailer, syncs and
 * closes, and the destructor removes a file that never got its header.
 */
#include "platform/media/movie/MovieFileMuxer.h"

#include "platform/media/movie/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int IOBufferSize = 256 * 1024;

// Loops because write may take fewer bytes than asked. An interrupted call is retried, and any
// other failure becomes an AVERROR carrying errno, so a full disk reaches writingError as ENOSPC.
int writeToFile(void* opaque, std::uint8_t* buffer, int size)
{
    int fd = *static_cast<int*>(opaque);
    int written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, buffer + written, size - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        written += static_cast<int>(n);
    }
    return written;
}

// AVSEEK_SIZE asks for the file's size, which fstat answers. Otherwise AVSEEK_FORCE is stripped so
// that lseek sees a plain whence.
std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence)
{
    int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st { };
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    off_t position = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}

// A disk that ran out of room is told apart: the user can act on it.
Error writingError(const std::string& what, int averror)
{
    if (averror == AVERROR(ENOSPC) || averror == AVERROR(EDQUOT) || averror == AVERROR(EFBIG))
        return makeDiskFullError(DiskFullMoment::WriteFailed);
    return movieErrorFromFFmpeg(MovieErrorCode::WritingFailed, what, averror);
}

// Converts to 16.16 fixed point, rounded: 1.0 becomes 65536 and -0.5 becomes -32768.
std::int32_t fixed16(double v)
{
    return static_cast<std::int32_t>(std::lround(v * 65536.0));
}

}

ErrorOr<std::unique_ptr<MovieFileMuxer>> MovieFileMuxer::create(const std::string& path)
{
    configureFFmpegLogging();
    // With O_EXCL, opening fails rather than reusing an existing file, so a name already taken is
    // reported as FileExists and the file is left as it was.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        int e = errno;
        if (e == EEXIST)
            return makeMovieError(MovieErrorCode::FileExists, "A file named \"" + path + "\" already exists.");
        return makeMovieError(MovieErrorCode::CannotCreateFile,
            "The movie file \"" + path + "\" could not be created: " + std::strerror(e));
    }
    // From here on the muxer owns fd. Any early return below destroys it, which closes the
    // descriptor and, since no header was written, unlinks the file just created.
    std::unique_ptr<MovieFileMuxer> muxer(new MovieFileMuxer(path, fd));
    int ret = avformat_alloc_output_context2(&muxer->m_context, nullptr, "mov", nullptr);
    if (ret < 0 || !muxer->m_context)
        return movieErrorFromFFmpeg(MovieErrorCode::CannotCreateFile, "The movie file could not be prepared", ret);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IOBufferSize));
    // The opaque is the address of m_fd, so the callbacks always use the muxer's current
    // descriptor.
    AVIOContext* io = buffer
        ? avio_alloc_context(buffer, IOBufferSize, 1, &muxer->m_fd, nullptr, writeToFile, seekInFile)
        : nullptr;
    if (!io) {
        av_free(buffer);
        return makeMovieError(MovieErrorCode::CannotCreateFile, "The movie file could not be prepared: out of memory");
    }
    muxer->m_context->pb = io;
    // Fragments are buffered by the muxer until complete; flushing after each
    // packet therefore hands over exactly the whole fragments.
    muxer->m_context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    muxer->m_context->flush_packets = 1;
    return muxer;
}

MovieFileMuxer::MovieFileMuxer(std::string path, int fd)
    : m_path(std::move(path))
    , m_fd(fd)
{
}

MovieFileMuxer::~MovieFileMuxer()
{
    for (auto& [track, packet] : m_heldPackets)
        av_packet_free(&packet);
    closeFile();
    if (!m_headerWritten)
        ::unlink(m_path.c_str());
}

void MovieFileMuxer::closeFile()
{
    if (m_context) {
        if (m_context->pb) {
            // With custom IO, freeing the format context does not free the IO context. So the
            // buffer (which avio may have replaced) and the IO context are freed first.
            av_freep(&m_context->pb->buffer);
            avio_context_free(&m_context->pb);
        }
        avformat_free_context(m_context);
        m_context = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ErrorOr<int> MovieFileMuxer::addTrack(
    const AVCodecContext* encoder, std::uint32_t sampleDescriptionTag, const AffineTransform& transform)
{
    // Tracks are accepted only before the header, which fixes the file's streams.
    if (m_headerWritten || !m_context)
        return makeMovieError(MovieErrorCode::WritingFailed, "A track cannot be added once writing has begun");
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (!stream)
        return makeMovieError(MovieErrorCode::WritingFailed, "The movie track could not be made: out of memory");
    int ret = avcodec_parameters_from_context(stream->codecpar, encoder);
    if (ret < 0)
        return movieErrorFromFFmpeg(MovieErrorCode::WritingFailed, "The movie track could not be made", ret);
    // The sample description carries the big-endian code; FFmpeg keeps tags little-endian.
    if (sampleDescriptionTag)
        stream->codecpar->codec_tag = MKTAG(sampleDescriptionTag >> 24, (sampleDescriptionTag >> 16) & 0xff,
            (sampleDescriptionTag >> 8) & 0xff, sampleDescriptionTag & 0xff);
    stream->time_base = encoder->time_base;
    if (!transform.isIdentity()) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        if (!matrix)
            return makeMovieError(MovieErrorCode::WritingFailed, "The track matrix could not be set: out of memory");
        // The display matrix is row-major: a, b, c, d, tx and ty in 16.16, both projection terms
        // zero, and the last entry 1.0 in 2.30.
        std::int32_t values[9] = { fixed16(transform.a), fixed16(transform.b), 0, fixed16(transform.c),
            fixed16(transform.d), 0, fixed16(transform.tx), fixed16(transform.ty), 1 << 30 };
        std::memcpy(matrix, values, sizeof values);
    }
    m_timeBases.push_back({ encoder->time_base.num, encoder->time_base.den });
    // Sound's priming starts at zero rather than before it: otherwise every
    // track would be shifted late, and a fragment cannot start a picture
    // track late (its first frame would be stretched instead).
    std::int64_t priming = 0;
    // The priming samples are rescaled to the encoder's time base. For example, 1024 samples at
    // 48,000 Hz with a time base of 1/48000 move every time on the track 1024 later.
    if (encoder->codec_type == AVMEDIA_TYPE_AUDIO && encoder->sample_rate > 0)
        priming = av_rescale_q(soundPrimingSamples(encoder->codec_id), AVRational { 1, encoder->sample_rate },
            encoder->time_base);
    m_primings.push_back(priming);
    return stream->index;
}

ErrorOr<void> MovieFileMuxer::writeHeader()
{
    if (m_headerWritten)
        return {};
    if (!m_context)
        return makeMovieError(MovieErrorCode::WritingFailed, "The movie file is closed");
    AVDictionary* options = nullptr;
    // An empty index up front and self-contained fragments after it: every
    // fragment on disk can be read without anything written later.
    av_dict_set(&options, "movflags", "+write_colr+empty_moov+default_base_moof", 0);
    av_dict_set_int(&options, "frag_duration", FragmentMicroseconds, 0);
    int ret = avformat_write_header(m_context, &options);
    av_dict_free(&options);
    // A header reported as written may still have failed to reach the file; the output's sticky
    // error shows that.
    if (ret >= 0)
        ret = m_context->pb->error;
    if (ret < 0)
        return movieErrorFromFFmpeg(MovieErrorCode::WritingFailed, "The movie could not be written", ret);
    m_headerWritten = true;
    // The header's end becomes the first boundary and is not counted as a fragment.
    noteWrittenUpToHere();
    // The held packets are taken out so that each one is freed whatever happens. After the first
    // failure the rest are only freed, and that first error is returned.
    auto held = std::move(m_heldPackets);
    m_heldPackets.clear();
    ErrorOr<void> result;
    for (auto& [track, packet] : held) {
        if (!result.isError())
            result = write(track, packet);
        av_packet_free(&packet);
    }
    return result;
}

ErrorOr<void> MovieFileMuxer::writePacket(int track, AVPacket* packet)
{
    if (track < 0 || track >= static_cast<int>(m_timeBases.size()))
        return makeMovieError(MovieErrorCode::WritingFailed, "A packet came for an unknown track");
    if (!m_headerWritten) {
        AVPacket* held = av_packet_alloc();
        if (!held)
            return makeMovieError(MovieErrorCode::WritingFailed, "The movie could not be written: out of memory");
        // The payload moves into a packet the muxer owns, leaving the caller's packet empty. Held
        // packets keep their order for writeHeader.
        av_packet_move_ref(held, packet);
        m_heldPackets.emplace_back(track, held);
        return {};
    }
    return write(track, packet);
}

ErrorOr<void> MovieFileMuxer::write(int track, AVPacket* packet)
{
    if (m_finished || !m_context)
        return makeMovieError(MovieErrorCode::WritingFailed, "The movie file is already finished");
    AVStream* stream = m_context->streams[track];
    // Priming is added in the encoder's time base, before rescaling to the stream's time base,
    // which the muxer may have changed while writing the header.
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += m_primings[track];
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += m_primings[track];
    av_packet_rescale_ts(packet, AVRational { m_timeBases[track].num, m_timeBases[track].den }, stream->time_base);
    packet->stream_index = track;
    // Counts the bytes given since the file last grew, so that nextFragmentBytes can estimate a
    // fragment still being gathered.
    m_bytesGathered += packet->size;
    // Interleaved, so that the first times of all tracks are known before
    // any is shifted to start at zero (fragments cannot carry edit lists).
    int ret = av_interleaved_write_frame(m_context, packet);
    av_packet_unref(packet);
    // A failed write may only show in the output's sticky error.
    if (ret >= 0)
        ret = m_context->pb->error;
    if (ret < 0) {
        // Cut back now: the caller may never get to finish.
        cutBackToLastWholeFragment();
        return writingError("The movie could not be written", ret);
    }
    noteWrittenUpToHere();
    return {};
}

void MovieFileMuxer::noteWrittenUpToHere()
{
    // The offset is the end of what the output has flushed, and whole fragments are all that reach
    // it. So with a 2,000-byte header, growth to 502,000 bytes records a largest fragment of
    // 500,000 and restarts the gathered count.
    off_t end = lseek(m_fd, 0, SEEK_CUR);
    if (end > m_wholeFragmentsSize) {
        if (m_headerWritten && m_wholeFragmentsSize > 0) {
            m_largestFragment = std::max<std::int64_t>(m_largestFragment, end - m_wholeFragmentsSize);
            m_bytesGathered = 0;
        }
        m_wholeFragmentsSize = end;
    }
}

void MovieFileMuxer::cutBackToLastWholeFragment()
{
    // Before the header there is no fragment to keep, and the destructor removes such a file.
    if (m_fd < 0 || !m_headerWritten)
        return;
    // A part-written fragment would only confuse players; dropping it also
    // gives back some of the space that ran out.
    if (::ftruncate(m_fd, m_wholeFragmentsSize) == 0)
        (void)::fsync(m_fd);
}

ErrorOr<void> MovieFileMuxer::finish()
{
    if (m_finished)
        return {};
    // Set first, so that a second call returns success and write refuses further packets, even
    // when finishing fails.
    m_finished = true;
    ErrorOr<void> result;
    // Without a header nothing is written: the file is only closed, and the destructor unlinks it.
    if (m_headerWritten && m_context) {
        int ret = av_write_trailer(m_context);
        if (ret >= 0) {
            // The trailer's bytes are flushed and the sticky error is read, because the trailer
            // call alone may not show a failed write.
            avio_flush(m_context->pb);
            ret = m_context->pb->error;
        }
        if (ret < 0) {
            result = writingError("The movie could not be finished", ret);
            cutBackToLastWholeFragment();
        } else if (::fsync(m_fd) != 0) {
            result = makeMovieError(
                MovieErrorCode::WritingFailed, std::string("The movie could not be finished: ") + std::strerror(errno));
        }
    }
    closeFile();
    return result;
}
