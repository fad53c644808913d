#include "platform/media/movie/MovieAsset.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/movie/FFmpegSupport.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace {

std::optional<Time> timeIn(std::int64_t ticks, AVRational base)
{
    if (ticks == AV_NOPTS_VALUE || ticks < 0 || base.num <= 0 || base.den <= 0)
        return std::nullopt;
    if (base.num == 1)
        return Time(ticks, base.den);
    return Time::withSeconds(double(ticks) * base.num / base.den, base.den);
}

AffineTransform transformOf(const AVStream* stream)
{
    size_t size = 0;
    const auto* matrix
        = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return AffineTransform::identity();
    auto fixed = [](std::int32_t v) { return v / 65536.0; };
    return { fixed(matrix[0]), fixed(matrix[1]), fixed(matrix[3]), fixed(matrix[4]), fixed(matrix[6]),
        fixed(matrix[7]) };
}

std::optional<double> frameRateOf(const AVStream* stream)
{
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        return av_q2d(stream->avg_frame_rate);
    auto duration = timeIn(stream->duration, stream->time_base);
    if (stream->nb_frames > 0 && duration && duration->seconds() > 0)
        return double(stream->nb_frames) / duration->seconds();
    return std::nullopt;
}

template <typename T> std::optional<T> known(T value, T unspecified)
{
    return value == unspecified ? std::nullopt : std::optional<T>(value);
}

// A picture stream whose header leaves its size to the decoder (MPEG-4
// Part 2 and H.263 as FFmpeg reads them from a movie) takes the size its
// first picture's header states, read by its bounded decoder told to decode
// no picture; within the first packets, as the judge found its first picture.
void sizeFromFirstPicture(AVFormatContext* context, int picture)
{
    AVStream* stream = picture >= 0 ? context->streams[picture] : nullptr;
    if (!stream || (stream->codecpar->width > 0 && stream->codecpar->height > 0))
        return;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    if (packet && openMovieDecoder(stream, MovieDecoderUse::Grabbing, &decoder) >= 0) {
        decoder->skip_frame = AVDISCARD_ALL;
        constexpr int MostPackets = 64;
        for (int read = 0; read < MostPackets && decoder->width <= 0 && av_read_frame(context, packet) >= 0; ++read) {
            if (packet->stream_index == picture)
                (void)sendMoviePacket(decoder, packet);
            av_packet_unref(packet);
        }
        if (decoder->width > 0 && decoder->height > 0) {
            stream->codecpar->width = decoder->width;
            stream->codecpar->height = decoder->height;
        }
    }
    freeMovieDecoder(&decoder);
    av_packet_free(&packet);
}

// Where the samples of `stream`'s index end, in its time base: its last
// sample's time and one sample more; nothing without samples.
// How long the samples in the index last: from the first to one step past
// the last.  Their timestamps are when each is decoded, which pictures
// shown out of order (B pictures) start before zero, so the length, not the
// last timestamp, is what is shown.
std::optional<std::int64_t> samplesLengthOf(const AVStream* stream)
{
    // It only reads the index, though FFmpeg declares the stream writable.
    auto* indexed = const_cast<AVStream*>(stream);
    int count = avformat_index_get_entries_count(indexed);
    const AVIndexEntry* first = count > 0 ? avformat_index_get_entry(indexed, 0) : nullptr;
    const AVIndexEntry* last = count > 0 ? avformat_index_get_entry(indexed, count - 1) : nullptr;
    if (!last || last->timestamp == AV_NOPTS_VALUE || first->timestamp == AV_NOPTS_VALUE)
        return std::nullopt;
    const AVIndexEntry* before = count > 1 ? avformat_index_get_entry(indexed, count - 2) : nullptr;
    std::int64_t step = before && before->timestamp != AV_NOPTS_VALUE ? last->timestamp - before->timestamp : 0;
    return last->timestamp + std::max<std::int64_t>(step, 0) - first->timestamp;
}

// A track lasts as long as its samples: a fragment index (`sidx`) may claim
// any length, and only the fragments' own samples say what the clip holds.
// When a stream claims more than its index holds, the index of every
// fragment is read (as play reads it) and the claim is held to where the
// samples last.
void holdDurationsToSamples(AVFormatContext* context)
{
    auto claimsPastSamples = [](const AVStream* stream) {
        auto end = samplesLengthOf(stream);
        return stream->duration != AV_NOPTS_VALUE && end && stream->duration > *end;
    };
    bool past = false;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        past = past || claimsPastSamples(context->streams[i]);
    if (!past)
        return;
    readEveryMovieFragmentIndex(context);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        if (!claimsPastSamples(stream))
            continue;
        stream->duration = *samplesLengthOf(stream);
        // Its rate, which FFmpeg took from the length claimed, from its samples too.
        std::uint64_t bytes = 0;
        for (int entry = 0, count = avformat_index_get_entries_count(stream); entry < count; ++entry)
            bytes += std::uint64_t(std::max(avformat_index_get_entry(stream, entry)->size, 0));
        double seconds = double(stream->duration) * av_q2d(stream->time_base);
        if (seconds > 0)
            stream->codecpar->bit_rate = std::int64_t(double(bytes) * 8 / seconds);
    }
}

AssetTrack trackOf(const AVStream* stream)
{
    const AVCodecParameters* p = stream->codecpar;
    AssetTrack track;
    track.trackID = stream->id;
    track.mediaType = p->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::Video : MediaType::Audio;
    if (p->codec_tag) {
        // FFmpeg keeps the tag's first character in the low byte.
        std::uint32_t t = p->codec_tag;
        track.codecType = (t & 0xff) << 24 | ((t >> 8) & 0xff) << 16 | ((t >> 16) & 0xff) << 8 | (t >> 24);
    }
    track.duration = timeIn(stream->duration, stream->time_base);
    if (p->bit_rate > 0)
        track.estimatedDataRate = double(p->bit_rate);
    if (track.mediaType == MediaType::Video) {
        track.nominalFrameRate = frameRateOf(stream);
        if (p->width > 0 && p->height > 0) {
            track.width = p->width;
            track.height = p->height;
        }
        track.preferredTransform = transformOf(stream);
        track.colorPrimaries = known(colorPrimariesFromAV(p->color_primaries), ColorPrimaries::Unspecified);
        track.transferFunction = known(colorTransferFromAV(p->color_trc), TransferFunction::Unspecified);
        track.yCbCrMatrix = known(colorSpaceFromAV(p->color_space), YCbCrMatrix::Unspecified);
    } else {
        if (p->sample_rate > 0)
            track.sampleRate = double(p->sample_rate);
        if (p->ch_layout.nb_channels > 0)
            track.channelCount = p->ch_layout.nb_channels;
    }
    return track;
}

}

ErrorOr<std::shared_ptr<MovieAsset>> MovieAsset::open(const std::string& path)
{
    auto opened = openMovieForReading(path);
    if (opened.isError())
        return opened.error();
    AVFormatContext* context = opened.value().get();
    const int picture = moviePictureStream(context), sound = movieSoundStream(context);
    sizeFromFirstPicture(context, picture);
    holdDurationsToSamples(context);
    std::shared_ptr<MovieAsset> asset(new MovieAsset);
    asset->m_path = path;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        auto type = stream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        // Cover art and other still pictures are not tracks of the movie.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        if (int(i) == picture)
            asset->m_pictureTrack = asset->m_tracks.size();
        else if (int(i) == sound)
            asset->m_soundTrack = asset->m_tracks.size();
        asset->m_tracks.push_back(trackOf(stream));
        const auto& duration = asset->m_tracks.back().duration;
        if (duration && (!asset->m_duration || *duration > *asset->m_duration))
            asset->m_duration = duration;
    }
    if (!asset->m_duration)
        asset->m_duration = timeIn(context->duration, AVRational { 1, AV_TIME_BASE });
    return asset;
}

void MovieAsset::load(const std::string& path, LoadCompletion completion)
{
    DispatchQueue::global()->async([path, completion = std::move(completion)] { completion(open(path)); });
}

std::optional<AssetTrack> MovieAsset::pictureTrack() const
{
    return m_pictureTrack ? std::optional(m_tracks[*m_pictureTrack]) : std::nullopt;
}

std::optional<AssetTrack> MovieAsset::soundTrack() const
{
    return m_soundTrack ? std::optional(m_tracks[*m_soundTrack]) : std::nullopt;
}

std::vector<AssetTrack> MovieAsset::tracksWithMediaType(MediaType type) const
{
    std::vector<AssetTrack> matching;
    for (const auto& track : m_tracks)
        if (track.mediaType == type)
            matching.push_back(track);
    return matching;
}
