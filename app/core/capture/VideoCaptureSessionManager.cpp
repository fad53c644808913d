#include "app/core/capture/VideoCaptureSessionManager.h"

#include "app/core/capture/CaptureEngineError.h"
#include "app/core/capture/DeviceFormatInfo.h"
#include "app/core/capture/MicrophoneCaptureSource.h"
#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/capture/PreviewView.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDeviceDiscoverySession.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"
#include "platform/media/capture/CaptureVideoPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace {

// Runtime errors closer together than this count as one persisting fault.
constexpr double RuntimeErrorWindowSeconds = 10;
constexpr double FirstRestartBackOffSeconds = 0.5;
constexpr double LongestRestartBackOffSeconds = 30;

std::mutex s_alertMutex;
VideoCaptureSessionManager::AlertHandler s_alertHandler;

}

// Construction.

std::shared_ptr<VideoCaptureSessionManager> VideoCaptureSessionManager::sharedManager()
{
    // Made once and kept for the whole process, as the session it owns.
    static auto* manager = [] {
        if (auto registered = MicrophoneCaptureSource::registerDefaultMicrophone(); registered.isError())
            BREADCRUMB("failed to add the microphone: %@", registered.error());
        auto made = new std::shared_ptr<VideoCaptureSessionManager>(create());
        CaptureManagerQueries::setShared(*made);
        SettingsCaptureEngine::setShared(*made);
        return made;
    }();
    return *manager;
}

std::shared_ptr<VideoCaptureSessionManager> VideoCaptureSessionManager::create(
    std::shared_ptr<SettingsManager> settingsManager)
{
    return std::shared_ptr<VideoCaptureSessionManager>(new VideoCaptureSessionManager(std::move(settingsManager)));
}

VideoCaptureSessionManager::VideoCaptureSessionManager(std::shared_ptr<SettingsManager> settingsManager)
    : m_settingsManager(std::move(settingsManager))
    , m_session(CaptureSession::create())
    , m_sessionQueue(DispatchQueue::createSerial("session queue"))
{
    // The parts live inside the manager, so they may call back into it.
    m_deviceControl = CaptureDeviceControl::create(
        [this] { return m_videoDevice.get(); },
        [this] { return settingsInEffect(); });
    m_catalogue = CaptureFormatCatalogue::create([this] { return movieWriter(); });
    m_clipFiles = ClipFiles::create([this](const std::string& title, const std::string& message) {
        showAlertWithTitile(title, message);
    });
    configureAudioSession();
    // The session records through the audio session configured above.
    m_session->setAutomaticallyConfiguresApplicationAudioSession(false);
    m_session->setUsesApplicationAudioSession(true);
}

VideoCaptureSessionManager::~VideoCaptureSessionManager()
{
    m_runtimeErrorHandlingObserver.remove();
}

void VideoCaptureSessionManager::configureAudioSession()
{
    auto audioSession = AudioSession::sharedInstance();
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

std::shared_ptr<SettingsManager> VideoCaptureSessionManager::settingsManager() const
{
    return m_settingsManager ? m_settingsManager : SettingsManager::sharedManager();
}

std::shared_ptr<UserSettings> VideoCaptureSessionManager::settingsInEffect() const
{
    auto manager = settingsManager();
    return manager ? manager->currentSettings() : nullptr;
}

// Alerts.

void VideoCaptureSessionManager::setAlertHandler(AlertHandler handler)
{
    std::lock_guard lock(s_alertMutex);
    s_alertHandler = std::move(handler);
}

void VideoCaptureSessionManager::showAlertWithTitile(const std::string& title, const std::string& message)
{
    AlertHandler handler;
    {
        std::lock_guard lock(s_alertMutex);
        handler = s_alertHandler;
    }
    if (handler)
        handler(title, message);
    else
        BREADCRUMB("alert %@: %@", title, message);
}

// Delegate.

void VideoCaptureSessionManager::toDelegate(
    std::function<void(VideoCaptureSessionManagerDelegate&, VideoCaptureSessionManager&)> call)
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    DispatchQueue::main()->async([weak, call = std::move(call)] {
        auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<VideoCaptureSessionManagerDelegate> delegate;
        {
            std::lock_guard lock(self->m_mutex);
            delegate = self->m_delegate.lock();
        }
        if (delegate)
            call(*delegate, *self);
    });
}

// Set-up.

void VideoCaptureSessionManager::configureSessionWithPreviewView(const std::shared_ptr<PreviewView>& previewView,
    std::weak_ptr<VideoCaptureSessionManagerDelegate> delegate, const SettingsSelection& userSettingsIdentifier)
{
    {
        std::lock_guard lock(m_mutex);
        m_delegate = std::move(delegate);
        m_previewView = previewView;
        m_preview = previewView ? previewView->preview() : nullptr;
    }
    if (previewView)
        previewView->setSession(m_session);
    checkDeviceAuthorizationStatus();
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    m_sessionQueue->async([weak, userSettingsIdentifier] {
        if (auto self = weak.lock())
            self->setUpSession(userSettingsIdentifier);
    });
}

void VideoCaptureSessionManager::checkDeviceAuthorizationStatus()
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    CaptureDevice::requestAccessForMediaType(MediaType::Video, [weak](bool granted) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->m_mutex);
            self->m_deviceAuthorized = granted;
        }
    });
}

bool VideoCaptureSessionManager::deviceAuthorized() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceAuthorized;
}

void VideoCaptureSessionManager::setUpSession(SettingsSelection selection)
{
    std::vector<Error> errors;

    auto device = captureDeviceForCamera(CameraDevice::WideAngle);
    m_videoDevice.set(device);
    // A missing camera is the platform's refusal to make an input, never a null input offered to the session.
    std::shared_ptr<CaptureDeviceInput> videoInput;
    if (auto input = CaptureDeviceInput::deviceInputWithDevice(device); input.isError()) {
        BREADCRUMB("failed to create video input: %@", input.error());
        errors.push_back(input.error());
    } else {
        videoInput = input.releaseValue();
    }

    m_session->beginConfiguration();

    if (videoInput && m_session->canAddInput(videoInput) && m_session->addInput(videoInput)) {
        {
            std::lock_guard lock(m_mutex);
            m_videoDeviceInput = videoInput;
        }
        std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
        DispatchQueue::main()->async([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // The desktop's interface stands in landscape unless the recorder turns it.
            if (auto connection = self->previewConnection())
                connection->setVideoOrientation(CaptureVideoOrientation::LandscapeRight);
        });
    } else {
        Error error = makeCaptureEngineError(90001, Strings::localized("Failed to access video input"));
        BREADCRUMB("failed to add video input: %@", error);
        errors.push_back(error);
    }

    auto microphones = CaptureDeviceDiscoverySession::create(
        { CaptureDeviceType::BuiltInMicrophone }, MediaType::Audio, CaptureDevicePosition::Unspecified);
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

    auto writer = movieWriter();
    auto videoOutput = writer->videoOutput();
    if (!(videoOutput && m_session->canAddOutput(videoOutput) && m_session->addOutput(videoOutput))) {
        Error error = makeCaptureEngineError(90003, Strings::localized("Failed to access video output"));
        BREADCRUMB("failed to add video output: %@", error);
        errors.push_back(error);
    }
    if (auto audioOutput = writer->audioOutput()) {
        if (!(m_session->canAddOutput(audioOutput) && m_session->addOutput(audioOutput))) {
            Error error = makeCaptureEngineError(90003, Strings::localized("Failed to access audio output"));
            BREADCRUMB("failed to add audio output: %@", error);
            errors.push_back(error);
        }
    }

    // The colour space is chosen by the settings alone.
    m_session->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
    m_session->commitConfiguration();

    if (device)
        addSupportedVideoFormatsForDevice(device, currentCamera());

    auto settings = settingsManager();
    settings->createDefaultSettingsWithCamera(
        currentCamera(), activeFormat(), static_cast<float>(currentFrameRate()), isStabilisationEnabled());

    if (!errors.empty()) {
        toDelegate([errors](auto& delegate, auto& manager) { delegate.videoCaptureSessionManager(manager, errors); });
        return;
    }
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    settings->applyUserSettingsWithIdentifier(selection, [weak] {
        if (auto self = weak.lock())
            self->toDelegate([](auto& delegate, auto& manager) { delegate.videoCaptureSessionManager(manager, {}); });
    });
}

// Session life cycle.

void VideoCaptureSessionManager::startSession()
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    m_sessionQueue->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_wantsRunning = true;
        }
        if (self->m_session->isRunning())
            return;
        self->toDelegate(
            [](auto& delegate, auto& manager) { delegate.videoCaptureSessionManagerSessionWillStartSession(manager); });
        self->addObservers();
        self->m_session->startRunning();
        self->toDelegate(
            [](auto& delegate, auto& manager) { delegate.videoCaptureSessionManagerSessionDidStartSession(manager); });
    });
}

void VideoCaptureSessionManager::stopSession()
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    m_sessionQueue->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            // A restart still waiting for its turn must not bring the session back.
            std::lock_guard lock(self->m_mutex);
            self->m_wantsRunning = false;
            ++self->m_runGeneration;
        }
        if (!self->m_session->isRunning())
            return;
        self->stopRecording();
        self->m_session->stopRunning();
        self->removeObservers();
        self->toDelegate(
            [](auto& delegate, auto& manager) { delegate.videoCaptureSessionManagerSessionDidStopSession(manager); });
    });
}

void VideoCaptureSessionManager::addObservers()
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    auto token = NotificationCenter::defaultCenter().addObserver(
        CaptureSession::RuntimeErrorNotification, AnyValue(m_session), [weak](const Notification& notification) {
            if (auto self = weak.lock())
                self->runtimeErrorOccurred(CaptureSession::errorFromNotification(notification));
        });
    ObserverToken previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::move(m_runtimeErrorHandlingObserver);
        m_runtimeErrorHandlingObserver = std::move(token);
    }
}

void VideoCaptureSessionManager::removeObservers()
{
    ObserverToken token;
    {
        std::lock_guard lock(m_mutex);
        token = std::move(m_runtimeErrorHandlingObserver);
    }
    token.remove();
}

void VideoCaptureSessionManager::runtimeErrorOccurred(const Error& error)
{
    toDelegate([error](auto& delegate, auto& manager) { delegate.videoCaptureSessionManagerSession(manager, error); });

    double delay = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        auto now = Clock::current().now();
        if (m_lastRuntimeError && Clock::toSeconds(now - *m_lastRuntimeError) < RuntimeErrorWindowSeconds)
            ++m_consecutiveRuntimeErrors;
        else
            m_consecutiveRuntimeErrors = 1;
        m_lastRuntimeError = now;
        // One restart is under way at a time; errors meanwhile only lengthen the next wait.
        if (m_restartPending)
            return;
        m_restartPending = true;
        generation = m_runGeneration;
        if (m_consecutiveRuntimeErrors > 1)
            delay = std::min(LongestRestartBackOffSeconds,
                FirstRestartBackOffSeconds * std::pow(2.0, m_consecutiveRuntimeErrors - 2));
    }
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    auto restart = [weak, generation] {
        if (auto self = weak.lock())
            self->restartAfterRuntimeError(generation);
    };
    if (delay > 0)
        m_sessionQueue->after(Clock::fromSeconds(delay), std::move(restart));
    else
        m_sessionQueue->async(std::move(restart));
}

void VideoCaptureSessionManager::restartAfterRuntimeError(std::uint64_t generation)
{
    {
        std::lock_guard lock(m_mutex);
        m_restartPending = false;
        if (generation != m_runGeneration || !m_wantsRunning)
            return;
    }
    toDelegate(
        [](auto& delegate, auto& manager) { delegate.videoCaptureSessionManagerSessionWillStartSession(manager); });
    m_session->startRunning();
    toDelegate(
        [](auto& delegate, auto& manager) { delegate.videoCaptureSessionManagerSessionDidRestartFromError(manager); });
}

// Applying settings.

void VideoCaptureSessionManager::applyUserSettings(std::shared_ptr<UserSettings> settings, Completion completion)
{
    // The settings manager reads the device back afterwards; the refusals have left their breadcrumbs.
    applyUserSettingsReportingErrors(std::move(settings), [completion](const std::vector<Error>&) {
        if (completion)
            completion();
    });
}

void VideoCaptureSessionManager::applyUserSettingsReportingErrors(
    std::shared_ptr<UserSettings> settings, ErrorsCompletion completion)
{
    auto finish = [completion](std::vector<Error> refused) {
        if (completion)
            completion(std::move(refused));
    };
    if (!settings)
        return finish({});
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    changeToCamera(settings->cameraDevice(), [weak, settings, finish] {
        auto self = weak.lock();
        if (!self)
            return finish({});
        // A stored resolution is a placeholder without formats: take the catalogued one.
        auto resolution = settings->resolution();
        if (resolution && resolution->createdFromRealm()) {
            if (auto catalogued = resolution->nativeResolutionFromPlaceholder())
                settings->setResolution(catalogued);
        }
        self->m_deviceControl->setDeviceFormat(DeviceFormatInfo::platformFormat(settings->deviceFormat()),
            [weak, settings, finish](ErrorOr<void> result) {
                std::vector<Error> refused;
                if (result.isError())
                    refused.push_back(result.error());
                if (auto self = weak.lock())
                    self->applyRemainingSettings(settings, std::move(refused), finish);
                else
                    finish(std::move(refused));
            });
    });
}

void VideoCaptureSessionManager::applyRemainingSettings(
    const std::shared_ptr<UserSettings>& settings, std::vector<Error> refused, const ErrorsCompletion& completion)
{
    auto note = [&refused](ErrorOr<void> result) {
        if (result.isError())
            refused.push_back(result.error());
    };
    note(m_deviceControl->setColorSpace(settings->actualColorSpaceType()));
    if (settings->frameRate() > 0)
        note(m_deviceControl->setFrameRate(settings->frameRate()));
    setStabilisationOn(settings->stabilisationOn());
    // The settings' orientation, not the manager's: this is the only way a chosen side reaches the manager.
    auto orientation = settings->cameraOrientation();
    auto aspectRatio = settings->aspectRatio();
    if (aspectRatio && aspectRatio->rotated() && orientation != CameraOrientation::Automatic)
        orientation = orientation == CameraOrientation::Left ? CameraOrientation::Right : CameraOrientation::Left;
    setCameraOrientation(orientation);
    if (completion)
        completion(std::move(refused));
}

// Recording and files.

std::shared_ptr<MovieWriterProtocol> VideoCaptureSessionManager::movieWriter()
{
    std::shared_ptr<MovieWriterProtocol> writer;
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        if (m_movieWriter)
            return m_movieWriter;
        m_movieWriter = MovieAssetWriter::create(weak_from_this(), weak_from_this());
        writer = m_movieWriter;
        connection = m_preview ? m_preview->connection() : nullptr;
    }
    if (connection)
        writer->setVideoOrientation(static_cast<long>(connection->videoOrientation()));
    return writer;
}

void VideoCaptureSessionManager::setFocusHelper(std::shared_ptr<VideoPreprocessorProtocol> focusHelper)
{
    if (auto writer = std::dynamic_pointer_cast<MovieAssetWriter>(movieWriter()))
        writer->setVideoProcessor(std::move(focusHelper));
}

void VideoCaptureSessionManager::toggleVideoRecording()
{
    movieWriter()->toggleWriting();
}
void VideoCaptureSessionManager::startRecording()
{
    movieWriter()->startWriting();
}
void VideoCaptureSessionManager::stopRecording()
{
    movieWriter()->stopWriting();
}
bool VideoCaptureSessionManager::isRecording()
{
    return movieWriter()->isWriting();
}

bool VideoCaptureSessionManager::lockInterfaceRotation() const
{
    std::lock_guard lock(m_mutex);
    return m_lockInterfaceRotation;
}

void VideoCaptureSessionManager::setRecording(bool recording)
{
    m_recording.set(recording);
}

// Writer wiring.

std::shared_ptr<CaptureConnection> VideoCaptureSessionManager::previewConnection() const
{
    std::lock_guard lock(m_mutex);
    return m_preview ? m_preview->connection() : nullptr;
}

std::shared_ptr<CaptureConnection> VideoCaptureSessionManager::movieFileVideoConnection()
{
    return movieWriter()->videoConnection();
}

std::shared_ptr<CaptureConnection> VideoCaptureSessionManager::movieFileAudioConnection()
{
    return movieWriter()->audioConnection();
}

void VideoCaptureSessionManager::mainInterfaceWillRotateToOrientation(
    CaptureVideoOrientation orientation, bool isMirrored)
{
    auto connection = previewConnection();
    if (!connection)
        return;
    connection->setVideoOrientation(orientation);
    if (!connection->automaticallyAdjustsVideoMirroring() && connection->isVideoMirroringSupported())
        connection->setVideoMirrored(isMirrored);
}

void VideoCaptureSessionManager::movieWriterFailedToStartWriting(
    const std::shared_ptr<MovieWriterProtocol>&, const std::optional<Error>& error)
{
    if (error)
        showAlertWithTitile(Strings::localized("Error"), error->localizedDescription);
    // A file announced before the failure gives back what its announcement took.
    std::optional<std::string> announced;
    {
        std::lock_guard lock(m_mutex);
        announced = std::exchange(m_announcedFile, std::nullopt);
        if (announced)
            m_lockInterfaceRotation = false;
    }
    if (announced)
        endBackgroundTaskForFile(*announced);
    setRecording(false);
}

void VideoCaptureSessionManager::movieWriterWillStartWriting(
    const std::shared_ptr<MovieWriterProtocol>& writer, const std::string& path)
{
    beginBackgroundTaskForFile(path);
    {
        std::lock_guard lock(m_mutex);
        m_lockInterfaceRotation = true;
        m_announcedFile = path;
    }
    if (auto connection = previewConnection(); connection && writer)
        writer->setVideoOrientation(static_cast<long>(connection->videoOrientation()));
}

void VideoCaptureSessionManager::movieWriterDidStartWriting(const std::shared_ptr<MovieWriterProtocol>&)
{
    setRecording(true);
}

void VideoCaptureSessionManager::movieWriterWillStopWriting(const std::shared_ptr<MovieWriterProtocol>&) { }

void VideoCaptureSessionManager::movieWriterDidStopWriting(
    const std::shared_ptr<MovieWriterProtocol>&, const std::string& path, const std::optional<Error>& error)
{
    if (error) {
        BREADCRUMB("movie writting error %@", *error);
        std::string suggestion;
        if (const Value& value = error->userInfo["localizedRecoverySuggestion"]; value.isString())
            suggestion = value.toString();
        showAlertWithTitile(error->localizedDescription, suggestion);
    }
    {
        std::lock_guard lock(m_mutex);
        m_lockInterfaceRotation = false;
        m_announcedFile.reset();
    }
    setRecording(false);
    changeFileAtURL(path, "mov", true);
    endBackgroundTaskForFile(path);
}

std::shared_ptr<UserSettings> VideoCaptureSessionManager::currentSettings()
{
    auto manager = settingsManager();
    auto settings = manager ? manager->currentSettings() : nullptr;
    return settings ? settings->copy() : nullptr;
}

// Format catalogue.

void VideoCaptureSessionManager::addSupportedVideoFormatsForDevice(
    const std::shared_ptr<CaptureDevice>& device, CameraDevice camera)
{
    bool recordPermissionDenied
        = AudioSession::sharedInstance()->recordPermission() == AudioSessionRecordPermission::Denied;
    m_catalogue->addSupportedVideoFormatsForDevice(device, camera, recordPermissionDenied);
}

float VideoCaptureSessionManager::currentFormatAspectRatio() const
{
    auto format = m_deviceControl->activeDeviceFormat();
    if (!format || format->height() == 0)
        return 0;
    return static_cast<float>(format->width()) / static_cast<float>(format->height());
}

std::optional<std::string> VideoCaptureSessionManager::videoDeviceUniqueID() const
{
    auto device = videoDevice();
    if (!device)
        return std::nullopt;
    return device->uniqueID();
}

std::shared_ptr<const CaptureDeviceFormatInfo> VideoCaptureSessionManager::activeFormat() const
{
    auto device = videoDevice();
    return device ? DeviceFormatInfo::forFormat(device->activeFormat()) : nullptr;
}

// Camera.

std::vector<CameraDevice> VideoCaptureSessionManager::availableCameras() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_availableCameras)
            return *m_availableCameras;
    }
    auto cameras = CameraDiscovery::availableCameras();
    std::lock_guard lock(m_mutex);
    m_availableCameras = cameras;
    return cameras;
}

std::shared_ptr<CaptureDeviceInput> VideoCaptureSessionManager::videoDeviceInput() const
{
    std::lock_guard lock(m_mutex);
    return m_videoDeviceInput;
}

void VideoCaptureSessionManager::changeToCamera(CameraDevice camera, Completion completion)
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    m_sessionQueue->async([weak, camera, completion = std::move(completion)] {
        auto self = weak.lock();
        auto done = [&] {
            if (completion)
                completion();
        };
        if (!self)
            return done();
        auto device = self->captureDeviceForCamera(camera);
        // No camera of that kind at all: the current one stays, untouched.
        if (!device || device == self->videoDevice())
            return done();
        auto input = CaptureDeviceInput::deviceInputWithDevice(device);
        if (input.isError())
            return done();
        auto previous = self->videoDeviceInput();
        self->m_session->beginConfiguration();
        if (previous)
            self->m_session->removeInput(previous);
        if (self->m_session->canAddInput(input.value()) && self->m_session->addInput(input.value())) {
            {
                std::lock_guard lock(self->m_mutex);
                self->m_videoDeviceInput = input.value();
            }
            self->m_videoDevice.set(device);
            if (self->supportedVideoFormats(device->uniqueID()).empty())
                self->addSupportedVideoFormatsForDevice(device, self->currentCamera());
        } else if (previous && !self->m_session->addInput(previous)) {
            BREADCRUMB("failed to add video input: %@", std::string("the previous camera was refused back"));
        }
        self->m_session->commitConfiguration();
        bool front = camera == CameraDevice::Front;
        DispatchQueue::main()->async([weak, front] {
            if (auto self = weak.lock()) {
                if (auto connection = self->previewConnection())
                    connection->setAutomaticallyAdjustsVideoMirroring(front);
            }
        });
        done();
    });
}

// Format.

void VideoCaptureSessionManager::setDeviceFormat(const Format& format, Completion completion)
{
    m_deviceControl->setDeviceFormat(DeviceFormatInfo::platformFormat(format), [completion](ErrorOr<void>) {
        if (completion)
            completion();
    });
}

// Stabilisation, orientation.

bool VideoCaptureSessionManager::isStabilisationSupported() const
{
    auto format = m_deviceControl->activeDeviceFormat();
    return format && format->isVideoStabilizationModeSupported(CaptureVideoStabilizationMode::Standard);
}

bool VideoCaptureSessionManager::isStabilisationEnabled() const
{
    auto connection = const_cast<VideoCaptureSessionManager*>(this)->movieFileVideoConnection();
    return connection && connection->preferredVideoStabilizationMode() != CaptureVideoStabilizationMode::Off;
}

void VideoCaptureSessionManager::setStabilisationOn(bool on)
{
    auto connection = movieFileVideoConnection();
    if (!connection)
        return;
    if (!on)
        connection->setPreferredVideoStabilizationMode(CaptureVideoStabilizationMode::Off);
    else if (isStabilisationSupported())
        connection->setPreferredVideoStabilizationMode(CaptureVideoStabilizationMode::Standard);
}

void VideoCaptureSessionManager::setCameraOrientation(CameraOrientation orientation)
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    DispatchQueue::main()->async([weak, orientation] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_cameraOrientation = orientation;
        }
        auto connection = self->previewConnection();
        if (!connection)
            return;
        if (orientation == CameraOrientation::Right)
            connection->setVideoOrientation(CaptureVideoOrientation::LandscapeRight);
        else if (orientation == CameraOrientation::Left)
            connection->setVideoOrientation(CaptureVideoOrientation::LandscapeLeft);
    });
}

CameraOrientation VideoCaptureSessionManager::cameraOrientation() const
{
    std::lock_guard lock(m_mutex);
    return m_cameraOrientation;
}

// Points of interest, on the session queue.

void VideoCaptureSessionManager::lockFocusAtDevicePoint(Point point)
{
    std::weak_ptr<CaptureDeviceControl> control = m_deviceControl;
    m_sessionQueue->async([control, point] {
        if (auto self = control.lock())
            static_cast<void>(self->lockFocusAtDevicePoint(point)); // a refusal has left its breadcrumb
    });
}

void VideoCaptureSessionManager::lockExposureAtDevicePoint(Point point)
{
    std::weak_ptr<CaptureDeviceControl> control = m_deviceControl;
    m_sessionQueue->async([control, point] {
        if (auto self = control.lock())
            static_cast<void>(self->lockExposureAtDevicePoint(point)); // a refusal has left its breadcrumb
    });
}

// Audio levels.

std::vector<ValueDictionary> VideoCaptureSessionManager::currentAudioLevels()
{
    std::vector<ValueDictionary> levels;
    auto connection = movieFileAudioConnection();
    if (!connection)
        return levels;
    std::int64_t channel = 1;
    for (const auto& level : connection->audioChannels()) {
        levels.push_back({ { QVMAudioChannelKey, Value(channel++) },
            { QVMAudioLevelAverageKey, Value(static_cast<double>(level->averagePowerLevel())) },
            { QVMAudioLevelPeakKey, Value(static_cast<double>(level->peakHoldLevel())) } });
    }
    return levels;
}
