#pragma once
// MovieFileWriter: the second movie writer, recording through the platform's
// movie-file output instead of the sample streams.  It owns the output (its
// `videoOutput`; it has no audio output), names files as the asset writer
// does in the clips folder, and turns the output's start and finish into the
// delegate's callbacks.  The capture manager does not create it.
//
// A start while recording is refused without an error; a start without an
// active video connection (a format beyond the output) is refused with
// 90004.  A file stopped before its first frame is removed and reported as
// a start that failed, without an error, as the asset writer does.
//
// Threading: the public operations may be called from any thread.  The
// output is started and stopped on the writing queue ("file writing queue",
// or the queue given); the start and finish are reported on the output's
// own queue.

#include "app/core/capture/MovieWriterDelegate.h"
#include "app/core/capture/MovieWriterHost.h"
#include "app/core/capture/MovieWriterProtocol.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/capture/CaptureFileOutputRecordingDelegate.h"
#include "platform/media/capture/CaptureMovieFileOutput.h"

#include <atomic>
#include <memory>
#include <mutex>

class MovieFileWriter final : public MovieWriterProtocol,
                              public CaptureFileOutputRecordingDelegate,
                              public std::enable_shared_from_this<MovieFileWriter> {
public:
    // Without a queue the writer makes its own "file writing queue".
    static std::shared_ptr<MovieFileWriter> create(std::weak_ptr<MovieWriterDelegate> delegate,
        std::weak_ptr<MovieWriterHost> host, std::shared_ptr<DispatchQueue> sessionQueue = nullptr);
    MovieFileWriter(const MovieFileWriter&) = delete;
    MovieFileWriter& operator=(const MovieFileWriter&) = delete;

    void startWriting() override;
    void stopWriting() override;
    void toggleWriting() override;
    bool isWriting() const override { return m_movieFileOutput->isRecording(); }

    std::shared_ptr<CaptureOutput> videoOutput() const override { return m_movieFileOutput; }
    std::shared_ptr<CaptureOutput> audioOutput() const override { return nullptr; }
    std::shared_ptr<CaptureConnection> videoConnection() const override;
    std::shared_ptr<CaptureConnection> audioConnection() const override;
    long videoOrientation() const override { return m_videoOrientation.load(); }
    void setVideoOrientation(long orientation) override { m_videoOrientation = orientation; }

    std::shared_ptr<CaptureMovieFileOutput> movieFileOutput() const { return m_movieFileOutput; }

    void fileOutputDidStartRecording(const std::shared_ptr<CaptureMovieFileOutput>& output, const std::string& path) override;
    void fileOutputDidFinishRecording(const std::shared_ptr<CaptureMovieFileOutput>& output, const std::string& path,
        const std::optional<Error>& error) override;

private:
    MovieFileWriter(std::weak_ptr<MovieWriterDelegate> delegate, std::weak_ptr<MovieWriterHost> host,
        std::shared_ptr<DispatchQueue> writingQueue);
    void failToStart(const std::optional<Error>& error);

    const std::weak_ptr<MovieWriterDelegate> m_delegate;
    const std::weak_ptr<MovieWriterHost> m_host;
    const std::shared_ptr<DispatchQueue> m_writingQueue;
    const std::shared_ptr<CaptureMovieFileOutput> m_movieFileOutput;
    // Starts landscape right, the sensor's own orientation.
    std::atomic<long> m_videoOrientation { 3 };

    mutable std::mutex m_mutex; // guards m_fileStarted
    // Whether the file being recorded has had its first frame.
    bool m_fileStarted = false;
};
