#pragma once
// CaptureSession: joins device inputs (one camera, one microphone) to outputs
// and runs them.  While running, the camera's frames and the microphone's
// buffers flow through every enabled and active connection to its output;
// audio connections meter their channels on the way.
//
// Configuration may be grouped between `beginConfiguration` and
// `commitConfiguration` (nestable); streams follow the inputs at the commit,
// or at once outside a group.  `startRunning` and `stopRunning` wait until
// the streams have started or stopped; a start that cannot open a stream
// leaves the session stopped and posts the runtime-error notification once
// (a restart that fails the same way stays quiet, so restarting on every
// notification cannot loop).  A camera that goes away while running posts it too.
//
// States: stopped → running (startRunning) → stopped (stopRunning or a
// failed start).  `running` is observable.
//
// Threading: every operation is safe from any thread; the lists are guarded
// by one mutex and starting/stopping by another, neither held while buffers
// are delivered or observers are told.  Observers of `running` and the
// notification are called on the thread that made the change.

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDeviceInput.h"
#include "platform/media/capture/CaptureOutput.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CaptureSession final : public ObservableObject, public std::enable_shared_from_this<CaptureSession> {
public:
    // Object: the session; user info: the error under ErrorKey (see errorFromNotification).
    static constexpr const char* RuntimeErrorNotification = "CaptureSessionRuntimeErrorNotification";
    static constexpr const char* ErrorKey = "CaptureSessionErrorKey";

    static std::shared_ptr<CaptureSession> create();
    ~CaptureSession() override;

    static Error errorFromNotification(const Notification& notification);

    void beginConfiguration();
    void commitConfiguration();

    // One input per media type; the device must still be connected.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    bool addInput(const std::shared_ptr<CaptureDeviceInput>& input); // false when refused
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    // One video and one audio data output; previews without limit.
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    bool addOutput(const std::shared_ptr<CaptureOutput>& output); // false when refused
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;
    std::vector<std::shared_ptr<CaptureConnection>> connections() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const { return m_running.get(); }

    // When set (the default), committing or starting chooses P3 for a camera
    // whose active format offers it.
    bool automaticallyConfiguresCaptureDeviceForWideColor() const { return m_wideColor.load(); }
    void setAutomaticallyConfiguresCaptureDeviceForWideColor(bool automatic) { m_wideColor = automatic; }
    // Kept for the audio layer, which owns the application's audio session.
    bool automaticallyConfiguresApplicationAudioSession() const { return m_configuresAudioSession.load(); }
    void setAutomaticallyConfiguresApplicationAudioSession(bool automatic) { m_configuresAudioSession = automatic; }
    bool usesApplicationAudioSession() const { return m_usesAudioSession.load(); }
    void setUsesApplicationAudioSession(bool uses) { m_usesAudioSession = uses; }

    // The camera input's device, if any.
    std::shared_ptr<CaptureDevice> videoDevice() const;

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

private:
    CaptureSession() = default;

    void rebuildConnections(); // with m_mutex held
    void reconcileStreams(); // starts and stops streams to match the inputs while running
    void stopStreams();
    void configureWideColor();
    void postRuntimeError(const Error& error);
    void deliver(const std::shared_ptr<CaptureDevice>& device, const std::shared_ptr<SampleBuffer>& buffer);
    void deviceDisconnected(const std::shared_ptr<CaptureDevice>& device);

    mutable std::mutex m_mutex; // guards the lists and m_configurationDepth
    std::vector<std::shared_ptr<CaptureDeviceInput>> m_inputs;
    std::vector<std::shared_ptr<CaptureOutput>> m_outputs;
    std::vector<std::shared_ptr<CaptureConnection>> m_connections;
    std::map<const CaptureDeviceInput*, ObserverToken> m_connectedObservations;
    int m_configurationDepth = 0;

    std::recursive_mutex m_runMutex; // serialises starting and stopping; guards the members below
    std::vector<std::shared_ptr<CaptureDevice>> m_streamingDevices;
    bool m_lastStartFailed = false;

    std::atomic<bool> m_wideColor { true };
    std::atomic<bool> m_configuresAudioSession { true };
    std::atomic<bool> m_usesAudioSession { false };
    ObservableProperty<bool> m_running { this, "running", false };
};
