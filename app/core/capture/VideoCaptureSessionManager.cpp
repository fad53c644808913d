#include "app/core/capture/VideoCaptureSessionManager.h"

#include "app/core/capture/DeviceFormatInfo.h"
#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/capture/PreviewView.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/SharedInstance.h"
#include "app/core/model/UserSettings.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureVideoPreview.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "platform/system/BundleInfo.h"

#include <algorithm>

namespace {

std::mutex s_alertMutex;
VideoCaptureSessionManager::AlertHandler s_alertHandler;
// In the caches folder: what this machine's encoders were measured to hold.
constexpr const char* EncodingSpeedsFile = "EncodingSpeeds.plist";
}

// Construction.

namespace {
SharedInstance<VideoCaptureSessionManager> s_installedManager;
}

void VideoCaptureSessionManager::setSharedManager(std::shared_ptr<VideoCaptureSessionManager> manager)
{
    s_installedManager.set(std::move(manager));
}

std::shared_ptr<VideoCaptureSessionManager> VideoCaptureSessionManager::sharedManager()
{
    return s_installedManager.getOrMake([] {
        auto manager = create();
        CaptureManagerQueries::setShared(manager);
        SettingsCaptureEngine::setShared(manager);
        return manager;
    });
}

std::shared_ptr<VideoCaptureSessionManager> VideoCaptureSessionManager::create(
    std::shared_ptr<SettingsManager> settingsManager)
{
    auto manager
        = std::shared_ptr<VideoCaptureSessionManager>(new VideoCaptureSessionManager(std::move(settingsManager)));
    manager->makeParts();
    return manager;
}

VideoCaptureSessionManager::VideoCaptureSessionManager(std::shared_ptr<SettingsManager> settingsManager)
    : m_settingsManager(std::move(settingsManager))
    , m_session(CaptureSession::create())
    , m_sessionQueue(DispatchQueue::createSerial("session queue"))
{
    CaptureSessionRunner::configureAudioSession();
    // The session records through the audio session configured above.
    m_session->setAutomaticallyConfiguresApplicationAudioSession(false);
    m_session->setUsesApplicationAudioSession(true);
}

// Each part is handed what it needs; what reaches back into the manager holds it weakly.
void VideoCaptureSessionManager::makeParts()
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    m_deviceControl = CaptureDeviceControl::create(
        [weak] {
            auto self = weak.lock();
            return self ? self->videoDevice() : nullptr;
        },
        [weak] {
            auto self = weak.lock();
            return self ? self->settingsInEffect() : nullptr;
        });
    m_catalogue = CaptureFormatCatalogue::create([weak] {
        auto self = weak.lock();
        return self ? self->movieWriter() : nullptr;
    });
    m_clipFiles = ClipFiles::create(
        [](const std::string& title, const std::string& message) { showAlertWithTitile(title, message); });
    m_runner = CaptureSessionRunner::create(m_session, m_sessionQueue,
        { bindWeak(weak,
              [](VideoCaptureSessionManager& self, CaptureSessionRunner::DelegateCall call) {
                  self.toDelegate([call](auto& delegate, auto& manager) { (delegate.*call)(manager); });
              }),
            bindWeak(weak,
                [](VideoCaptureSessionManager& self, const Error& error) {
                    self.toDelegate(
                        [error](auto& delegate, auto& manager) { delegate.videoCaptureSessionManagerSession(manager, error); });
                }),
            bindWeak(weak, [](VideoCaptureSessionManager& self) { self.stopRecording(); }) });
}

VideoCaptureSessionManager::~VideoCaptureSessionManager() = default;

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
    DispatchQueue::main()->async(bindWeak(weak_from_this(), [call = std::move(call)](VideoCaptureSessionManager& self) {
        std::shared_ptr<VideoCaptureSessionManagerDelegate> delegate;
        {
            std::lock_guard lock(self.m_mutex);
            delegate = self.m_delegate.lock();
        }
        if (delegate)
            call(*delegate, self);
    }));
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
    m_sessionQueue->async(bindWeak(weak_from_this(),
        [userSettingsIdentifier](VideoCaptureSessionManager& self) { self.setUpSession(userSettingsIdentifier); }));
}

void VideoCaptureSessionManager::checkDeviceAuthorizationStatus()
{
    CaptureDevice::requestAccessForMediaType(
        MediaType::Video, bindWeak(weak_from_this(), [](VideoCaptureSessionManager& self, bool granted) {
            std::lock_guard lock(self.m_mutex);
            self.m_deviceAuthorized = granted;
        }));
}

bool VideoCaptureSessionManager::deviceAuthorized() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceAuthorized;
}

void VideoCaptureSessionManager::setUpSession(SettingsSelection selection)
{
    auto device = captureDeviceForCamera(CameraDevice::WideAngle);
    m_videoDevice.set(device);
    std::shared_ptr<CaptureDeviceInput> videoInput;
    auto errors = m_runner->assemble(device, *movieWriter(), videoInput);
    if (videoInput) {
        {
            std::lock_guard lock(m_mutex);
            m_videoDeviceInput = videoInput;
        }
        DispatchQueue::main()->async(bindWeak(weak_from_this(), [](VideoCaptureSessionManager& self) {
            // The desktop's interface stands in landscape unless the recorder turns it.
            if (auto connection = self.previewConnection())
                connection->setVideoOrientation(CaptureVideoOrientation::LandscapeRight);
        }));
    }

    if (device)
        addSupportedVideoFormatsForDevice(device, currentCamera());

    auto settings = settingsManager();
    settings->createDefaultSettingsWithCamera(
        currentCamera(), activeFormat(), static_cast<float>(currentFrameRate()), isStabilisationEnabled());

    if (!errors.empty()) {
        toDelegate([errors](auto& delegate, auto& manager) { delegate.videoCaptureSessionManager(manager, errors); });
        return;
    }
    settings->applyUserSettingsWithIdentifier(selection, bindWeak(weak_from_this(), [](VideoCaptureSessionManager& self) {
        self.toDelegate([](auto& delegate, auto& manager) { delegate.videoCaptureSessionManager(manager, {}); });
    }));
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
        // What this machine's encoders hold is measured once per build and kept.
        auto caches = AppHome::cachesDirectory();
        EncodingSpeed::shared().useCacheFile(
            caches.isError() ? std::string() : caches.value() + "/" + EncodingSpeedsFile,
            BundleInfo::shortVersionString());
        connection = m_preview ? m_preview->connection() : nullptr;
    }
    if (connection)
        writer->setVideoOrientation(static_cast<long>(connection->videoOrientation()));
    return writer;
}

void VideoCaptureSessionManager::setFocusHelper(std::shared_ptr<FocusHelperController> focusHelper)
{
    if (!focusHelper)
        return;
    focusHelper->setCaptureManager(weak_from_this());
    if (auto writer = std::dynamic_pointer_cast<MovieAssetWriter>(movieWriter()))
        writer->setVideoProcessor(focusHelper);
    if (auto connection = previewConnection())
        focusHelper->rotateToOrientation(connection->videoOrientation(), connection->isVideoMirrored());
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
        auto input = self->m_runner->replaceVideoInput(self->videoDeviceInput(), device, [&](const auto& taken) {
            {
                std::lock_guard lock(self->m_mutex);
                self->m_videoDeviceInput = taken;
            }
            self->m_videoDevice.set(device);
            if (self->supportedVideoFormats(device->uniqueID()).empty())
                self->addSupportedVideoFormatsForDevice(device, self->currentCamera());
        });
        if (!input)
            return done();
        bool front = camera == CameraDevice::Front;
        DispatchQueue::main()->async(bindWeak(weak, [front](VideoCaptureSessionManager& self) {
            if (auto connection = self.previewConnection())
                connection->setAutomaticallyAdjustsVideoMirroring(front);
        }));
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
    DispatchQueue::main()->async(bindWeak(weak_from_this(), [orientation](VideoCaptureSessionManager& self) {
        {
            std::lock_guard lock(self.m_mutex);
            self.m_cameraOrientation = orientation;
        }
        auto connection = self.previewConnection();
        if (!connection)
            return;
        if (orientation == CameraOrientation::Right)
            connection->setVideoOrientation(CaptureVideoOrientation::LandscapeRight);
        else if (orientation == CameraOrientation::Left)
            connection->setVideoOrientation(CaptureVideoOrientation::LandscapeLeft);
    }));
}

CameraOrientation VideoCaptureSessionManager::cameraOrientation() const
{
    std::lock_guard lock(m_mutex);
    return m_cameraOrientation;
}

// Points of interest, on the session queue.

void VideoCaptureSessionManager::lockFocusAtDevicePoint(Point point)
{
    // A refusal has left its breadcrumb; nobody waits for this one's answer.
    m_sessionQueue->async(bindWeak(m_deviceControl,
        [point](CaptureDeviceControl& control) { static_cast<void>(control.lockFocusAtDevicePoint(point)); }));
}

void VideoCaptureSessionManager::lockExposureAtDevicePoint(Point point)
{
    m_sessionQueue->async(bindWeak(m_deviceControl,
        [point](CaptureDeviceControl& control) { static_cast<void>(control.lockExposureAtDevicePoint(point)); }));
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
