#pragma once
// MovieAssetWriter: turns the camera and microphone streams into QuickTime
// clip files.  It owns a video and an audio data output that the capture
// manager adds to its session, hands every video frame to the video
// preprocessor, and at each start writes a new file named by the date and
// time in the clips folder with the current settings (codec and bit rate,
// crop to the aspect ratio, sound format and rate, orientation, timelapse).
//
// A file begins with its first video frame; sound before it is left out.  A
// file is created exclusively and never replaces another clip: a second
// recording within the same second gets the name with "-2" (then "-3"...).
// A start on a disk without room is refused before anything is announced; a
// writer that fails mid-take (the disk filled) ends the take at once, and
// the stop carries its error.
// Stopping lets every frame already taken in reach the file and refuses the
// later ones; a file stopped before its first frame is removed and reported
// as a start that failed, without an error.  A start while another file is starting or written is ignored.
// A format this machine clearly cannot encode as fast as it comes is refused
// before the take (EncodingSpeed); what it holds is measured while no take
// runs, after the camera's pictures have flowed for a while.
//
// Threading: the public operations may be called from any thread.  Four
// serial queues do the work: "set up queue" starts files and sends the start
// and stop callbacks, "sample buffer queue" receives both outputs' buffers,
// "asset writing queue" appends them and finishes files, "encoding speed
// queue" measures the encoder between takes.  A finished file is
// reported on the movie platform's completion thread.  The frame-written
// notification of a timelapse is posted on the main queue.

#include "app/core/capture/MovieWriterDelegate.h"
#include "app/core/capture/MovieWriterHost.h"
#include "app/core/capture/MovieWriterNotifications.h"
#include "app/core/capture/MovieWriterProtocol.h"
#include "app/core/capture/VideoPreprocessorProtocol.h"
#include "platform/foundation/AffineTransform.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/capture/CaptureAudioDataOutput.h"
#include "platform/media/capture/CaptureAudioDataOutputSampleBufferDelegate.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"
#include "platform/media/capture/CaptureVideoDataOutputSampleBufferDelegate.h"
#include "platform/media/movie/OutputSettings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class UserSettings;

class MovieAssetWriter final : public MovieWriterProtocol,
                               public CaptureVideoDataOutputSampleBufferDelegate,
                               public CaptureAudioDataOutputSampleBufferDelegate,
                               public std::enable_shared_from_this<MovieAssetWriter> {
public:
    // The size the file gets from frames of `width` x `height` when the
    // settings crop it to their aspect ratio; none when they keep the frame.
    static std::optional<std::pair<int, int>> croppedSize(const UserSettings& settings, double width, double height);
    static std::shared_ptr<MovieAssetWriter> create(
        std::weak_ptr<MovieWriterDelegate> delegate, std::weak_ptr<MovieWriterHost> host);
    ~MovieAssetWriter() override;
    MovieAssetWriter(const MovieAssetWriter&) = delete;
    MovieAssetWriter& operator=(const MovieAssetWriter&) = delete;

    void startWriting() override;
    void stopWriting() override;
    void toggleWriting() override;
    bool isWriting() const override;
    VideoFrameCounts videoFrameCounts() const override;
    std::optional<VideoSourceFormat> videoSourceFormat() const override;

    std::shared_ptr<CaptureOutput> videoOutput() const override { return m_videoDataOutput; }
    std::shared_ptr<CaptureOutput> audioOutput() const override { return m_audioDataOutput; }
    std::shared_ptr<CaptureConnection> videoConnection() const override;
    std::shared_ptr<CaptureConnection> audioConnection() const override;
    long videoOrientation() const override { return m_videoOrientation.load(); }
    void setVideoOrientation(long orientation) override { m_videoOrientation = orientation; }

    std::shared_ptr<VideoPreprocessorProtocol> videoProcessor() const;
    void setVideoProcessor(std::shared_ptr<VideoPreprocessorProtocol> processor);

    // The output settings the next file would get from the current settings
    // (keys of CaptureSettingsKeys.h and MovieOutputSettings.h); null when
    // there are none.
    Value videoSettings() const;
    Value audioSettings() const;
    // The track matrix of a file recorded in `orientation` (see videoOrientation).
    AffineTransform transformFromVideoBufferOrientationToOrientation(long orientation) const;

    // Measures, once the camera's pictures have flowed a while with no take,
    // what this machine encodes of the applied format, unless a figure that
    // lets it record is known.  Called when the format changes; a take or a
    // busy machine puts it off.
    void measureEncodingSpeedWhenIdle();

    // Both data outputs' buffers, on the sample buffer queue.
    void captureOutput(const std::shared_ptr<CaptureOutput>& output, const std::shared_ptr<SampleBuffer>& sampleBuffer,
        const std::shared_ptr<CaptureConnection>& connection) override;

private:
    struct File;

    MovieAssetWriter(std::weak_ptr<MovieWriterDelegate> delegate, std::weak_ptr<MovieWriterHost> host);
    void configure();
    // The plan the camera runs with, else the default settings taken as they stand.
    CapturePlan appliedPlan() const;
    Value videoSettingsFor(const CapturePlan& plan) const;
    Value audioSettingsFor(const UserSettings& settings) const;
    // What the encoder of a take with `plan` is asked for.
    std::optional<VideoOutputSettings> takeVideoSettings(const CapturePlan& plan) const;
    // The codec Auto gives a take of `plan` now; none unless the plan leaves it to Auto.
    std::optional<VideoCodecType> autoCodecNow(const CapturePlan& plan) const;
    // Tells the screens when what other programs use changes Auto's codec.
    void followAutoCodec();
    void measureWhenIdle(std::uint64_t request, int attempt);
    bool isIdleSince(std::uint64_t startsRequested) const;
    AffineTransform transformFor(long orientation, const UserSettings* settings) const;

    void startOnSetupQueue(std::uint64_t request);
    void failToStart(std::optional<Error> error);
    // Stops `file` when it is still the current one (its writer failed).
    void stopFile(const std::shared_ptr<File>& file);
    void finish(const std::shared_ptr<File>& file);
    void abandon(const std::shared_ptr<File>& file);
    void writeVideoSampleBuffer(const std::shared_ptr<File>& file, const std::shared_ptr<SampleBuffer>& sampleBuffer);
    void writeAudioSampleBuffer(const std::shared_ptr<File>& file, const std::shared_ptr<SampleBuffer>& sampleBuffer);
    void writeTimelapseWithSampleBuffer(
        const std::shared_ptr<File>& file, const std::shared_ptr<SampleBuffer>& sampleBuffer);
    void setAudioConnectionEnabled(bool enabled) const;

    const std::weak_ptr<MovieWriterDelegate> m_delegate;
    const std::weak_ptr<MovieWriterHost> m_host;
    const std::shared_ptr<DispatchQueue> m_writingQueue;
    const std::shared_ptr<DispatchQueue> m_sampleBufferQueue;
    const std::shared_ptr<DispatchQueue> m_setupQueue;
    const std::shared_ptr<DispatchQueue> m_measurementQueue;
    const std::shared_ptr<CaptureVideoDataOutput> m_videoDataOutput;
    const std::shared_ptr<CaptureAudioDataOutput> m_audioDataOutput;
    std::atomic<long> m_videoOrientation { 0 };

    mutable std::mutex m_mutex; // guards everything below
    std::shared_ptr<VideoPreprocessorProtocol> m_videoProcessor;
    // The file being started or written; null between files and while one finishes.
    std::shared_ptr<File> m_assetWriter;
    // The file being written, else the last one started (its frame counts stay readable).
    std::shared_ptr<File> m_lastFile;
    // From a file's first frame until it is finished.
    bool m_videoWritingStarted = false;
    // Starts are numbered; a stop that finds no file drops every start
    // requested before it that has not run yet.
    std::uint64_t m_startsRequested = 0;
    std::uint64_t m_startsCancelledThrough = 0;
    // What the camera's frames are like, so a file's encoder is ready before its first frame.
    std::optional<VideoSourceFormat> m_lastVideoFormat;
    std::optional<Clock::Instant> m_lastVideoFrameAt;
    std::optional<Clock::Instant> m_autoCodecCheckedAt;
    std::optional<VideoCodecType> m_autoCodecShown; // Auto's codec the screens were last told
    std::weak_ptr<const UserSettings> m_autoCodecPlan; // of the plan it was told for
    // Only the latest request to measure runs.
    std::uint64_t m_measurementsRequested = 0;
};
