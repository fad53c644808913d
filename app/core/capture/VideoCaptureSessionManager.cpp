/*
 * Coordinates the camera capture session. It builds and owns the session and its serial session
 * queue, and hands the working parts weak routes back to itself. Settings reach the camera as a
 * CapturePlan in a fixed order: on the session queue the camera is switched first, validate checks
 * the settings against that camera's catalogued formats, and apply sets format and frame duration,
 * then colour space, stabilisation and orientation, and stores the applied plan. The movie writer
 * is created lazily and reports file start, stop and failure back here. Shared state sits under
 * m_mutex. Delegate calls and preview-connection changes are posted to the main queue and hold the
 * manager weakly.
 */
#include "app/core/capture/VideoCaptureSessionManager.h"

#include "app/core/capture/DeviceFormatInfo.h"
#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/capture/PreviewView.h"
#include "app/core/model/CameraFunctionError.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/SharedInstance.h"
#include "app/core/model/UserSettings.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureVideoPreview.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "platform/system/BundleInfo.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// Guards s_alertHandler, which is process-wide and may be set and read from any thread.
std::mutex s_alertMutex;
// Empty until setAlertHandler is called; until then, alerts only leave breadcrumbs.
VideoCaptureSessionManager::AlertHandler s_alertHandler;
// In the caches folder: what this machine's encoders were measured to hold.
constexpr const char* EncodingSpeedsFile = "EncodingSpeeds.plist";
}

// Construction.

namespace {
// The process-wide manager: either installed by setSharedManager or made by sharedManager.
SharedInstance<VideoCaptureSessionManager> s_installedManager;
}

void VideoCaptureSessionManager::setSharedManager(std::shared_ptr<VideoCaptureSessionManager> manager)
{
    s_installedManager.set(std::move(manager));
}

std::shared_ptr<VideoCaptureSessionManager> VideoCaptureSessionManager::sharedManager()
{
    // A manager made here is also registered as the shared CaptureManagerQueries and
    // SettingsCaptureEngine, so those interfaces reach this same instance.
    return s_installedManager.getOrMake([] {
        auto manager = create();
        CaptureManagerQueries::setShared(manager);
        SettingsCaptureEngine::setShared(manager);
        return manager;
    });
}

// Creation has two steps because weak_from_this is empty inside the constructor. makeParts, which
// hands weak pointers to the parts, can only run once the shared_ptr owns the manager.
std::shared_ptr<VideoCaptureSessionManager> VideoCaptureSessionManager::create(
    std::shared_ptr<SettingsManager> settingsManager)
{
    auto manager
        = std::shared_ptr<VideoCaptureSessionManager>(new VideoCaptureSessionManager(std::move(settingsManager)));
    // Parts are made before the manager is returned, so no caller sees it without device control,
    // catalogue or runner.
    manager->makeParts();
    return manager;
}

VideoCaptureSessionManager::VideoCaptureSessionManager(std::shared_ptr<SettingsManager> settingsManager)
    : m_settingsManager(std::move(settingsManager))
    , m_session(CaptureSession::create())
    , m_sessionQueue(DispatchQueue::createSerial("session queue"))
{
    // The audio session is configured before the capture session is told to use it instead of
    // configuring its own.
    CaptureSessionRunner::configureAudioSession();
    // The session records through the audio session configured above.
    m_session->setAutomaticallyConfiguresApplicationAudioSession(false);
    m_session->setUsesApplicationAudioSession(true);
}

// Each part is handed what it needs; what reaches back into the manager holds it weakly.
void VideoCaptureSessionManager::makeParts()
{
    std::weak_ptr<VideoCaptureSessionManager> weak = weak_from_this();
    // Device control asks through these callbacks each time it needs to know. A destroyed manager
    // gives a null device, and missing settings give false for locking exposure to the frame rate.
    m_deviceControl = CaptureDeviceControl::create(
        [weak] {
            auto self = weak.lock();
            return self ? self->videoDevice() : nullptr;
        },
        [weak] {
            auto self = weak.lock();
            auto settings = self ? self->settingsInEffect() : nullptr;
            return settings && settings->lockExposureDurationToFrameRate();
        });
    // The catalogue reaches the writer through movieWriter(), so its first question may create the
    // writer.
    m_catalogue = CaptureFormatCatalogue::create([weak] {
        auto self = weak.lock();
        return self ? self->movieWriter() : nullptr;
    });
    // Clip-file problems go through the same alert path as the manager's own alerts.
    m_clipFiles = ClipFiles::create(
        [](const std::string& title, const std::string& message) { showAlertWithTitile(title, message); });
    // The runner gets three callbacks: forward a delegate call, forward a session error, and stop
    // recording. Each is bound weakly, and the first two reach the delegate on the main queue
    // through toDelegate.
    m_runner = CaptureSessionRunner::create(m_session, m_sessionQueue,
        { bindWeak(weak,
              [](VideoCaptureSessionManager& self, CaptureSessionRunner::DelegateCall call) {
                  self.toDelegate([call](auto& delegate, auto& manager) { (delegate.*call)(manager); });
              }),
            bindWeak(weak,
                [](VideoCaptureSessionManager& self, const Error& error) {
                    self.toDelegate([error](auto& delegate, auto& manager) {
                        delegate.videoCaptureSessionManagerSession(manager, error);
                    });
                }),
            bindWeak(weak, [](VideoCaptureSessionManager& self) { self.stopRecording(); }) });
}

VideoCaptureSessionManager::~VideoCaptureSessionManager() = default;

std::shared_ptr<SettingsManager> VideoCaptureSessionManager::settingsManager() const
{
    // An injected settings manager wins. Otherwise the process-wide one is looked up on every
    // call.
    return m_settingsManager ? m_settingsManager : SettingsManager::sharedManager();
}

std::shared_ptr<UserSettings> VideoCaptureSessionManager::settingsInEffect() const
{
    auto manager = settingsManager();
    // Null when there is no settings manager or it has no current settings.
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
    // The handler is copied under the lock and called outside it. A handler that installs another
    // handler or shows a second alert therefore does not block on the non-recursive s_alertMutex.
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
    // Always hops to the main queue. The delegate is locked when the block runs, not when it is
    // queued, so a delegate replaced meanwhile gets the call and a released one gets nothing.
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
        // Delegate, view and preview are replaced together under the lock. m_preview is what
        // previewConnection and movieWriter read later.
        std::lock_guard lock(m_mutex);
        m_delegate = std::move(delegate);
        m_previewView = previewView;
        m_preview = previewView ? previewView->preview() : nullptr;
    }
    // The preview joins the session before set-up is queued, so it shows frames as soon as the
    // session runs.
    if (previewView)
        previewView->setSession(m_session);
    // The answer arrives through the callback; deviceAuthorized reflects it only after that has
    // run.
    checkDeviceAuthorizationStatus();
    // Set-up runs on the serial session queue, after anything already queued there, and is dropped
    // if the manager is gone.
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
    // Set-up always starts on the wide-angle camera, and the device is recorded even when none was
    // found.
    auto device = captureDeviceForCamera(CameraDevice::WideAngle);
    m_videoDevice.set(device);
    std::shared_ptr<CaptureDeviceInput> videoInput;
    // movieWriter() may create the writer here. videoInput is filled only when assemble produced
    // an input; problems come back as the error list.
    auto errors = m_runner->assemble(device, *movieWriter(), videoInput);
    if (videoInput) {
        {
            std::lock_guard lock(m_mutex);
            // Stored under the lock because changeToCamera and videoDeviceInput read it from other
            // threads.
            m_videoDeviceInput = videoInput;
        }
        // Connection orientation is changed on the main queue, after the input exists.
        DispatchQueue::main()->async(bindWeak(weak_from_this(), [](VideoCaptureSessionManager& self) {
            // The desktop's interface stands in landscape unless the recorder turns it.
            if (auto connection = self.previewConnection())
                connection->setVideoOrientation(CaptureVideoOrientation::LandscapeRight);
        }));
    }

    // The device's formats are catalogued before the defaults are built from its active format.
    if (device)
        addSupportedVideoFormatsForDevice(device, currentCamera());

    auto settings = settingsManager();
    // Defaults are made from what the camera runs now, even when assembly reported errors, so
    // settings exist either way.
    settings->createDefaultSettingsWithCamera(
        currentCamera(), activeFormat(), static_cast<float>(currentFrameRate()), isStabilisationEnabled());

    // With errors, the delegate gets them and the chosen settings are not applied.
    if (!errors.empty()) {
        toDelegate([errors](auto& delegate, auto& manager) { delegate.videoCaptureSessionManager(manager, errors); });
        return;
    }
    // On success, the delegate hears with an empty error list only after the selected settings
    // have been applied.
    settings->applyUserSettingsWithIdentifier(
        selection, bindWeak(weak_from_this(), [](VideoCaptureSessionManager& self) {
            self.toDelegate([](auto& delegate, auto& manager) { delegate.videoCaptureSessionManager(manager, {}); });
        }));
}

// Applying settings.

namespace {

template <typename T> bool contains(const std::vector<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

}

VideoCodecType VideoCaptureSessionManager::preferredVideoCodecTypeForFormat(
    const std::shared_ptr<const CaptureDeviceFormatInfo>& format, double frameRate, const UserSettings* sizedBy) const
{
    // A format with no platform counterpart gets Automatic without consulting the catalogue.
    auto platform = DeviceFormatInfo::platformFormat(format);
    if (!platform)
        return VideoCodecType::Automatic;
    std::shared_ptr<UserSettings> current;
    // Without explicit settings the current ones size the crop. The shared_ptr in current keeps
    // them alive while sizedBy points into them.
    if (!sizedBy) {
        current = settingsManager()->currentSettings();
        sizedBy = current.get();
    }
    return autoVideoCodecType(*platform, frameRate, sizedBy);
}

VideoCodecType VideoCaptureSessionManager::autoVideoCodecType(
    const CaptureDeviceFormat& format, double framesPerSecond, const UserSettings* settings) const
{
    // The writer is read under the lock without being created. Before the first movieWriter() call
    // there is no source format, and the catalogue decides without one.
    std::shared_ptr<MovieWriterProtocol> writer;
    {
        std::lock_guard lock(m_mutex);
        writer = m_movieWriter;
    }
    // The codec choice weighs the rate, the source format last seen, and the cropped size from the
    // settings rather than the format's full size.
    return CaptureFormatCatalogue::preferredVideoCodecTypeForFormat(format, framesPerSecond,
        writer ? writer->videoSourceFormat() : std::nullopt,
        settings ? MovieAssetWriter::croppedSize(*settings, format.width(), format.height()) : std::nullopt);
}

CapturePlan VideoCaptureSessionManager::validate(const std::shared_ptr<UserSettings>& settings) const
{
    // Must run on the session queue, where camera changes happen, so the catalogue and active
    // format it reads cannot change during the check.
    assert(m_sessionQueue->isCurrent());
    // Null settings give an invalid plan, which apply returns to its completion without touching
    // the camera.
    if (!settings) {
        CapturePlan plan;
        plan.invalidate(makeCameraFunctionError(CameraFunctionError::formatNotSupported));
        return plan;
    }
    // The plan starts as the settings say; every later step only narrows it to what the format can
    // do.
    auto plan = CapturePlan::fromSettings(*settings);
    // A camera not catalogued yet has nothing to check against: the settings go as they stand.
    auto formats = m_catalogue->supportedVideoFormatsForCamera(plan.camera);
    if (formats.empty())
        return plan;

    // Example: settings ask for 4K at 60 with a codec that 4K cannot run at 60. If the resolution
    // yields no catalogued format, the active format is taken when the plan's camera is the
    // current one; otherwise the plan is invalid.
    if (!plan.deviceFormat || !contains(formats, plan.deviceFormat)) {
        auto resolution = plan.settings->resolution();
        // A placeholder resolution has no formats, so the catalogued resolution is used to look
        // one up.
        if (resolution && resolution->createdFromRealm())
            resolution = resolution->nativeResolutionFromPlaceholder();
        auto chosen = resolution ? resolution->deviceFormatForFrameRate(
                          static_cast<float>(plan.settings->frameRate()), plan.codec, plan.colorSpace)
                                 : nullptr;
        // Nothing of that size runs the settings' way: the camera keeps the format it has.
        if (!chosen || !contains(formats, chosen))
            chosen = currentCamera() == plan.camera ? activeFormat() : nullptr;
        // Neither the resolution nor the current camera gave a catalogued format, so there is
        // nothing to fall back on.
        if (!chosen || !contains(formats, chosen)) {
            plan.invalidate(makeCameraFunctionError(CameraFunctionError::formatNotSupported));
            return plan;
        }
        // Each change is noted in the plan's adjustments, and validateAndApplyReportingErrors
        // turns them into breadcrumbs.
        plan.adjust(CapturePlan::Field::DeviceFormat, CapturePlan::Stage::Validation,
            format("format %s cannot run these settings: %s instead",
                plan.deviceFormat ? plan.deviceFormat->description().c_str() : "(null)",
                chosen->description().c_str()));
        plan.deviceFormat = chosen;
    }
    // Without a platform format, rate, colour, codec and stabilisation stay as the settings gave
    // them.
    auto platform = DeviceFormatInfo::platformFormat(plan.deviceFormat);
    if (!platform)
        return plan;

    const double asked = plan.settings->frameRate();
    // A rate of zero or below leaves the plan's frame duration untouched.
    if (asked > 0) {
        // The duration is one the format can run, so the planned rate may differ from the one
        // asked.
        plan.frameDuration = CaptureDeviceControl::frameDurationForRate(*platform, asked);
        const double planned = plan.framesPerSecond();
        // Only a large gap is noted. For example, asking 25 and planning 24 gives a gap of 1,
        // which is compared with 25 × FrameRateTolerance.
        if (planned > 0 && std::abs(planned - asked) > asked * FrameRateTolerance) {
            plan.adjust(CapturePlan::Field::FrameRate, CapturePlan::Stage::Validation,
                format("frame rate %g -> %g: the format runs whole rates from %g to %g", asked, planned,
                    CaptureDeviceControl::minimumFrameRateForFormat(*platform),
                    CaptureDeviceControl::maximumFrameRateForFormat(*platform)));
        }
    }

    auto spaces = CaptureFormatCatalogue::colorSpacesForFormat(*platform);
    const auto wantedSpace = plan.colorSpace;
    // Automatic, or a space the format lacks, is replaced. HLG falls back to P3 when the format
    // offers it, anything else to the format's first space, and a format listing none keeps
    // Automatic.
    if (wantedSpace == ColorSpaceType::Automatic || !contains(spaces, wantedSpace)) {
        ColorSpaceType space = ColorSpaceType::Automatic;
        if (wantedSpace == ColorSpaceType::HLGBT2020 && contains(spaces, ColorSpaceType::P3))
            space = ColorSpaceType::P3;
        else if (!spaces.empty())
            space = spaces.front();
        plan.colorSpace = space;
        // Only a space the user picked is reported; resolving Automatic is not an adjustment.
        if (wantedSpace != ColorSpaceType::Automatic) {
            plan.adjust(CapturePlan::Field::ColorSpace, CapturePlan::Stage::Validation,
                format("colour space %s -> %s: the format has no %s",
                    UserSettings::nameForColorSpace(wantedSpace).c_str(),
                    UserSettings::nameForColorSpace(space).c_str(),
                    UserSettings::nameForColorSpace(wantedSpace).c_str()));
        }
    }

    auto codecs = CaptureFormatCatalogue::codecsForFormat(*platform);
    const auto wantedCodec = plan.codec;
    // Auto takes what this machine holds now; a codec chosen by hand that the
    // format cannot carry gives way to the format's first, as the screens say,
    // and a take this machine cannot hold with it is refused as it starts.
    const auto autoCodec = wantedCodec == VideoCodecType::Automatic
        ? autoVideoCodecType(*platform, plan.framesPerSecond(), plan.settings.get())
        : VideoCodecType::Automatic;
    plan.codec = CapturePlan::codecToRecord(wantedCodec, codecs, autoCodec);
    // Only a hand-chosen codec that was replaced is reported.
    if (wantedCodec != VideoCodecType::Automatic && plan.codec != wantedCodec)
        plan.adjust(CapturePlan::Field::Codec, CapturePlan::Stage::Validation,
            format("codec %s -> %s: the format cannot carry %s", UserSettings::nameForCodec(wantedCodec).c_str(),
                UserSettings::nameForCodec(plan.codec).c_str(), UserSettings::nameForCodec(wantedCodec).c_str()));

    // Stabilisation is switched off only when the format lacks the Standard mode; otherwise the
    // setting stands.
    if (plan.stabilisation && !platform->isVideoStabilizationModeSupported(CaptureVideoStabilizationMode::Standard)) {
        plan.stabilisation = false;
        plan.adjust(CapturePlan::Field::Stabilisation, CapturePlan::Stage::Validation,
            "stabilisation on -> off: the format has none");
    }
    return plan;
}

void VideoCaptureSessionManager::apply(CapturePlan plan, PlanErrorsCompletion completion)
{
    // finish accepts a null completion and is the single exit on every path.
    auto finish = [completion](CapturePlan applied, std::vector<Error> refused) {
        if (completion)
            completion(std::move(applied), std::move(refused));
    };
    // An invalid plan comes back as it is, with no errors, and the camera is not touched.
    if (!plan.isValid())
        return finish(std::move(plan), {});
    // Order: camera first, then format and frame duration, then the rest. Each step starts in the
    // previous step's completion.
    changeToCamera(plan.camera, [weak = weakFrom(this), plan, finish]() mutable {
        auto self = weak.lock();
        // Manager gone: the plan comes back unapplied, with no errors.
        if (!self)
            return finish(std::move(plan), {});
        auto format = DeviceFormatInfo::platformFormat(plan.deviceFormat);
        auto duration = plan.frameDuration;
        // A refused format does not stop the rest. Its error is kept, and colour, stabilisation
        // and orientation are still applied.
        self->m_deviceControl->setDeviceFormat(
            format, duration, [weak, plan = std::move(plan), finish](ErrorOr<void> result) mutable {
                std::vector<Error> refused;
                if (result.isError())
                    refused.push_back(result.error());
                if (auto self = weak.lock())
                    self->applyRemainingPlan(std::move(plan), std::move(refused), finish);
                else
                    finish(std::move(plan), std::move(refused));
            });
    });
}

void VideoCaptureSessionManager::applyRemainingPlan(
    CapturePlan plan, std::vector<Error> refused, const PlanErrorsCompletion& completion)
{
    // A refused colour space is added to the refusals and does not stop the steps after it.
    if (auto colour = m_deviceControl->setColorSpace(plan.colorSpace); colour.isError())
        refused.push_back(colour.error());
    // Turning stabilisation on happens only if the now-active format supports it.
    setStabilisationOn(plan.stabilisation);
    // The plan's orientation, not the manager's: this is the only way a chosen side reaches the manager.
    setCameraOrientation(plan.orientation);
    // The plan records what the device actually runs after all steps. This can differ from what
    // was asked when a step was refused.
    plan.noteDevice(currentCamera(), activeFormat(), currentFrameRate(), isStabilisationEnabled());
    {
        std::lock_guard lock(m_mutex);
        // Stored before the completion runs, so appliedPlan already returns it when the caller is
        // told.
        m_appliedPlan = plan;
    }
    // What the encoder holds of the new format is measured between takes, never as one starts.
    if (auto writer = std::dynamic_pointer_cast<MovieAssetWriter>(movieWriter()))
        writer->measureEncodingSpeedWhenIdle();
    if (completion)
        completion(std::move(plan), std::move(refused));
}

void VideoCaptureSessionManager::validateAndApplyReportingErrors(
    std::shared_ptr<UserSettings> settings, PlanErrorsCompletion completion)
{
    // Null settings: the completion gets a plan built from fresh UserSettings and no errors, and
    // nothing is applied.
    if (!settings) {
        if (completion)
            completion(CapturePlan::fromSettings(*UserSettings::create()), {});
        return;
    }
    // The camera comes first: its catalogue is what the settings are checked against.
    changeToCamera(settings->cameraDevice(), [weak = weakFrom(this), settings, completion]() {
        auto self = weak.lock();
        // Manager gone: the plan made from the settings is returned unapplied.
        if (!self) {
            if (completion)
                completion(CapturePlan::fromSettings(*settings), {});
            return;
        }
        // A stored resolution is a placeholder without formats: take the catalogued one.
        auto resolution = settings->resolution();
        // The settings object is changed in place, so everyone holding it sees the catalogued
        // resolution afterwards.
        if (resolution && resolution->createdFromRealm()) {
            if (auto catalogued = resolution->nativeResolutionFromPlaceholder())
                settings->setResolution(catalogued);
        }
        // Runs inside changeToCamera's block on the session queue, which validate asserts.
        auto plan = self->validate(settings);
        for (const auto& adjustment : plan.adjustments)
            BREADCRUMB("capture plan adjusted: %@", adjustment.note);
        // apply asks for the camera again; that is now the current device, so the switch changes
        // nothing.
        self->apply(std::move(plan), completion);
    });
}

// The three front ends share one path and pass on different parts of its result: nothing, the
// applied plan, or the refusals.
void VideoCaptureSessionManager::applyUserSettings(std::shared_ptr<UserSettings> settings, Completion completion)
{
    // The refusals have left their breadcrumbs; the settings manager reads the applied plan.
    validateAndApplyReportingErrors(std::move(settings), [completion](CapturePlan, std::vector<Error>) {
        if (completion)
            completion();
    });
}

void VideoCaptureSessionManager::validateAndApply(std::shared_ptr<UserSettings> settings, PlanCompletion completion)
{
    validateAndApplyReportingErrors(std::move(settings), [completion](CapturePlan applied, std::vector<Error>) {
        if (completion)
            completion(applied);
    });
}

void VideoCaptureSessionManager::applyUserSettingsReportingErrors(
    std::shared_ptr<UserSettings> settings, ErrorsCompletion completion)
{
    validateAndApplyReportingErrors(std::move(settings), [completion](CapturePlan, std::vector<Error> refused) {
        if (completion)
            completion(std::move(refused));
    });
}

std::optional<CapturePlan> VideoCaptureSessionManager::appliedPlan()
{
    std::lock_guard lock(m_mutex);
    // A copy taken under the lock; empty until the first plan has been applied.
    return m_appliedPlan;
}

// Recording and files.

std::shared_ptr<MovieWriterProtocol> VideoCaptureSessionManager::movieWriter()
{
    // The writer is created on the first call, under m_mutex, so concurrent callers all get the
    // same one.
    std::shared_ptr<MovieWriterProtocol> writer;
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        if (m_movieWriter)
            return m_movieWriter;
        // The manager is passed twice, weakly, so the writer never keeps it alive.
        m_movieWriter = MovieAssetWriter::create(weak_from_this(), weak_from_this());
        writer = m_movieWriter;
        // What this machine's encoders hold is measured once per build and kept.
        auto caches = AppHome::cachesDirectory();
        // The encoding-speed cache is configured once, alongside writer creation. An unreadable
        // caches folder passes an empty path.
        EncodingSpeed::shared().useCacheFile(
            caches.isError() ? std::string() : caches.value() + "/" + EncodingSpeedsFile,
            BundleInfo::shortVersionString());
        // The preview connection is read under the lock, but the writer's orientation is set
        // outside it.
        connection = m_preview ? m_preview->connection() : nullptr;
    }
    // Without a preview connection the writer keeps its own orientation.
    if (connection)
        writer->setVideoOrientation(static_cast<long>(connection->videoOrientation()));
    return writer;
}

void VideoCaptureSessionManager::setFocusHelper(std::shared_ptr<FocusHelperController> focusHelper)
{
    // A null helper changes nothing.
    if (!focusHelper)
        return;
    focusHelper->setCaptureManager(weak_from_this());
    // Only a MovieAssetWriter takes the helper as its video processor. The helper is then turned
    // to the preview's current orientation and mirroring.
    if (auto writer = std::dynamic_pointer_cast<MovieAssetWriter>(movieWriter()))
        writer->setVideoProcessor(focusHelper);
    if (auto connection = previewConnection())
        focusHelper->rotateToOrientation(connection->videoOrientation(), connection->isVideoMirrored());
}

void VideoCaptureSessionManager::toggleVideoRecording()
{
    // Each recording call goes through movieWriter(), so the first one may create the writer.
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
    // Before a preview is configured there is no connection, and the rotation is ignored.
    auto connection = previewConnection();
    if (!connection)
        return;
    connection->setVideoOrientation(orientation);
    // Mirroring is set by hand only when the connection does not adjust it itself and supports it.
    // changeToCamera turns automatic mirroring on for the front camera.
    if (!connection->automaticallyAdjustsVideoMirroring() && connection->isVideoMirroringSupported())
        connection->setVideoMirrored(isMirrored);
}

void VideoCaptureSessionManager::movieWriterFailedToStartWriting(
    const std::shared_ptr<MovieWriterProtocol>&, const std::optional<Error>& error)
{
    // The alert appears only when an error came; the clean-up below runs either way.
    if (error)
        showAlertWithTitile(Strings::localized("Error"), error->localizedDescription);
    // A file announced before the failure gives back what its announcement took.
    std::optional<std::string> announced;
    {
        std::lock_guard lock(m_mutex);
        // The announced file is taken and cleared under the lock, so a second failure report finds
        // nothing and the background task ends once.
        announced = std::exchange(m_announcedFile, std::nullopt);
        if (announced)
            m_lockInterfaceRotation = false;
    }
    if (announced)
        endBackgroundTaskForFile(*announced);
    // Recording is marked off whether or not a file had been announced.
    setRecording(false);
}

void VideoCaptureSessionManager::movieWriterWillStartWriting(
    const std::shared_ptr<MovieWriterProtocol>& writer, const std::string& path)
{
    // The background task is begun before the rotation lock and announced path are stored; both
    // are undone on stop or failure.
    beginBackgroundTaskForFile(path);
    {
        std::lock_guard lock(m_mutex);
        m_lockInterfaceRotation = true;
        m_announcedFile = path;
    }
    // The writer takes the preview's orientation at the moment the file starts.
    if (auto connection = previewConnection(); connection && writer)
        writer->setVideoOrientation(static_cast<long>(connection->videoOrientation()));
}

void VideoCaptureSessionManager::movieWriterDidStartWriting(const std::shared_ptr<MovieWriterProtocol>&)
{
    // Recording is marked on only once writing has actually started, not when it was announced.
    setRecording(true);
}

void VideoCaptureSessionManager::movieWriterWillStopWriting(const std::shared_ptr<MovieWriterProtocol>&) { }

void VideoCaptureSessionManager::movieWriterDidStopWriting(
    const std::shared_ptr<MovieWriterProtocol>&, const std::string& path, const std::optional<Error>& error)
{
    if (error) {
        BREADCRUMB("movie writting error %@", *error);
        std::string suggestion;
        // The recovery suggestion is used only when it is a string; otherwise the alert body is
        // empty.
        if (const Value& value = error->userInfo["localizedRecoverySuggestion"]; value.isString())
            suggestion = value.toString();
        showAlertWithTitile(error->localizedDescription, suggestion);
    }
    {
        std::lock_guard lock(m_mutex);
        // Rotation unlocks and the announced file is cleared on every stop, error or not.
        m_lockInterfaceRotation = false;
        m_announcedFile.reset();
    }
    setRecording(false);
    // The finished path is passed on even after an error; the file's background task ends only
    // after that.
    changeFileAtURL(path, "mov", true);
    endBackgroundTaskForFile(path);
}

std::shared_ptr<UserSettings> VideoCaptureSessionManager::currentSettings()
{
    auto manager = settingsManager();
    auto settings = manager ? manager->currentSettings() : nullptr;
    // Callers get a copy, so editing it never touches the settings manager's current settings.
    return settings ? settings->copy() : nullptr;
}

// Format catalogue.

void VideoCaptureSessionManager::addSupportedVideoFormatsForDevice(
    const std::shared_ptr<CaptureDevice>& device, CameraDevice camera)
{
    // The catalogue is told whether microphone permission was denied.
    bool recordPermissionDenied
        = AudioSession::sharedInstance()->recordPermission() == AudioSessionRecordPermission::Denied;
    m_catalogue->addSupportedVideoFormatsForDevice(device, camera, recordPermissionDenied);
}

float VideoCaptureSessionManager::currentFormatAspectRatio() const
{
    auto format = m_deviceControl->activeDeviceFormat();
    // No format, or a zero height, gives 0 instead of dividing. For example, 1920x1080 gives about
    // 1.778.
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
    // Null when there is no device.
    return device ? DeviceFormatInfo::forFormat(device->activeFormat()) : nullptr;
}

// Camera.

std::vector<CameraDevice> VideoCaptureSessionManager::availableCameras() const
{
    {
        std::lock_guard lock(m_mutex);
        // Discovery runs once and is then cached. Two first callers may both discover; the later
        // assignment stays.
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
    // Camera changes run on the session queue, in order with set-up and validation.
    m_sessionQueue->async([weak, camera, completion = std::move(completion)] {
        auto self = weak.lock();
        // done runs on every path, including when nothing changed or the manager is gone.
        auto done = [&] {
            if (completion)
                completion();
        };
        if (!self)
            return done();
        // The device is looked up on every call. Asking for the kind already in use changes
        // nothing.
        auto device = self->captureDeviceForCamera(camera);
        // No camera of that kind at all: the current one stays, untouched.
        if (!device || device == self->videoDevice())
            return done();
        // The callback runs once the runner has taken the new input. The stored input and device
        // are updated there, and formats are catalogued for a device seen for the first time.
        auto input = self->m_runner->replaceVideoInput(self->videoDeviceInput(), device, [&](const auto& taken) {
            {
                std::lock_guard lock(self->m_mutex);
                self->m_videoDeviceInput = taken;
            }
            self->m_videoDevice.set(device);
            if (self->supportedVideoFormats(device->uniqueID()).empty())
                self->addSupportedVideoFormatsForDevice(device, self->currentCamera());
        });
        // A null input skips the mirroring change, but the completion still runs.
        if (!input)
            return done();
        // Automatic mirroring is on only for the front camera, and it is set on the main queue.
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
    // The design's operation runs the format at the current settings' rate.
    auto settings = settingsInEffect();
    auto platform = DeviceFormatInfo::platformFormat(format);
    // Without settings, a platform format or a positive rate, the format is set with an invalid
    // duration.
    Time duration = settings && platform && settings->frameRate() > 0
        ? CaptureDeviceControl::frameDurationForRate(*platform, settings->frameRate())
        : Time::invalid();
    // The result is dropped; the completion runs whether the device took the format or not.
    m_deviceControl->setDeviceFormat(platform, duration, [completion](ErrorOr<void>) {
        if (completion)
            completion();
    });
}

// Stabilisation, orientation.

bool VideoCaptureSessionManager::isStabilisationSupported() const
{
    auto format = m_deviceControl->activeDeviceFormat();
    // Reads the device's active format, not the applied plan.
    return format && format->isVideoStabilizationModeSupported(CaptureVideoStabilizationMode::Standard);
}

bool VideoCaptureSessionManager::isStabilisationEnabled() const
{
    // The const_cast is needed because movieFileVideoConnection may create the writer. Any mode
    // other than Off counts as enabled.
    auto connection = const_cast<VideoCaptureSessionManager*>(this)->movieFileVideoConnection();
    return connection && connection->preferredVideoStabilizationMode() != CaptureVideoStabilizationMode::Off;
}

void VideoCaptureSessionManager::setStabilisationOn(bool on)
{
    auto connection = movieFileVideoConnection();
    if (!connection)
        return;
    // Turning on requests Standard only when the active format supports it; otherwise the
    // connection's mode stays as it was.
    if (!on)
        connection->setPreferredVideoStabilizationMode(CaptureVideoStabilizationMode::Off);
    else if (isStabilisationSupported())
        connection->setPreferredVideoStabilizationMode(CaptureVideoStabilizationMode::Standard);
}

void VideoCaptureSessionManager::setCameraOrientation(CameraOrientation orientation)
{
    // The orientation is stored on the main queue, so cameraOrientation returns the old value
    // until this block runs. Only Right and Left turn the preview; other values are only stored.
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
    // Like focus, this waits behind any camera change already queued, and its result is discarded.
    m_sessionQueue->async(bindWeak(m_deviceControl,
        [point](CaptureDeviceControl& control) { static_cast<void>(control.lockExposureAtDevicePoint(point)); }));
}

// Audio levels.

std::vector<ValueDictionary> VideoCaptureSessionManager::currentAudioLevels()
{
    std::vector<ValueDictionary> levels;
    auto connection = movieFileAudioConnection();
    // Without an audio connection (outputs not yet in a session) the list is empty.
    if (!connection)
        return levels;
    // Channels are numbered from 1 in the connection's order, so two channels give entries 1 and
    // 2.
    std::int64_t channel = 1;
    for (const auto& level : connection->audioChannels()) {
        levels.push_back({ { QVMAudioChannelKey, Value(channel++) },
            { QVMAudioLevelAverageKey, Value(static_cast<double>(level->averagePowerLevel())) },
            { QVMAudioLevelPeakKey, Value(static_cast<double>(level->peakHoldLevel())) } });
    }
    return levels;
}
