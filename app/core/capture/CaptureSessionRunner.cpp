/*
 * Builds the capture session and keeps it running. `assemble` adds the camera, the microphone and
 * the writer's outputs in one configuration, collecting every refusal instead of stopping at the
 * first. `startSession` and `stopSession` queue their work on the session queue, record under the
 * mutex whether the session is wanted and which run this is, and add or remove the runtime-error
 * observation. Each runtime error reaches `runtimeErrorOccurred`, which counts errors that follow
 * closely and schedules one delayed restart; `restartAfterRuntimeError` then starts the session
 * only if no stop came in between. Hooks are called with the mutex released.
 */
#include "app/core/capture/CaptureSessionRunner.h"

#include "app/core/capture/CaptureEngineError.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/AnyValue.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/capture/CaptureDeviceDiscoverySession.h"
#include "platform/media/capture/CaptureDeviceInput.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>

namespace {

// Runtime errors closer together than this count as one persisting fault.
constexpr double RuntimeErrorWindowSeconds = 10;
// Restart waits grow as 0.5 × 2^(n−2) seconds for the n-th error in a run: the 2nd waits 0.5 s,
// the 3rd 1 s, the 4th 2 s, and from the 8th (32 s) on the wait is capped at 30 s. The first error
// restarts with no wait.
constexpr double FirstRestartBackOffSeconds = 0.5;
constexpr double LongestRestartBackOffSeconds = 30;

}

std::shared_ptr<CaptureSessionRunner> CaptureSessionRunner::create(
    std::shared_ptr<CaptureSession> session, std::shared_ptr<DispatchQueue> sessionQueue, Hooks hooks)
{
    // The constructor is private so every runner is owned by a shared_ptr, which `weak_from_this`
    // in the queued work depends on.
    return std::shared_ptr<CaptureSessionRunner>(
        new CaptureSessionRunner(std::move(session), std::move(sessionQueue), std::move(hooks)));
}

CaptureSessionRunner::CaptureSessionRunner(
    std::shared_ptr<CaptureSession> session, std::shared_ptr<DispatchQueue> sessionQueue, Hooks hooks)
    : m_session(std::move(session))
    , m_sessionQueue(std::move(sessionQueue))
    , m_hooks(std::move(hooks))
{
}

CaptureSessionRunner::~CaptureSessionRunner()
{
    // Drops the runtime-error observation together with the runner.
    m_runtimeErrorHandlingObserver.remove();
}

void CaptureSessionRunner::configureAudioSession()
{
    auto audioSession = AudioSession::sharedInstance();
    // All three steps are tried even after one fails; only the last failure is kept for the
    // breadcrumb.
    std::optional<Error> error;
    if (auto result = audioSession->setCategory(AudioSessionCategory::PlayAndRecord,
            AudioSessionCategoryOptionMixWithOthers | AudioSessionCategoryOptionAllowBluetooth
                | AudioSessionCategoryOptionDefaultToSpeaker);
        result.isError())
        error = result.error();
    if (auto result = audioSession->setMode(AudioSessionMode::VideoRecording); result.isError())
        error = result.error();
    if (auto result = audioSession->setActive(true); result.isError())
        error = result.error();
    if (error)
        BREADCRUMB("%@", *error);
}

void CaptureSessionRunner::report(DelegateCall call) const
{
    if (m_hooks.event)
        m_hooks.event(call);
}

std::vector<Error> CaptureSessionRunner::assemble(const std::shared_ptr<CaptureDevice>& camera,
    const MovieWriterProtocol& writer, std::shared_ptr<CaptureDeviceInput>& videoInput)
{
    std::vector<Error> errors;
    // A missing camera is the platform's refusal to make an input, never a null input offered to the session.
    std::shared_ptr<CaptureDeviceInput> cameraInput;
    // A camera input that cannot be made is listed here and again as 90001 below, because
    // `cameraInput` then stays null: one missing camera gives two errors.
    if (auto input = CaptureDeviceInput::deviceInputWithDevice(camera); input.isError()) {
        BREADCRUMB("failed to create video input: %@", input.error());
        errors.push_back(input.error());
    } else {
        cameraInput = input.releaseValue();
    }

    // Everything between here and `commitConfiguration` reaches the session as one change.
    m_session->beginConfiguration();
    if (cameraInput && m_session->canAddInput(cameraInput) && m_session->addInput(cameraInput)) {
        videoInput = cameraInput;
    } else {
        Error error = makeCaptureEngineError(90001, Strings::localized("Failed to access video input"));
        BREADCRUMB("failed to add video input: %@", error);
        errors.push_back(error);
    }

    auto microphones = CaptureDeviceDiscoverySession::create(
        { CaptureDeviceType::BuiltInMicrophone }, MediaType::Audio, CaptureDevicePosition::Unspecified);
    // Only the first built-in microphone is used. An audio input that is not made or not taken
    // ends in the 90002 error.
    std::shared_ptr<CaptureDevice> microphone
        = microphones->devices().empty() ? nullptr : microphones->devices().front();
    std::shared_ptr<CaptureDeviceInput> audioInput;
    if (auto input = CaptureDeviceInput::deviceInputWithDevice(microphone); input.isError())
        errors.push_back(input.error());
    else
        audioInput = input.releaseValue();
    if (!(audioInput && m_session->canAddInput(audioInput) && m_session->addInput(audioInput))) {
        Error error = makeCaptureEngineError(90002, Strings::localized("Failed to access audio input"));
        BREADCRUMB("failed to add audio input: %@", error);
        errors.push_back(error);
    }

    // The video output is required, so its absence is a 90003 error; the audio output below is
    // optional and is an error only when the writer has one and the session refuses it, under the
    // same code.
    auto videoOutput = writer.videoOutput();
    if (!(videoOutput && m_session->canAddOutput(videoOutput) && m_session->addOutput(videoOutput))) {
        Error error = makeCaptureEngineError(90003, Strings::localized("Failed to access video output"));
        BREADCRUMB("failed to add video output: %@", error);
        errors.push_back(error);
    }
    if (auto audioOutput = writer.audioOutput()) {
        if (!(m_session->canAddOutput(audioOutput) && m_session->addOutput(audioOutput))) {
            Error error = makeCaptureEngineError(90003, Strings::localized("Failed to access audio output"));
            BREADCRUMB("failed to add audio output: %@", error);
            errors.push_back(error);
        }
    }

    // The colour space is chosen by the settings alone.
    m_session->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
    m_session->commitConfiguration();
    return errors;
}

// Returns the new input even when the session refused it; only `taken` tells the caller it is in
// use. When the device gives no input the session is left untouched.
std::shared_ptr<CaptureDeviceInput> CaptureSessionRunner::replaceVideoInput(const std::shared_ptr<CaptureDeviceInput>& previous,
    const std::shared_ptr<CaptureDevice>& device, const std::function<void(const std::shared_ptr<CaptureDeviceInput>&)>& taken)
{
    auto input = CaptureDeviceInput::deviceInputWithDevice(device);
    if (input.isError())
        return nullptr;
    m_session->beginConfiguration();
    // The previous input is removed first so the session can accept the new camera in its place.
    if (previous)
        m_session->removeInput(previous);
    if (m_session->canAddInput(input.value()) && m_session->addInput(input.value()))
        taken(input.value());
    else if (previous && !m_session->addInput(previous))
        BREADCRUMB("failed to add video input: %@", std::string("the previous camera was refused back"));
    m_session->commitConfiguration();
    return input.value();
}

void CaptureSessionRunner::startSession()
{
    // The runner is held only weakly by the queued work.
    m_sessionQueue->async(bindWeak(weak_from_this(), [](CaptureSessionRunner& self) {
        {
            std::lock_guard lock(self.m_mutex);
            // Set before the running check, so a restart already waiting still sees the session as
            // wanted even when it is running.
            self.m_wantsRunning = true;
        }
        if (self.m_session->isRunning())
            return;
        self.report(&VideoCaptureSessionManagerDelegate::videoCaptureSessionManagerSessionWillStartSession);
        // Observing before `startRunning` lets an error raised while starting reach
        // `runtimeErrorOccurred`.
        self.addObservers();
        self.m_session->startRunning();
        self.report(&VideoCaptureSessionManagerDelegate::videoCaptureSessionManagerSessionDidStartSession);
    }));
}

void CaptureSessionRunner::stopSession()
{
    m_sessionQueue->async(bindWeak(weak_from_this(), [](CaptureSessionRunner& self) {
        {
            // A restart still waiting for its turn must not bring the session back.
            std::lock_guard lock(self.m_mutex);
            self.m_wantsRunning = false;
            // A restart queued earlier carries the old generation and so finds it changed in
            // `restartAfterRuntimeError`.
            ++self.m_runGeneration;
        }
        if (!self.m_session->isRunning())
            return;
        // Recording is ended through the hook before the session stops.
        if (self.m_hooks.stopRecording)
            self.m_hooks.stopRecording();
        self.m_session->stopRunning();
        self.removeObservers();
        self.report(&VideoCaptureSessionManagerDelegate::videoCaptureSessionManagerSessionDidStopSession);
    }));
}

void CaptureSessionRunner::addObservers()
{
    auto token = NotificationCenter::defaultCenter().addObserver(CaptureSession::RuntimeErrorNotification,
        AnyValue(m_session), bindWeak(weak_from_this(), [](CaptureSessionRunner& self, const Notification& notification) {
            self.runtimeErrorOccurred(CaptureSession::errorFromNotification(notification));
        }));
    // The old token is moved out under the lock and released only when this method returns, after
    // the mutex is let go.
    ObserverToken previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::move(m_runtimeErrorHandlingObserver);
        m_runtimeErrorHandlingObserver = std::move(token);
    }
}

void CaptureSessionRunner::removeObservers()
{
    ObserverToken token;
    {
        std::lock_guard lock(m_mutex);
        token = std::move(m_runtimeErrorHandlingObserver);
    }
    // Removed outside the lock so the notification centre is not called with the mutex held.
    token.remove();
}

void CaptureSessionRunner::runtimeErrorOccurred(const Error& error)
{
    // Called on the thread that posted the notification, before any restart bookkeeping.
    if (m_hooks.runtimeError)
        m_hooks.runtimeError(error);

    double delay = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        auto now = Clock::current().now();
        // The window is measured from the previous error, not the first: errors at 0 s, 4 s and 9
        // s count 1, 2, 3, and one at 25 s starts again at 1.
        if (m_lastRuntimeError && Clock::toSeconds(now - *m_lastRuntimeError) < RuntimeErrorWindowSeconds)
            ++m_consecutiveRuntimeErrors;
        else
            m_consecutiveRuntimeErrors = 1;
        m_lastRuntimeError = now;
        // One restart is under way at a time; errors meanwhile only lengthen the next wait.
        if (m_restartPending)
            return;
        m_restartPending = true;
        // Captured so a stop before the restart runs can be detected.
        generation = m_runGeneration;
        if (m_consecutiveRuntimeErrors > 1)
            delay = std::min(LongestRestartBackOffSeconds,
                FirstRestartBackOffSeconds * std::pow(2.0, m_consecutiveRuntimeErrors - 2));
    }
    auto restart = bindWeak(
        weak_from_this(), [generation](CaptureSessionRunner& self) { self.restartAfterRuntimeError(generation); });
    if (delay > 0)
        m_sessionQueue->after(Clock::fromSeconds(delay), std::move(restart));
    else
        m_sessionQueue->async(std::move(restart));
}

void CaptureSessionRunner::restartAfterRuntimeError(std::uint64_t generation)
{
    {
        std::lock_guard lock(m_mutex);
        // Cleared even when the restart is dropped, so the next error can schedule another.
        m_restartPending = false;
        if (generation != m_runGeneration || !m_wantsRunning)
            return;
    }
    report(&VideoCaptureSessionManagerDelegate::videoCaptureSessionManagerSessionWillStartSession);
    // The observation from `startSession` is still in place here, since any stop in between would
    // have changed the generation and returned above.
    m_session->startRunning();
    // Reported as a restart from error rather than a plain start.
    report(&VideoCaptureSessionManagerDelegate::videoCaptureSessionManagerSessionDidRestartFromError);
}
