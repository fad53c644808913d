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

// The shortest exposure the slider reaches, as the single-precision 0.001.
constexpr double SliderMinimumExposureSeconds = static_cast<double>(0.001f);

std::mutex s_alertMutex;
VideoCaptureSessionManager::AlertHandler s_alertHandler;

const char* codecIdentifier(VideoCodecType codec)
{
    switch (codec) {
    case VideoCodecType::H264:
        return VideoCodecTypeH264;
    case VideoCodecType::HEVC:
        return VideoCodecTypeHEVC;
    case VideoCodecType::ProRes422:
        return VideoCodecTypeProRes422;
    default:
        return nullptr;
    }
}

std::optional<VideoCodecType> codecForIdentifier(const std::string& identifier)
{
    if (identifier == VideoCodecTypeH264)
        return VideoCodecType::H264;
    if (identifier == VideoCodecTypeHEVC)
        return VideoCodecType::HEVC;
    if (identifier == VideoCodecTypeProRes422)
        return VideoCodecType::ProRes422;
    return std::nullopt;
}

std::optional<ColorSpaceType> colorSpaceTypeFor(CaptureColorSpace space)
{
    switch (space) {
    case CaptureColorSpace::SRGB:
        return ColorSpaceType::SRGB;
    case CaptureColorSpace::P3D65:
        return ColorSpaceType::P3;
    case CaptureColorSpace::HLGBT2020:
        return ColorSpaceType::HLGBT2020;
    }
    return std::nullopt;
}

double secondsOf(Time time)
{
    return time.isNumeric() ? static_cast<double>(time.value) / time.timescale : 0.0;
}

bool frameRateInRanges(const CaptureDeviceFormat& format, double fps)
{
    for (const auto& range : format.videoSupportedFrameRateRanges()) {
        if (fps >= range.minFrameRate && fps <= range.maxFrameRate)
            return true;
    }
    return false;
}

// The supported rate nearest to `fps`: itself when a range holds it,
// otherwise the closest end of a range.
double nearestSupportedFrameRate(const CaptureDeviceFormat& format, double fps)
{
    if (frameRateInRanges(format, fps))
        return fps;
    double best = fps;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& range : format.videoSupportedFrameRateRanges()) {
        for (double end : { range.minFrameRate, range.maxFrameRate }) {
            double distance = std::abs(end - fps);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = end;
            }
        }
    }
    return best;
}

// The last two extensions of the file name replaced by `extension`.
std::string pathWithFinalExtension(const std::string& path, const std::string& extension)
{
    std::filesystem::path file(path);
    std::filesystem::path stem = file.filename();
    stem = stem.stem();
    stem = stem.stem();
    return (file.parent_path() / stem).string() + "." + extension;
}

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
    , m_catalogue(std::make_shared<Catalogue>())
{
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
    if (!settings) {
        if (completion)
            completion();
        return;
    }
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    changeToCamera(settings->cameraDevice(), [weak, settings, completion] {
        auto self = weak.lock();
        if (!self) {
            if (completion)
                completion();
            return;
        }
        // A stored resolution is a placeholder without formats: take the catalogued one.
        auto resolution = settings->resolution();
        if (resolution && resolution->createdFromRealm()) {
            if (auto catalogued = resolution->nativeResolutionFromPlaceholder())
                settings->setResolution(catalogued);
        }
        self->setDeviceFormat(settings->deviceFormat(), [weak, settings, completion] {
            if (auto self = weak.lock())
                self->applyRemainingSettings(settings, completion);
            else if (completion)
                completion();
        });
    });
}

void VideoCaptureSessionManager::applyRemainingSettings(
    const std::shared_ptr<UserSettings>& settings, const Completion& completion)
{
    setColorSpace(settings->actualColorSpaceType());
    if (settings->frameRate() > 0)
        setFrameRate(settings->frameRate());
    setStabilisationOn(settings->stabilisationOn());
    auto orientation = cameraOrientation();
    auto aspectRatio = settings->aspectRatio();
    if (aspectRatio && aspectRatio->rotated() && orientation != CameraOrientation::Automatic)
        orientation = orientation == CameraOrientation::Left ? CameraOrientation::Right : CameraOrientation::Left;
    setCameraOrientation(orientation);
    if (completion)
        completion();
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

std::shared_ptr<CaptureVideoDataOutput> VideoCaptureSessionManager::videoDataOutput()
{
    return std::dynamic_pointer_cast<CaptureVideoDataOutput>(movieWriter()->videoOutput());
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

void VideoCaptureSessionManager::setLockInterfaceRotation(bool lock)
{
    std::lock_guard guard(m_mutex);
    m_lockInterfaceRotation = lock;
}

void VideoCaptureSessionManager::setRecording(bool recording)
{
    m_recording.set(recording);
}

std::optional<std::string> VideoCaptureSessionManager::recordedClipsDircetory()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_recordedClipsDirectory)
            return m_recordedClipsDirectory;
    }
    auto directory = AppHome::documentsDirectory();
    if (directory.isError()) {
        BREADCRUMB("error creating recorded clips directory %@", directory.error());
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    m_recordedClipsDirectory = directory.value();
    return m_recordedClipsDirectory;
}

std::optional<std::string> VideoCaptureSessionManager::recordedClipsThumbnailDirectory()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_recordedClipsThumbnailDirectory)
            return m_recordedClipsThumbnailDirectory;
    }
    auto documents = AppHome::documentsDirectory();
    if (documents.isError()) {
        BREADCRUMB("error creating thumbnail directory %@", documents.error());
        return std::nullopt;
    }
    std::string path = documents.value() + "/thumbs";
    if (auto created = FileManager::createDirectory(path); created.isError()) {
        BREADCRUMB("error creating thumbnail directory %@", created.error());
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    m_recordedClipsThumbnailDirectory = path;
    return m_recordedClipsThumbnailDirectory;
}

std::string VideoCaptureSessionManager::changeFileAtURL(
    const std::string& path, const std::string& extension, bool shouldPostNotification)
{
    std::string target = pathWithFinalExtension(path, extension);
    // The move never replaces a file already at the target: both clips are kept.
    if (auto moved = FileManager::moveItem(path, target); moved.isError()) {
        BREADCRUMB("Failed to move file %@", moved.error());
        showAlertWithTitile(Strings::localized("Processing error"),
            format(Strings::localized("Unable to move unprocessed movie file to processed. Check in iTunes file "
                                      "sharing for file named %@"),
                std::filesystem::path(path).filename().string()));
        return path;
    }
    if (shouldPostNotification)
        NotificationCenter::defaultCenter().post(QVMDidProcessVideoClipNotification, AnyValue(Value(target)));
    return target;
}

void VideoCaptureSessionManager::beginBackgroundTaskForFile(const std::string& path)
{
    // The desktop does not suspend a hidden application, so the task is only
    // book-keeping: it never expires.
    std::lock_guard lock(m_mutex);
    m_fileWritingBackgroundTasks[path] = m_nextBackgroundTask++;
}

void VideoCaptureSessionManager::endBackgroundTaskForFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_fileWritingBackgroundTasks.erase(path);
}

std::vector<std::string> VideoCaptureSessionManager::filesWithBackgroundTasks() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> files;
    for (const auto& [path, task] : m_fileWritingBackgroundTasks)
        files.push_back(path);
    return files;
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

Value VideoCaptureSessionManager::recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType codec)
{
    auto output = videoDataOutput();
    if (!output)
        return {};
    auto codecs = output->availableVideoCodecTypesForAssetWriterWithOutputFileType(FileTypeQuickTimeMovie);
    if (codecs.empty())
        return {};
    std::string chosen;
    if (codec == VideoCodecType::Automatic) {
        chosen = codecs.front();
    } else if (const char* wanted = codecIdentifier(codec)) {
        chosen = std::find(codecs.begin(), codecs.end(), wanted) != codecs.end() ? wanted : codecs.front();
    } else {
        return {};
    }
    return output->recommendedVideoSettingsForVideoCodecType(chosen, FileTypeQuickTimeMovie);
}

std::shared_ptr<UserSettings> VideoCaptureSessionManager::currentSettings()
{
    auto manager = settingsManager();
    auto settings = manager ? manager->currentSettings() : nullptr;
    return settings ? settings->copy() : nullptr;
}

// Format catalogue.

std::shared_ptr<const VideoCaptureSessionManager::Catalogue> VideoCaptureSessionManager::catalogue() const
{
    std::lock_guard lock(m_mutex);
    return m_catalogue;
}

void VideoCaptureSessionManager::publish(std::shared_ptr<const Catalogue> catalogue)
{
    std::lock_guard lock(m_mutex);
    m_catalogue = std::move(catalogue);
}

void VideoCaptureSessionManager::addSupportedVideoFormatsForDevice(
    const std::shared_ptr<CaptureDevice>& device, CameraDevice camera)
{
    if (!device)
        return;
    bool recordPermissionDenied
        = AudioSession::sharedInstance()->recordPermission() == AudioSessionRecordPermission::Denied;
    // The next catalogue is built apart and published whole, so readers never see one half made.
    auto next = std::make_shared<Catalogue>(*catalogue());
    next->cameraDeviceIDs[camera] = device->uniqueID();

    auto writer = movieWriter();
    auto remembered = device->activeFormat();
    std::vector<Format> accepted;
    next->uniqueResolutions.erase(device->uniqueID());
    if (lockDevice(device)) {
        for (const auto& format : device->formats()) {
            if (device->setActiveFormat(format).isError())
                continue;
            auto audioConnection = writer->audioConnection();
            auto videoConnection = writer->videoConnection();
            bool videoActive = videoConnection && videoConnection->isActive();
            bool audioActive = audioConnection && audioConnection->isActive();
            if (videoActive && (audioActive || recordPermissionDenied)) {
                accepted.push_back(DeviceFormatInfo::forFormat(format));
                addNativeResolutionForActiveFormat(*next, format, device);
                next->supportsMultipleVideoCodecs
                    = next->supportsMultipleVideoCodecs || currentFormatSupportsMultipleVideoCodecs();
            } else {
                std::fprintf(stderr, "Format not supported: %s\n", format->description().c_str());
            }
        }
        if (remembered)
            (void)device->setActiveFormat(remembered);
        device->unlockForConfiguration();
    }
    if (!device->uniqueID().empty() && !accepted.empty())
        next->supportedVideoFormats[device->uniqueID()] = std::move(accepted);
    publish(std::move(next));
}

void VideoCaptureSessionManager::addNativeResolutionForActiveFormat(Catalogue& catalogue,
    const std::shared_ptr<const CaptureDeviceFormat>& format, const std::shared_ptr<CaptureDevice>& device)
{
    auto& list = catalogue.uniqueResolutions[device->uniqueID()];
    auto made = NativeResolution::create(format->width(), format->height(), device->uniqueID());
    auto audioConnection = movieWriter()->audioConnection();
    made->setSupportsAudio(audioConnection && audioConnection->isActive());
    auto existing
        = std::find_if(list.begin(), list.end(), [&](const auto& resolution) { return resolution->isEqual(*made); });
    if (existing != list.end()) {
        (*existing)->addActiveDeviceFormat(DeviceFormatInfo::forFormat(format));
    } else {
        made->addActiveDeviceFormat(DeviceFormatInfo::forFormat(format));
        list.push_back(made);
    }
    for (const auto& identifier : availableCodecsForCurrentFormat()) {
        if (auto codec = codecForIdentifier(identifier))
            catalogue.codecs.insert(*codec);
    }
    for (auto space : format->supportedColorSpaces()) {
        if (auto type = colorSpaceTypeFor(space))
            catalogue.colorSpaces.insert(*type);
    }
}

std::vector<VideoCaptureSessionManager::Format> VideoCaptureSessionManager::supportedVideoFormats(
    const std::string& deviceID) const
{
    auto current = catalogue();
    auto found = current->supportedVideoFormats.find(deviceID);
    return found != current->supportedVideoFormats.end() ? found->second : std::vector<Format> {};
}

std::map<CameraDevice, std::string> VideoCaptureSessionManager::cameraDeviceIDs() const
{
    return catalogue()->cameraDeviceIDs;
}

std::vector<std::shared_ptr<NativeResolution>>
VideoCaptureSessionManager::uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(const std::string& deviceID) const
{
    auto current = catalogue();
    auto found = current->uniqueResolutions.find(deviceID);
    return found != current->uniqueResolutions.end() ? found->second
                                                     : std::vector<std::shared_ptr<NativeResolution>> {};
}

std::vector<std::shared_ptr<NativeResolution>>
VideoCaptureSessionManager::uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice camera) const
{
    auto current = catalogue();
    auto found = current->cameraDeviceIDs.find(camera);
    if (found == current->cameraDeviceIDs.end())
        return {};
    return uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(found->second);
}

float VideoCaptureSessionManager::currentFormatAspectRatio() const
{
    auto format = activeDeviceFormat();
    if (!format || format->height() == 0)
        return 0;
    return static_cast<float>(format->width()) / static_cast<float>(format->height());
}

std::vector<std::string> VideoCaptureSessionManager::availableCodecsForCurrentFormat() const
{
    auto output = const_cast<VideoCaptureSessionManager*>(this)->videoDataOutput();
    return output ? output->availableVideoCodecTypesForAssetWriterWithOutputFileType(FileTypeQuickTimeMovie)
                  : std::vector<std::string> {};
}

bool VideoCaptureSessionManager::currentFormatSupportsMultipleVideoCodecs() const
{
    auto codecs = availableCodecsForCurrentFormat();
    auto has = [&](const char* codec) { return std::find(codecs.begin(), codecs.end(), codec) != codecs.end(); };
    return has(VideoCodecTypeHEVC) && has(VideoCodecTypeH264);
}

VideoCodecType VideoCaptureSessionManager::preferredVideoCodecTypeForCurrentFormat() const
{
    auto codecs = availableCodecsForCurrentFormat();
    if (!codecs.empty() && codecs.front() == VideoCodecTypeProRes422)
        return VideoCodecType::ProRes422;
    if (!codecs.empty() && codecs.front() == VideoCodecTypeHEVC)
        return VideoCodecType::HEVC;
    return VideoCodecType::H264;
}

double VideoCaptureSessionManager::recommendedAverageBitRateForVideoCodecType(VideoCodecType codec) const
{
    Value settings
        = const_cast<VideoCaptureSessionManager*>(this)->recommendedVideoCaptureSettingsForVideoCodecType(codec);
    const Value& rate = settings[VideoCompressionPropertiesKey][VideoAverageBitRateKey];
    return rate.isNumber() ? rate.toDouble() : 0.0;
}

bool VideoCaptureSessionManager::deviceSupportsCodec(VideoCodecType codec) const
{
    return catalogue()->codecs.count(codec) > 0;
}

bool VideoCaptureSessionManager::deviceSupportsColorSpace(ColorSpaceType colorSpace) const
{
    return catalogue()->colorSpaces.count(colorSpace) > 0;
}

bool VideoCaptureSessionManager::deviceSupportsMultipleVideoCodecs() const
{
    return catalogue()->supportsMultipleVideoCodecs;
}

bool VideoCaptureSessionManager::deviceSupportsMultipleColorSpaces() const
{
    return catalogue()->colorSpaces.size() > 1;
}

std::set<VideoCodecType> VideoCaptureSessionManager::deviceAvailableCodecs() const
{
    return catalogue()->codecs;
}

std::set<ColorSpaceType> VideoCaptureSessionManager::deviceAvailableColorSpaces() const
{
    return catalogue()->colorSpaces;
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

std::vector<CaptureDeviceType> VideoCaptureSessionManager::qvmSupportedDeviceTypes()
{
    return { CaptureDeviceType::BuiltInUltraWideCamera, CaptureDeviceType::BuiltInWideAngleCamera,
        CaptureDeviceType::BuiltInTelephotoCamera };
}

std::shared_ptr<CaptureDevice> VideoCaptureSessionManager::captureDeviceForCamera(CameraDevice camera) const
{
    std::optional<CaptureDeviceType> type;
    auto position = CaptureDevicePosition::Unspecified;
    switch (camera) {
    case CameraDevice::WideAngle:
        type = CaptureDeviceType::BuiltInWideAngleCamera;
        position = CaptureDevicePosition::Back;
        break;
    case CameraDevice::Telephoto:
        type = CaptureDeviceType::BuiltInTelephotoCamera;
        position = CaptureDevicePosition::Back;
        break;
    case CameraDevice::Front:
        type = CaptureDeviceType::BuiltInWideAngleCamera;
        position = CaptureDevicePosition::Front;
        break;
    case CameraDevice::Dual:
        type = CaptureDeviceType::BuiltInDualCamera;
        position = CaptureDevicePosition::Back;
        break;
    case CameraDevice::UltraWide:
        type = CaptureDeviceType::BuiltInUltraWideCamera;
        position = CaptureDevicePosition::Back;
        break;
    case CameraDevice::None:
        BREADCRUMB("Trying to select unknown camera device");
        return nullptr;
    default:
        break;
    }
    auto discovery = CaptureDeviceDiscoverySession::create(qvmSupportedDeviceTypes(), MediaType::Video, position);
    const auto& devices = discovery->devices();
    for (const auto& device : devices) {
        if (type && device->deviceType() == *type)
            return device;
    }
    return devices.empty() ? nullptr : devices.front();
}

std::vector<CameraDevice> VideoCaptureSessionManager::availableCameras() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_availableCameras)
            return *m_availableCameras;
    }
    std::vector<CameraDevice> cameras;
    auto discovery = CaptureDeviceDiscoverySession::create(
        qvmSupportedDeviceTypes(), MediaType::Video, CaptureDevicePosition::Unspecified);
    for (const auto& device : discovery->devices()) {
        bool back = device->position() == CaptureDevicePosition::Back;
        if (device->position() == CaptureDevicePosition::Front)
            cameras.push_back(CameraDevice::Front);
        else if (back && device->deviceType() == CaptureDeviceType::BuiltInWideAngleCamera)
            cameras.push_back(CameraDevice::WideAngle);
        else if (back && device->deviceType() == CaptureDeviceType::BuiltInTelephotoCamera)
            cameras.push_back(CameraDevice::Telephoto);
        else if (back && device->deviceType() == CaptureDeviceType::BuiltInUltraWideCamera)
            cameras.push_back(CameraDevice::UltraWide);
    }
    std::lock_guard lock(m_mutex);
    m_availableCameras = cameras;
    return cameras;
}

CameraDevice VideoCaptureSessionManager::currentCamera() const
{
    auto device = videoDevice();
    if (!device)
        return CameraDevice::None;
    if (device->position() == CaptureDevicePosition::Front)
        return CameraDevice::Front;
    switch (device->deviceType()) {
    case CaptureDeviceType::BuiltInWideAngleCamera:
        return CameraDevice::WideAngle;
    case CaptureDeviceType::BuiltInTelephotoCamera:
        return CameraDevice::Telephoto;
    case CaptureDeviceType::BuiltInDualCamera:
        return CameraDevice::Dual;
    case CaptureDeviceType::BuiltInUltraWideCamera:
        return CameraDevice::UltraWide;
    default:
        return CameraDevice::None;
    }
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
        } else if (previous) {
            (void)self->m_session->addInput(previous);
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

// Configuration lock.

bool VideoCaptureSessionManager::lockDevice(const std::shared_ptr<CaptureDevice>& device)
{
    if (!device)
        return false;
    if (auto locked = device->lockForConfiguration(); locked.isError()) {
        handleLockForConfigurationError(locked.error());
        return false;
    }
    return true;
}

template <typename Change> bool VideoCaptureSessionManager::lockedChange(Change change)
{
    auto device = videoDevice();
    if (!lockDevice(device))
        return false;
    bool done = change(*device);
    device->unlockForConfiguration();
    return done;
}

std::shared_ptr<const CaptureDeviceFormat> VideoCaptureSessionManager::activeDeviceFormat() const
{
    auto device = videoDevice();
    return device ? device->activeFormat() : nullptr;
}

void VideoCaptureSessionManager::handleLockForConfigurationError(const Error& error)
{
    BREADCRUMB("lock for configuration error %@", error);
}

// Format and frame rate.

void VideoCaptureSessionManager::setDeviceFormat(const Format& format, Completion completion)
{
    auto done = [&] {
        if (completion)
            completion();
    };
    auto device = videoDevice();
    auto platformFormat = DeviceFormatInfo::platformFormat(format);
    if (!device || !platformFormat)
        return done();
    const auto& formats = device->formats();
    if (std::find(formats.begin(), formats.end(), platformFormat) == formats.end())
        return done();
    if (!lockDevice(device))
        return done();
    (void)device->setActiveFormat(platformFormat);
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    auto settingsFrameRate = [weak] {
        auto self = weak.lock();
        auto manager = self ? self->settingsManager() : nullptr;
        auto settings = manager ? manager->currentSettings() : nullptr;
        return settings ? settings->frameRate() : 0.0;
    };
    if (device->exposureMode() == CaptureExposureMode::Custom) {
        Time duration = validatedExposureDuration(device->exposureDuration());
        float iso = validateISO(device->ISO());
        auto shared = std::make_shared<Completion>(std::move(completion));
        auto resumed
            = device->setExposureModeCustomWithDuration(duration, iso, [weak, shared, settingsFrameRate](Time) {
                  if (auto self = weak.lock())
                      self->setFrameRate(settingsFrameRate());
                  if (*shared)
                      (*shared)();
              });
        {
            std::lock_guard lock(m_mutex);
            m_currentExposureDuration = duration;
        }
        device->unlockForConfiguration();
        // A refused change has no completion to wait for: go on at once.
        if (resumed.isError()) {
            setFrameRate(settingsFrameRate());
            if (*shared)
                (*shared)();
        }
        return;
    }
    setFrameRate(settingsFrameRate());
    device->unlockForConfiguration();
    done();
}

void VideoCaptureSessionManager::setFrameRate(double fps)
{
    auto device = videoDevice();
    auto format = device ? device->activeFormat() : nullptr;
    if (!format || !std::isfinite(fps))
        return;
    if (currentFrameRate() == fps && currentMaxFrameRate() == currentMinFrameRate())
        return;
    if (!lockDevice(device))
        return;
    fps = std::max(std::min(fps, maximumFrameRateForFormat(*format)), minimumFrameRateForFormat(*format));
    fps = nearestSupportedFrameRate(*format, fps);
    auto n = static_cast<std::int32_t>(fps);
    // Truncating may leave a range that starts at a fraction; the next whole rate is in it.
    if (!frameRateInRanges(*format, n) && frameRateInRanges(*format, n + 1))
        ++n;
    if (n > 0) {
        Time duration(1, n);
        (void)device->setActiveVideoMaxFrameDuration(duration);
        (void)device->setActiveVideoMinFrameDuration(duration);
    }
    device->unlockForConfiguration();
}

double VideoCaptureSessionManager::maximumFrameRateForFormat(const CaptureDeviceFormat& format)
{
    double maximum = 0;
    for (const auto& range : format.videoSupportedFrameRateRanges())
        maximum = std::max(maximum, range.maxFrameRate);
    return maximum;
}

double VideoCaptureSessionManager::minimumFrameRateForFormat(const CaptureDeviceFormat& format)
{
    double minimum = std::numeric_limits<double>::max();
    for (const auto& range : format.videoSupportedFrameRateRanges())
        minimum = std::min(minimum, range.minFrameRate);
    return minimum;
}

double VideoCaptureSessionManager::maximumFrameRateForActiveFormat() const
{
    auto format = activeDeviceFormat();
    return format ? maximumFrameRateForFormat(*format) : 0;
}

double VideoCaptureSessionManager::minimumFrameRateForActiveFormat() const
{
    auto format = activeDeviceFormat();
    return format ? minimumFrameRateForFormat(*format) : std::numeric_limits<double>::max();
}

double VideoCaptureSessionManager::currentMaxFrameRate() const
{
    auto device = videoDevice();
    double seconds = device ? secondsOf(device->activeVideoMinFrameDuration()) : 0;
    return seconds > 0 ? 1 / seconds : 0;
}

double VideoCaptureSessionManager::currentMinFrameRate() const
{
    auto device = videoDevice();
    double seconds = device ? secondsOf(device->activeVideoMaxFrameDuration()) : 0;
    return seconds > 0 ? 1 / seconds : 0;
}

double VideoCaptureSessionManager::currentFrameRate() const
{
    return currentMaxFrameRate();
}

// Colour space, stabilisation, orientation.

void VideoCaptureSessionManager::setColorSpace(ColorSpaceType type)
{
    std::optional<CaptureColorSpace> space;
    switch (type) {
    case ColorSpaceType::SRGB:
        space = CaptureColorSpace::SRGB;
        break;
    case ColorSpaceType::P3:
        space = CaptureColorSpace::P3D65;
        break;
    case ColorSpaceType::HLGBT2020:
        space = CaptureColorSpace::HLGBT2020;
        break;
    default:
        return;
    }
    lockedChange([&](CaptureDevice& device) {
        auto format = device.activeFormat();
        return format && format->supportsColorSpace(*space) && !device.setActiveColorSpace(*space).isError();
    });
}

bool VideoCaptureSessionManager::isStabilisationSupported() const
{
    auto format = activeDeviceFormat();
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

// Focus.

bool VideoCaptureSessionManager::changeFocusMode(CaptureFocusMode mode)
{
    return lockedChange([&](CaptureDevice& device) {
        return device.isFocusModeSupported(mode) && !device.setFocusMode(mode).isError();
    });
}

bool VideoCaptureSessionManager::changeLensPosition(float position)
{
    if (!std::isfinite(position))
        return false;
    return lockedChange([&](CaptureDevice& device) {
        return device.isFocusModeSupported(CaptureFocusMode::Locked)
            && !device.setFocusModeLockedWithLensPosition(std::clamp(position, 0.0f, 1.0f)).isError();
    });
}

void VideoCaptureSessionManager::lockFocusAtDevicePoint(Point point)
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    m_sessionQueue->async([weak, point] {
        auto self = weak.lock();
        auto device = self ? self->videoDevice() : nullptr;
        if (!device || !self->lockDevice(device))
            return;
        if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(CaptureFocusMode::AutoFocus)) {
            (void)device->setFocusPointOfInterest(point);
            (void)device->setFocusMode(CaptureFocusMode::AutoFocus);
            (void)device->setFocusPointOfInterest({ 0.5, 0.5 });
        }
        device->unlockForConfiguration();
    });
}

// Exposure.

void VideoCaptureSessionManager::lockExposureAtDevicePoint(Point point)
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    m_sessionQueue->async([weak, point] {
        auto self = weak.lock();
        auto device = self ? self->videoDevice() : nullptr;
        if (!device || !self->lockDevice(device))
            return;
        if (device->isExposurePointOfInterestSupported()
            && device->isExposureModeSupported(CaptureExposureMode::AutoExpose)) {
            (void)device->setExposurePointOfInterest(point);
            (void)device->setExposureMode(CaptureExposureMode::AutoExpose);
            (void)device->setExposurePointOfInterest({ 0.5, 0.5 });
        }
        device->unlockForConfiguration();
    });
}

bool VideoCaptureSessionManager::changeExposureMode(CaptureExposureMode mode)
{
    auto device = videoDevice();
    {
        std::lock_guard lock(m_mutex);
        m_currentExposureDuration = device ? device->exposureDuration() : Time::zero();
    }
    bool done = lockedChange([&](CaptureDevice& device) {
        return device.isExposureModeSupported(mode) && !device.setExposureMode(mode).isError();
    });
    // Automatic exposure on a variable frame rate would vary the rate: fix it at the top.
    if (done && mode == CaptureExposureMode::ContinuousAutoExposure && currentMaxFrameRate() != currentMinFrameRate())
        setFrameRate(currentMaxFrameRate());
    return done;
}

std::optional<std::pair<double, double>> VideoCaptureSessionManager::exposureSliderLimits() const
{
    auto device = videoDevice();
    auto format = device ? device->activeFormat() : nullptr;
    if (!format)
        return std::nullopt;
    double minimum = std::max(secondsOf(format->minExposureDuration()), SliderMinimumExposureSeconds);
    auto manager = settingsManager();
    auto settings = manager ? manager->currentSettings() : nullptr;
    double maximum = settings && settings->lockExposureDurationToFrameRate()
        ? secondsOf(device->activeVideoMinFrameDuration())
        : secondsOf(format->maxExposureDuration());
    return std::pair { minimum, maximum };
}

double VideoCaptureSessionManager::exposureDurationSecondsFromSliderValue(float value) const
{
    auto limits = exposureSliderLimits();
    if (!limits)
        return 0;
    auto [minimum, maximum] = *limits;
    float cube = value * value * value;
    return minimum + static_cast<double>(cube) * (maximum - minimum);
}

float VideoCaptureSessionManager::exposureSliderValueFromExposureDuration(double seconds) const
{
    auto limits = exposureSliderLimits();
    if (!limits)
        return 0;
    auto [minimum, maximum] = *limits;
    // An empty range, or a duration outside it, must not give NaN or a value beyond the slider.
    if (!(maximum > minimum) || !std::isfinite(seconds))
        return 0;
    double ratio = std::clamp((seconds - minimum) / (maximum - minimum), 0.0, 1.0);
    return static_cast<float>(std::pow(ratio, static_cast<double>(1.0f / 3.0f)));
}

bool VideoCaptureSessionManager::changeExposureDuration(float value)
{
    return changeExposureDurationISO(value, ISOCurrent);
}

bool VideoCaptureSessionManager::changeExposureDurationISO(float value, float iso)
{
    double seconds = exposureDurationSecondsFromSliderValue(value);
    Time duration = validatedExposureDuration(Time::withSeconds(static_cast<float>(seconds), 1'000'000'000));
    bool supported = false;
    bool done = lockedChange([&](CaptureDevice& device) {
        supported = device.isExposureModeSupported(CaptureExposureMode::Custom);
        return supported && !device.setExposureModeCustomWithDuration(duration, validateISO(iso)).isError();
    });
    if (supported) {
        std::lock_guard lock(m_mutex);
        m_currentExposureDuration = duration;
    }
    return done;
}

Time VideoCaptureSessionManager::validatedExposureDuration(Time duration) const
{
    if (duration.value == ExposureDurationCurrent.value && duration.timescale == ExposureDurationCurrent.timescale)
        return duration;
    auto format = activeDeviceFormat();
    if (!format)
        return duration;
    if (!duration.isNumeric() || duration > format->maxExposureDuration())
        return duration.isNegativeInfinity() ? format->minExposureDuration() : format->maxExposureDuration();
    if (duration < format->minExposureDuration())
        return format->minExposureDuration();
    return duration;
}

float VideoCaptureSessionManager::validateISO(float iso) const
{
    if (iso == ISOCurrent)
        return iso;
    auto format = activeDeviceFormat();
    if (!format)
        return iso;
    if (!std::isfinite(iso))
        return std::isnan(iso) ? ISOCurrent : (iso > 0 ? format->maxISO() : format->minISO());
    return std::clamp(iso, format->minISO(), format->maxISO());
}

bool VideoCaptureSessionManager::changeISO(float iso)
{
    Time duration = currentExposureDuration();
    // The duration kept from an earlier format may lie outside the active one's limits.
    duration = duration.isNumeric() ? validatedExposureDuration(duration) : ExposureDurationCurrent;
    return lockedChange([&](CaptureDevice& device) {
        return device.isExposureModeSupported(CaptureExposureMode::Custom)
            && !device.setExposureModeCustomWithDuration(duration, validateISO(iso)).isError();
    });
}

bool VideoCaptureSessionManager::changeExposureTargetBias(float bias)
{
    if (!std::isfinite(bias))
        return false;
    return lockedChange([&](CaptureDevice& device) {
        (void)device.setExposureTargetBias(
            std::clamp(bias, device.minExposureTargetBias(), device.maxExposureTargetBias()));
        return true;
    });
}

Time VideoCaptureSessionManager::currentExposureDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_currentExposureDuration;
}

// White balance.

bool VideoCaptureSessionManager::changeWhiteBalanceMode(CaptureWhiteBalanceMode mode)
{
    return lockedChange([&](CaptureDevice& device) {
        return device.isWhiteBalanceModeSupported(mode) && !device.setWhiteBalanceMode(mode).isError();
    });
}

WhiteBalanceGains VideoCaptureSessionManager::normalizedGains(WhiteBalanceGains gains) const
{
    auto device = videoDevice();
    float maximum = device ? device->maxWhiteBalanceGain() : 1.0f;
    auto normalize = [maximum](float gain) {
        // A gain that is not a number cannot be applied; the neutral gain can.
        return std::isnan(gain) ? 1.0f : std::min(maximum, std::max(gain, 1.0f));
    };
    return { normalize(gains.redGain), normalize(gains.greenGain), normalize(gains.blueGain) };
}

bool VideoCaptureSessionManager::setWhiteBalanceGains(WhiteBalanceGains gains, CaptureDevice::SyncCompletion completion)
{
    auto normalized = normalizedGains(gains);
    return lockedChange([&](CaptureDevice& device) {
        return device.isWhiteBalanceModeSupported(CaptureWhiteBalanceMode::Locked)
            && !device.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(normalized, std::move(completion))
                    .isError();
    });
}

bool VideoCaptureSessionManager::changeTemperature(float temperature, float tint)
{
    auto device = videoDevice();
    if (!device)
        return false;
    return setWhiteBalanceGains(device->deviceWhiteBalanceGainsForTemperatureAndTintValues({ temperature, tint }), {});
}

bool VideoCaptureSessionManager::lockWithGrayWorldWithCompletion(CaptureDevice::SyncCompletion completion)
{
    auto device = videoDevice();
    if (!device)
        return false;
    return setWhiteBalanceGains(device->grayWorldDeviceWhiteBalanceGains(), std::move(completion));
}

WhiteBalanceTemperatureAndTintValues VideoCaptureSessionManager::valuesForWhiteBalanceGains(
    WhiteBalanceGains gains) const
{
    auto device = videoDevice();
    if (!device)
        return {};
    return device->temperatureAndTintValuesForDeviceWhiteBalanceGains(normalizedGains(gains));
}

// Zoom.

double VideoCaptureSessionManager::maximumZoomFactorForActiveFormat() const
{
    auto format = activeDeviceFormat();
    return format ? format->videoMaxZoomFactor() : 1.0;
}

double VideoCaptureSessionManager::maximumLosslessZoomFactorForActiveFormat() const
{
    auto format = activeDeviceFormat();
    return format ? format->videoZoomFactorUpscaleThreshold() : 1.0;
}

void VideoCaptureSessionManager::changeZoomFactor(float factor)
{
    changeZoomFactorRampRate(factor, 0);
}

void VideoCaptureSessionManager::changeZoomFactorRampRate(float factor, float rate)
{
    if (std::isnan(factor))
        return;
    factor = static_cast<float>(std::min(static_cast<double>(factor), maximumZoomFactorForActiveFormat()));
    factor = std::max(factor, 1.0f);
    lockedChange([&](CaptureDevice& device) {
        if (rate == 0 || std::isnan(rate))
            return !device.setVideoZoomFactor(factor).isError();
        return !device.rampToVideoZoomFactor(factor, rate).isError();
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
