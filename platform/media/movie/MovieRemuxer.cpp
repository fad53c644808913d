#include "platform/media/movie/MovieRemuxer.h"

#include "platform/foundation/FileManager.h"
#include "platform/media/movie/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPointer = std::unique_ptr<AVPacket, PacketDeleter>;

bool isCopied(const AVStream* stream)
{
    auto type = stream->codecpar->codec_type;
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

// Sound that runs on past the last picture by more than this holds the
// last picture instead of being cut.
constexpr double HeldPictureThreshold = 0.1;

// What the first reading learns: where each track ends.
struct Survey {
    double videoEnd = 0;
    double audioEnd = 0;
    bool anyVideo = false;
    bool anyAudio = false;
    double end = 0; // where sound is cut
    // The last picture in decoding order (its stream and decoding time in the
    // stream's time base), none when the picture is not held.  Its duration
    // alone sets where the track ends: a longer one on the last picture shown
    // is lost when that is not also the last decoded (reordered pictures).
    int lastVideoStream = -1;
    std::int64_t lastVideoDts = 0;
    double pictureEnd = 0; // where the held picture ends on the movie's time line
    // How far the first picture is shown after it is decoded (reordering): the
    // finished movie starts at the first picture, so its decoding times, which
    // make the track's length, end that much before the pictures do.
    std::int64_t firstVideoDts = 0;
    // Fragments cannot say that decoding starts before the first picture
    // (reordered frames), so such a movie had every track shifted until no
    // time was negative.  The first picture is where the movie starts; the
    // shift is taken back.
    std::int64_t videoShift = 0;
    AVRational videoTimeBase { 1, 1 };
};

// A picture's duration as the steps between decoding times give it; the
// index takes every duration but the last from those steps anyway.  The
// last picture keeps the duration the fragment gives it (the frame's own),
// and gets the step before it only when it has none: after frames dropped
// under load that step can be seconds, and the picture would run on past
// the sound and the take.
struct DurationGuess {
    std::int64_t previousDts = AV_NOPTS_VALUE;
    std::int64_t step = 0;
    void fill(AVPacket* packet)
    {
        if (packet->dts != AV_NOPTS_VALUE && previousDts != AV_NOPTS_VALUE && packet->dts > previousDts)
            step = packet->dts - previousDts;
        if (packet->dts != AV_NOPTS_VALUE)
            previousDts = packet->dts;
        if (packet->duration <= 0 && step > 0)
            packet->duration = step;
    }
};

// The fragments start a sound track's priming at zero; the plain movie
// starts it before zero, so the first real sample plays with the first
// picture.
std::int64_t primingOf(const AVStream* stream)
{
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_AUDIO || p->sample_rate <= 0)
        return 0;
    return av_rescale_q(soundPrimingSamples(p->codec_id), AVRational { 1, p->sample_rate }, stream->time_base);
}

void takeBackPriming(AVPacket* packet, const AVStream* stream)
{
    std::int64_t priming = primingOf(stream);
    packet->pts -= priming;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= priming;
}

double seconds(std::int64_t ticks, AVRational base)
{
    return ticks * av_q2d(base);
}

// A sample the reader had to cut short, or one without a time, ends the
// readable part of its track (a torn last fragment); the other tracks go on.
bool isUsable(const AVPacket* packet)
{
    return !(packet->flags & AV_PKT_FLAG_CORRUPT) && packet->pts != AV_NOPTS_VALUE;
}

ErrorOr<Survey> survey(const std::string& path)
{
    auto opened = openMovieForReading(path);
    if (opened.isError())
        return opened.error();
    AVFormatContext* in = opened.value().get();
    Survey s;
    PacketPointer packet(av_packet_alloc());
    if (!packet)
        return makeMovieError(MovieErrorCode::WritingFailed, "The movie could not be finished: out of memory");
    std::vector<bool> ended(in->nb_streams, false);
    std::vector<DurationGuess> guesses(in->nb_streams);
    while (av_read_frame(in, packet.get()) >= 0) {
        AVStream* stream = in->streams[packet->stream_index];
        bool usable = !ended[packet->stream_index] && isUsable(packet.get());
        ended[packet->stream_index] = !usable;
        if (usable && isCopied(stream)) {
            bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            if (video)
                guesses[packet->stream_index].fill(packet.get());
            else
                takeBackPriming(packet.get(), stream);
            double end = seconds(packet->pts + std::max<std::int64_t>(packet->duration, 0), stream->time_base);
            if (video) {
                if (!s.anyVideo || packet->pts < s.videoShift) {
                    s.videoShift = packet->pts;
                    s.videoTimeBase = stream->time_base;
                }
                std::int64_t decoding = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                if (!s.anyVideo || decoding < s.firstVideoDts)
                    s.firstVideoDts = decoding;
                if (!s.anyVideo || s.lastVideoStream != packet->stream_index || decoding >= s.lastVideoDts) {
                    s.lastVideoStream = packet->stream_index;
                    s.lastVideoDts = decoding;
                }
                s.anyVideo = true;
                s.videoEnd = std::max(s.videoEnd, end);
            } else {
                s.anyAudio = true;
                s.audioEnd = std::max(s.audioEnd, end);
            }
        }
        av_packet_unref(packet.get());
    }
    s.videoShift = std::max<std::int64_t>(s.videoShift, 0);
    // Sound and picture end together: sound past the picture's end is cut
    // when it is a block or two (what the encoders still held); when the
    // picture stopped long before (a machine too busy to encode it, a take
    // killed while its encoder was behind) the last picture is held to the
    // end of the sound instead, which keeps the take's sound.
    const bool holdsLastPicture = s.anyVideo && s.anyAudio && s.audioEnd - s.videoEnd > HeldPictureThreshold;
    s.end = s.anyVideo && s.anyAudio && !holdsLastPicture ? s.videoEnd : std::numeric_limits<double>::infinity();
    s.pictureEnd = s.audioEnd;
    if (!holdsLastPicture)
        s.lastVideoStream = -1;
    return s;
}

ErrorOr<void> syncFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FileManager::errorFromErrno(errno, "sync", path);
    int ok = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (ok != 0)
        return FileManager::errorFromErrno(e, "sync", path);
    return {};
}

void syncFolderOf(const std::string& path)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

struct OutputCloser {
    void operator()(AVFormatContext* context) const
    {
        if (!context)
            return;
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputPointer = std::unique_ptr<AVFormatContext, OutputCloser>;

Error finishingError(const std::string& path, int averror)
{
    return movieErrorFromFFmpeg(
        MovieErrorCode::WritingFailed, "The movie \"" + path + "\" could not be rewritten with its index", averror);
}

ErrorOr<MovieRemuxer::Outcome> copyTo(const std::string& path, const std::string& temporary, const Survey& plan)
{
    auto opened = openMovieForReading(path);
    if (opened.isError())
        return opened.error();
    AVFormatContext* in = opened.value().get();
    // Fills in what the sample descriptions leave out (a sound track's frame size).
    if (int found = avformat_find_stream_info(in, nullptr); found < 0)
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie \"" + path + "\" could not be read");

    AVFormatContext* raw = nullptr;
    int ret = avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr);
    OutputPointer out(raw);
    if (ret < 0 || !out)
        return finishingError(path, ret);

    std::vector<int> map(in->nb_streams, -1);
    std::vector<DurationGuess> guesses(in->nb_streams);
    int videoTimescale = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* source = in->streams[i];
        if (!isCopied(source))
            continue;
        AVStream* target = avformat_new_stream(out.get(), nullptr);
        if (!target || avcodec_parameters_copy(target->codecpar, source->codecpar) < 0)
            return finishingError(path, AVERROR(ENOMEM));
        target->time_base = source->time_base;
        target->disposition = source->disposition;
        av_dict_copy(&target->metadata, source->metadata, 0);
        for (int n = 0; n < source->nb_side_data; ++n) {
            const AVPacketSideData& side = source->side_data[n];
            std::uint8_t* copy = av_stream_new_side_data(target, side.type, side.size);
            if (!copy)
                return finishingError(path, AVERROR(ENOMEM));
            std::memcpy(copy, side.data, side.size);
        }
        if (source->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (!videoTimescale)
                videoTimescale = source->time_base.den;
        }
        map[i] = target->index;
    }
    if (out->nb_streams == 0)
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie \"" + path + "\" holds no picture or sound");
    av_dict_copy(&out->metadata, in->metadata, 0);

    ret = avio_open(&out->pb, ("file:" + temporary).c_str(), AVIO_FLAG_WRITE);
    if (ret < 0)
        return finishingError(path, ret);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+write_colr", 0);
    // The muxer would otherwise double a small video timescale.
    if (videoTimescale > 0)
        av_dict_set_int(&options, "video_track_timescale", videoTimescale, 0);
    ret = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (ret < 0)
        return finishingError(path, ret);

    MovieRemuxer::Outcome outcome;
    PacketPointer packet(av_packet_alloc());
    if (!packet)
        return finishingError(path, AVERROR(ENOMEM));
    std::vector<bool> ended(in->nb_streams, false);
    while ((ret = av_read_frame(in, packet.get())) >= 0) {
        AVStream* source = in->streams[packet->stream_index];
        int target = map[packet->stream_index];
        if (ended[packet->stream_index] || !isUsable(packet.get())) {
            ended[packet->stream_index] = true;
            av_packet_unref(packet.get());
            continue;
        }
        bool keep = target >= 0;
        if (keep && source->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
            takeBackPriming(packet.get(), source);
            keep = seconds(packet->pts, source->time_base) < plan.end;
        }
        if (!keep) {
            av_packet_unref(packet.get());
            continue;
        }
        bool video = source->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        (video ? outcome.videoSamples : outcome.audioSamples) += 1;
        if (video)
            guesses[packet->stream_index].fill(packet.get());
        std::int64_t decoding = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (video && packet->stream_index == plan.lastVideoStream && decoding == plan.lastVideoDts) {
            std::int64_t pictureEnd = std::llround(plan.pictureEnd / av_q2d(source->time_base));
            std::int64_t delay = av_rescale_q(plan.videoShift, plan.videoTimeBase, source->time_base)
                - av_rescale_q(plan.firstVideoDts, plan.videoTimeBase, source->time_base);
            packet->duration = std::max(packet->duration, pictureEnd - std::max<std::int64_t>(delay, 0) - decoding);
        }
        double end = seconds(packet->pts + std::max<std::int64_t>(packet->duration, 0), source->time_base);
        outcome.seconds = std::max(outcome.seconds, std::min(end, plan.end));
        std::int64_t shift = av_rescale_q(plan.videoShift, plan.videoTimeBase, source->time_base);
        packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        av_packet_rescale_ts(packet.get(), source->time_base, out->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        ret = av_interleaved_write_frame(out.get(), packet.get());
        av_packet_unref(packet.get());
        if (ret < 0)
            return finishingError(path, ret);
    }
    if (outcome.videoSamples == 0 && outcome.audioSamples == 0)
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie \"" + path + "\" holds no readable samples");
    ret = av_write_trailer(out.get());
    if (ret >= 0) {
        avio_flush(out->pb);
        ret = out->pb->error;
    }
    if (ret < 0)
        return finishingError(path, ret);
    ret = avio_closep(&out->pb);
    if (ret < 0)
        return finishingError(path, ret);
    return outcome;
}

}

ErrorOr<MovieRemuxer::Outcome> MovieRemuxer::remuxInPlace(const std::string& path)
{
    configureFFmpegLogging();
    auto plan = survey(path);
    if (plan.isError())
        return plan.error();
    if (!plan.value().anyVideo && !plan.value().anyAudio)
        return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie \"" + path + "\" holds no readable samples");

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return FileManager::errorFromErrno(errno, "read", path);
    auto space = FileManager::diskSpace(std::filesystem::path(path).parent_path().string());
    if (space.isError())
        return space.error();
    if (space.value().availableBytes < static_cast<std::uint64_t>(info.st_size) + SpareBytes)
        return makeMovieError(MovieErrorCode::WritingFailed,
            "There is not enough room on the disk to rewrite \"" + path + "\" with its index");

    // Not a clip name: the clip library never lists it.
    std::string temporary = path + ".finishing";
    (void)FileManager::removeItem(temporary);
    auto copied = copyTo(path, temporary, plan.value());
    if (!copied.isError()) {
        if (auto synced = syncFile(temporary); synced.isError())
            copied = synced.error();
        else if (::rename(temporary.c_str(), path.c_str()) != 0)
            copied = FileManager::errorFromErrno(errno, "replace", path);
    }
    if (copied.isError()) {
        (void)FileManager::removeItem(temporary);
        return copied.error();
    }
    syncFolderOf(path);
    return copied;
}
