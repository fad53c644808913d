#pragma once
// CaptureSessionRunner: puts the capture engine's session together (camera
// and microphone inputs, the writer's outputs, each refusal an error with
// its code 90001 to 90003), starts and stops it, and brings it back after
// runtime errors.  `startSession` while running and
// `stopSession` while stopped do nothing and report nothing.  Each runtime
// error is reported and leads to one restart attempt; errors that keep
// coming (closer together than ten seconds) push the next restart further
// out, and a stop cancels a restart still waiting for its turn.
//
// Threading: any thread; the work runs on the session queue handed in, and
// the hooks are called there (runtime errors: on the posting thread).  One
// mutex guards the restart state and is never held while calling out.

#include "app/core/capture/MovieWriterProtocol.h"
#include "app/core/capture/VideoCaptureSessionManagerDelegate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/media/capture/CaptureSession.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CaptureSessionRunner final : public std::enable_shared_from_this<CaptureSessionRunner> {
public:
    // What the delegate is told as the session starts, stops and restarts.
    using DelegateCall = void (VideoCaptureSessionManagerDelegate::*)(VideoCaptureSessionManager&);
    struct Hooks {
        std::function<void(DelegateCall)> event;
        std::function<void(const Error&)> runtimeError;
        std::function<void()> stopRecording; // before the session stops
    };

    static std::shared_ptr<CaptureSessionRunner> create(
        std::shared_ptr<CaptureSession> session, std::shared_ptr<DispatchQueue> sessionQueue, Hooks hooks);
    ~CaptureSessionRunner();

    // Sets the shared audio session up for recording video; a refusal is left as a breadcrumb.
    static void configureAudioSession();
    // Adds the inputs for `camera` and the microphone and the writer's
    // outputs in one configuration; the camera's input comes back in
    // `videoInput` when the session took it.  Every refusal is in the list.
    std::vector<Error> assemble(const std::shared_ptr<CaptureDevice>& camera, const MovieWriterProtocol& writer,
        std::shared_ptr<CaptureDeviceInput>& videoInput);

    // Swaps `previous` for an input of `device` in one configuration; `taken`
    // runs inside it when the session took the new input.  A refused input
    // puts the previous one back.  The new input, or null when the device
    // gave none (nothing changed then).
    std::shared_ptr<CaptureDeviceInput> replaceVideoInput(const std::shared_ptr<CaptureDeviceInput>& previous,
        const std::shared_ptr<CaptureDevice>& device,
        const std::function<void(const std::shared_ptr<CaptureDeviceInput>&)>& taken);

    void startSession();
    void stopSession();
    // The runtime-error observation, held while the session is meant to run.
    void addObservers();
    void removeObservers();

    CaptureSessionRunner(const CaptureSessionRunner&) = delete;
    CaptureSessionRunner& operator=(const CaptureSessionRunner&) = delete;

private:
    CaptureSessionRunner(std::shared_ptr<CaptureSession> session, std::shared_ptr<DispatchQueue> sessionQueue, Hooks hooks);
    void runtimeErrorOccurred(const Error& error);
    void restartAfterRuntimeError(std::uint64_t generation);
    void report(DelegateCall call) const;

    const std::shared_ptr<CaptureSession> m_session;
    const std::shared_ptr<DispatchQueue> m_sessionQueue;
    const Hooks m_hooks;

    std::mutex m_mutex; // guards everything below
    ObserverToken m_runtimeErrorHandlingObserver;
    bool m_wantsRunning = false;
    bool m_restartPending = false;
    std::uint64_t m_runGeneration = 0;
    int m_consecutiveRuntimeErrors = 0;
    std::optional<Clock::Instant> m_lastRuntimeError;
};
