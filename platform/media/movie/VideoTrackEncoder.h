#pragma once
// VideoTrackEncoder: turns pixel buffers into compressed packets for one
// video track — fitting each frame to the output size (stretch, or cover and
// crop centred), converting it to the encoder's pixel format, and tagging
// the stream with its colour.  Frames the encoder can take as they are go
// in without a copy.
//
// Threading: one thread at a time (the writer's encoder thread).

#include "platform/foundation/Error.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/media/movie/FFmpegSupport.h"
#include "platform/media/movie/OutputSettings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// How a live source is encoded so that it keeps up on the processors there
// are: the slowest (best) preset whose pace they hold, the threads to use,
// and whether even the fastest setting is expected to hold the source's
// frames beside the rest of the app (the cost model EncodingSpeed judges a
// format by until this machine has a figure of its own).
struct VideoEncoderPlan {
    std::string preset; // x264 and x265; empty for ProRes, which has none
    int threads = 1; // x264 (frames side by side, each holds one back) and ProRes; x265 sizes its own pool
    int frameThreads = 1; // x265: frames encoded side by side (each holds one back)
    bool keepsUp = true;
    bool operator==(const VideoEncoderPlan&) const = default;
};

class VideoTrackEncoder {
public:
    // Whether this build of FFmpeg has the encoder for `codec`.
    static bool isAvailable(VideoCodec codec);
    // A reason the settings cannot be encoded, if any.
    static std::optional<Error> checkSettings(const VideoOutputSettings& settings);
    // Other programs using at least this share of the machine make it busy.
    static constexpr double BusyShare = 0.25;
    // The encoder settings for a live source of `settings` on `processors`
    // processors, chosen by its pixel rate (width x height x frame rate).
    // When other programs use `othersShare` (0 to 1) of these processors,
    // that share of each is gone; from `BusyShare` on, the settings are those
    // that hold the rate with room to spare on one processor: the threads get
    // processors only in turn, and each wait between them is also a wait for
    // a processor.
    static VideoEncoderPlan realTimePlan(const VideoOutputSettings& settings, int processors, double othersShare = 0);

    // Opens the encoder for frames like `source`: their bit depth picks
    // 8- or 10-bit HEVC, their tags colour the file unless the settings give
    // them.  Without a source: 8-bit video range.  Timestamps are in ticks of
    // 1/`timescale` second.  A `lowLatency` encoder (for a live source) keeps
    // no frames back for look-ahead or reordering: each frame's packet is out,
    // and can reach the disk, as soon as it is encoded (or, when its pixel
    // rate needs frames encoded side by side, a frame or two later).  It is
    // set up by `realTimePlan` for the processors this process may use and
    // the share of the machine other programs use (`othersShare`).
    static ErrorOr<std::unique_ptr<VideoTrackEncoder>> create(const VideoOutputSettings& settings,
        const VideoSourceFormat* source, std::int32_t timescale, bool lowLatency = false, double othersShare = 0);
    ~VideoTrackEncoder();
    VideoTrackEncoder(const VideoTrackEncoder&) = delete;
    VideoTrackEncoder& operator=(const VideoTrackEncoder&) = delete;

    // A window of a source picture, in pixels.
    struct CropRect {
        int x, y, width, height;
    };

    const AVCodecContext* context() const { return m_context; }
    // Whether frames like `source` get the same encoder as the one opened
    // (an encoder opened ahead is used only when they do).
    bool suits(const VideoSourceFormat* source) const;
    std::uint32_t sampleDescriptionTag() const { return static_cast<std::uint32_t>(m_settings.codec); }

    ErrorOr<void> encode(
        const std::shared_ptr<PixelBuffer>& pixels, std::int64_t pts, std::int64_t duration, const PacketSink& sink);
    // A live encoder's first frames that set up its threads, one each (1
    // for one that works a frame at a time), and the pace per frame its plan
    // holds after them (0 for an encoder that is not live).
    int warmUpFrames() const { return m_warmUpFrames; }
    double plannedSecondsPerFrame() const { return m_plannedSecondsPerFrame; }
    // Frames sent in whose packets have not come out yet (the encoder's look-ahead).
    int framesInside() const { return static_cast<int>(m_durations.size()); }
    // Drains the encoder at the end of the track.
    ErrorOr<void> flush(const PacketSink& sink);

private:
    explicit VideoTrackEncoder(const VideoOutputSettings& settings);
    // The window of `pixels` as a frame of their own planes.
    AVFrame* wrap(const std::shared_ptr<PixelBuffer>& pixels, const CropRect& window);
    // The window of `pixels`, fitted to the output size in the encoder's format.
    ErrorOr<AVFrame*> convert(const PixelBuffer& pixels, const CropRect& crop);
    ErrorOr<void> send(AVFrame* frame, const PacketSink& sink);

    struct Shape {
        bool tenBit = false;
        bool fullRange = false;
        VideoColorProperties colour;
        bool operator==(const Shape&) const = default;
    };
    static Shape shapeFor(const VideoOutputSettings& settings, const VideoSourceFormat* source);

    VideoOutputSettings m_settings;
    int m_warmUpFrames = 1;
    double m_plannedSecondsPerFrame = 0;
    Shape m_shape;
    AVCodecContext* m_context = nullptr;
    SwsContext* m_scaler = nullptr;
    AVBufferPool* m_framePool = nullptr;
    std::array<int, 5> m_scalerKey {};
    std::map<std::int64_t, std::int64_t> m_durations; // by pts, for the packets the encoder leaves without one
};
