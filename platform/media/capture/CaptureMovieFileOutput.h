#pragma once
// CaptureMovieFileOutput: records the session's camera and microphone
// straight into a QuickTime file through the movie layer, without the app
// handling frames.  The file is H.264 (HEVC where the format offers no
// H.264) at the active format's size, with AAC sound when the format records
// sound; the video connection's orientation becomes the track's turn.
//
// A recording begins with the first picture after the start (sound before it
// is left out) and ends at `stopRecording`; the file is created exclusively
// and never replaces another.  A start while recording, without an active
// video connection, or at a path that exists, is reported as a finish with
// an error and touches no file.  A recording stopped before its first picture
// is removed and finishes with NoDataCaptured.
//
// The video connection is inactive while the camera's active format is
// beyond one real-time encoder: more than 983,040 macroblocks a second
// (H.264 level 5.1, that is 3840x2160 at 30 fps).
//
// Threading: any thread.  Buffers arrive on the devices' threads and are
// handed at once to the output's serial "movie file output queue", which
// owns the recording; `isRecording` is an atomic that turns on at the start
// request and off when the finish is reported.

#include "platform/media/capture/CaptureFileOutputRecordingDelegate.h"
#include "platform/media/capture/CaptureOutput.h"

#include <atomic>
#include <memory>
#include <string>

class CaptureMovieFileOutput final : public CaptureOutput {
public:
    static std::shared_ptr<CaptureMovieFileOutput> create();
    ~CaptureMovieFileOutput() override;

    MediaType mediaType() const override { return MediaType::Video; }
    bool acceptsMediaType(MediaType type) const override { return type == MediaType::Video || type == MediaType::Audio; }
    bool supportsVideoOrientation() const override { return true; }
    bool supportsFormat(const CaptureDeviceFormat& format) const override;

    void startRecordingToOutputFileURL(const std::string& path, std::weak_ptr<CaptureFileOutputRecordingDelegate> delegate);
    void stopRecording();
    bool isRecording() const { return m_recording.load(); }

private:
    struct Recording;

    CaptureMovieFileOutput();
    void deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>& connection) override;
    void start(const std::string& path, const std::weak_ptr<CaptureFileOutputRecordingDelegate>& delegate);
    ErrorOr<std::shared_ptr<Recording>> makeRecording(const std::string& path);
    void append(const std::shared_ptr<SampleBuffer>& buffer);
    void finish();
    void reportFinish(const std::weak_ptr<CaptureFileOutputRecordingDelegate>& delegate, const std::string& path,
        const std::optional<Error>& error);

    const std::shared_ptr<DispatchQueue> m_queue;
    std::atomic<bool> m_recording { false };
    // The queue's own: the file being written, null between recordings.
    std::shared_ptr<Recording> m_current;
};
