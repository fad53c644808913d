#pragma once
// CaptureConnection: the path from a device input to one output of a
// session.  It can be disabled (nothing flows), and it is active only when
// what it carries is possible with the camera's active format (sound is not
// recorded with every format).  Video paths carry orientation, mirroring and
// the preferred stabilisation; audio paths meter each channel's level.
//
// Orientation and mirroring change the picture only where the output draws
// it (the preview), and a movie file records the orientation; data outputs
// deliver frames as the sensor sees them (landscape right) and report that
// orientation.
//
// Threading: every operation is safe from any thread (atomics and one mutex).

#include "platform/media/capture/CaptureAudioChannel.h"
#include "platform/media/capture/CaptureTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CaptureDevice;
class CaptureDeviceInput;
class CaptureOutput;
class CaptureSession;

class CaptureConnection {
public:
    static std::shared_ptr<CaptureConnection> create(std::shared_ptr<CaptureDeviceInput> input,
        std::shared_ptr<CaptureOutput> output, std::weak_ptr<CaptureSession> session);

    MediaType mediaType() const { return m_mediaType; }
    std::shared_ptr<CaptureDeviceInput> input() const { return m_input.lock(); }
    std::shared_ptr<CaptureOutput> output() const { return m_output.lock(); }
    std::shared_ptr<CaptureDevice> device() const;

    bool isEnabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isActive() const;

    bool isVideoOrientationSupported() const;
    CaptureVideoOrientation videoOrientation() const { return m_orientation.load(); }
    void setVideoOrientation(CaptureVideoOrientation orientation); // ignored where unsupported

    bool isVideoMirroringSupported() const;
    // While automatic, pictures of a front camera are mirrored and others not.
    bool automaticallyAdjustsVideoMirroring() const { return m_automaticMirroring.load(); }
    void setAutomaticallyAdjustsVideoMirroring(bool automatic) { m_automaticMirroring = automatic; }
    bool isVideoMirrored() const;
    void setVideoMirrored(bool mirrored); // ignored while automatic or unsupported

    bool isVideoStabilizationSupported() const;
    CaptureVideoStabilizationMode preferredVideoStabilizationMode() const { return m_preferredStabilization.load(); }
    void setPreferredVideoStabilizationMode(CaptureVideoStabilizationMode mode) { m_preferredStabilization = mode; }
    // The preferred mode when the active format offers it, else off.
    CaptureVideoStabilizationMode activeVideoStabilizationMode() const;

    // One per channel of the sound, from the first buffer after the session
    // starts running until it stops; empty otherwise.
    std::vector<std::shared_ptr<CaptureAudioChannel>> audioChannels() const;

    // The session's side.
    void meter(const SampleBuffer& buffer);
    void resetAudioChannels();

    CaptureConnection(const CaptureConnection&) = delete;
    CaptureConnection& operator=(const CaptureConnection&) = delete;

private:
    CaptureConnection(MediaType mediaType, std::shared_ptr<CaptureDeviceInput> input, std::shared_ptr<CaptureOutput> output,
        std::weak_ptr<CaptureSession> session);

    const MediaType m_mediaType;
    const bool m_drawsPicture; // the output shows the picture (a preview)
    const bool m_orientationSupported;
    std::weak_ptr<CaptureDeviceInput> m_input;
    std::weak_ptr<CaptureOutput> m_output;
    std::weak_ptr<CaptureSession> m_session;
    std::atomic<bool> m_enabled { true };
    std::atomic<CaptureVideoOrientation> m_orientation { CaptureVideoOrientation::LandscapeRight };
    std::atomic<bool> m_automaticMirroring { true };
    std::atomic<bool> m_mirrored { false };
    std::atomic<CaptureVideoStabilizationMode> m_preferredStabilization { CaptureVideoStabilizationMode::Off };
    const std::shared_ptr<AudioLevelMeter> m_meter = std::make_shared<AudioLevelMeter>();
    mutable std::mutex m_channelsMutex; // guards m_channels
    std::vector<std::shared_ptr<CaptureAudioChannel>> m_channels;
};
