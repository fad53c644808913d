#pragma once
// AssetWriterInput: one track of a movie being written — its output
// settings, whether its samples come in real time, its display transform and
// timescale, and the door through which sample buffers reach the writer.
//
// Set the properties before the writer starts; later changes are not used.
// `appendSampleBuffer` hands the buffer to the writer's bounded queue: when
// the queue is full a real-time input refuses the buffer at once (the caller
// drops the frame) and any other input waits for room.
//
// Threading: any thread.

#include "platform/foundation/AffineTransform.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/media/movie/OutputSettings.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class AssetWriter;

class AssetWriterInput {
public:
    static std::shared_ptr<AssetWriterInput> createVideo(const VideoOutputSettings& settings);
    // Without settings the input cannot be added to a writer.
    static std::shared_ptr<AssetWriterInput> createAudio(std::optional<AudioOutputSettings> settings);
    AssetWriterInput(const AssetWriterInput&) = delete;
    AssetWriterInput& operator=(const AssetWriterInput&) = delete;

    MediaType mediaType() const { return m_mediaType; }
    const std::optional<VideoOutputSettings>& videoSettings() const { return m_videoSettings; }
    const std::optional<AudioOutputSettings>& audioSettings() const { return m_audioSettings; }

    bool expectsMediaDataInRealTime() const;
    void setExpectsMediaDataInRealTime(bool realTime);
    // The track matrix players apply to the picture (rotation, mirroring).
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);
    // Ticks per second of the track's times.  0 takes the first frame's
    // timescale, so that the times given survive exactly — or, above 100,000
    // (nanosecond capture clocks), 90,000, which holds the usual frame rates
    // exactly.  Sound tracks always count in samples.
    std::int32_t mediaTimeScale() const;
    void setMediaTimeScale(std::int32_t timescale);
    // What the frames will be like.  With it the writer opens the video
    // encoder when writing starts, so the first frames find it ready; a
    // first frame unlike it gets an encoder of its own.
    std::optional<VideoSourceFormat> sourceFormatHint() const;
    void setSourceFormatHint(std::optional<VideoSourceFormat> hint);

    // The writer is writing, not finishing, and has room for this input.
    bool isReadyForMoreMediaData() const;
    // False when refused: not writing, no session started, finishing began,
    // the buffer's kind does not match, or (real time) the queue is full.
    // Buffers before the session's start are accepted and left out.
    bool appendSampleBuffer(std::shared_ptr<SampleBuffer> sample);
    // A real-time frame that came while the input was not ready: the writer
    // keeps the latest such frame and, when the take ends before a later
    // frame is taken, writes it last, so that however few frames a busy
    // machine keeps, the clip reaches the moment it was stopped.
    void keepAsClosingSample(std::shared_ptr<SampleBuffer> sample);

private:
    friend class AssetWriter;
    explicit AssetWriterInput(MediaType type);
    std::pair<std::shared_ptr<AssetWriter>, int> writerAndTrack() const;

    const MediaType m_mediaType;
    std::optional<VideoOutputSettings> m_videoSettings;
    std::optional<AudioOutputSettings> m_audioSettings;
    mutable std::mutex m_mutex;
    bool m_realTime = false;
    AffineTransform m_transform;
    std::int32_t m_mediaTimeScale = 0;
    std::optional<VideoSourceFormat> m_sourceFormatHint;
    // Set once by the writer that takes the input.
    std::weak_ptr<AssetWriter> m_writer;
    int m_track = -1;
};
