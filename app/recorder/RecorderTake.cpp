/*
 * Runs one take on the recorder screen and starts takes from launcher shortcuts. As recording
 * starts or stops, the record button and header follow it, and a one-second timer counts the
 * seconds in the header; timelapse takes get no timer and instead count the frames reported by the
 * writer's notifications. When a take ends, dropped frames raise an alert, the disk level is
 * refreshed, the clip is logged with its duration, codec and function modes, and the user's clip
 * count grows.
 */
#include "app/recorder/RecorderTake.h"

#include "app/core/capture/CaptureFormatCatalogue.h"
#include "app/core/capture/MovieWriterNotifications.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmUserSettings.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/overlay/PeekingOverlayViewController.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/HardDriveSpaceIndicatorView.h"
#include "app/recorder/RecorderHeader.h"
#include "app/services/AnalyticsLogger.h"
#include "app/services/UserStatsManager.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/store/Store.h"
#include "platform/ui/Button.h"

#include <cmath>

// The take lives in a shared_ptr because the counter timer binds to it weakly through
// weakFrom(this).
std::shared_ptr<RecorderTake> RecorderTake::create(
    std::weak_ptr<CameraRecorderViewController> screen, std::shared_ptr<Button> recordButton, RecorderHeader& header)
{
    return std::shared_ptr<RecorderTake>(new RecorderTake(std::move(screen), std::move(recordButton), header));
}

RecorderTake::RecorderTake(
    std::weak_ptr<CameraRecorderViewController> screen, std::shared_ptr<Button> recordButton, RecorderHeader& header)
    : m_screen(std::move(screen))
    , m_recordButton(std::move(recordButton))
    , m_header(header)
{
}

// Stops the repeating counter timer so it does not keep firing after the take is gone.
RecorderTake::~RecorderTake()
{
    if (m_recordCounterTimer)
        m_recordCounterTimer->invalidate();
}

// The end-of-take report must run before toggleRecordCounter, which sets m_recordedSeconds back to
// 0; the other way round, every clip would be logged with a duration of 0.
void RecorderTake::didChangeRecording(bool recording)
{
    assertMainThread();
    m_recordButton->setEnabled(true);
    m_recordButton->setSelected(recording);
    m_header.showDroppingFrames(false);
    auto screen = m_screen.lock();
    // With the screen gone, nothing is reported, but the counter is still toggled.
    if (!recording && screen) {
        // A take that lost pictures is not passed off as a whole one.
        auto counts = screen->sessionManager()->videoFrameCounts();
        if (counts.dropped > 0)
            VideoCaptureSessionManager::showAlertWithTitile(
                Strings::localized("Frames dropped"), droppedFramesMessage(counts));
        m_header.updateDiskLevel();
        auto parameters = SettingsManager::sharedManager()->analyticsDictionaryForCurrentSettings();
        // The codec the file got: Auto's may have moved with the load since.
        if (counts.codec)
            parameters["actual video codec"]
                = UserSettings::nameForCodec(CaptureFormatCatalogue::codecType(*counts.codec));
        parameters["recording duration"] = Value(static_cast<long long>(m_recordedSeconds));
        // Keys are matched to the first four function controllers by position: with three
        // controllers, only the exposure, focus and wb modes are logged, and any fifth controller
        // is ignored.
        static const char* modeKeys[] = { "exposure mode", "focus mode", "wb mode", "zoom mode" };
        auto& controllers = screen->functionControllers();
        for (std::size_t i = 0; i < controllers.size() && i < std::size(modeKeys); ++i)
            parameters[modeKeys[i]] = Value(controllers[i]->currentModeForAnalytics());
        AnalyticsLogger::logEventWithName("clip recorded", parameters);
        auto stats = UserStatsManager::sharedManager().userStats();
        // Counted once for each stop that has a live screen, including takes that dropped frames.
        stats->setRecordedClips(stats->recordedClips() + 1);
    }
    toggleRecordCounter(recording);
}

// Any running timer is cancelled first, so repeated starts never leave two timers ticking. Missing
// settings count as not timelapse, so the timer runs.
void RecorderTake::toggleRecordCounter(bool on)
{
    if (m_recordCounterTimer) {
        m_recordCounterTimer->invalidate();
        m_recordCounterTimer.reset();
    }
    if (on) {
        auto settings = SettingsManager::sharedManager()->currentSettings();
        if (!(settings && settings->timelapse()))
            m_recordCounterTimer = Timer::scheduled(
                1.0, true, bindWeak(weakFrom(this), [](RecorderTake& self, Timer&) { self.updateRecordCounter(); }));
        m_header.setRecordCounterWithTotalSeconds(0);
    }
    m_recordedSeconds = 0;
}

// Each one-second tick adds a second, so after 65 ticks the header shows 65 seconds; the
// dropped-frames mark is refreshed on every tick.
void RecorderTake::updateRecordCounter()
{
    m_recordedSeconds += 1;
    m_header.setRecordCounterWithTotalSeconds(m_recordedSeconds);
    if (auto screen = m_screen.lock())
        m_header.showDroppingFrames(screen->sessionManager()->videoFrameCounts().dropped != 0);
}

// The counts fill the two placeholders as dropped and as written plus dropped: 12 dropped and 1188
// written read "12 of 1200". An empty codec does not equal H.264, so that message suggests H.264.
std::string RecorderTake::droppedFramesMessage(const VideoFrameCounts& counts)
{
    // Only ways out that differ from the take: an H.264 take is already the lightest codec.
    const bool lightest = counts.codec == VideoCodec::H264;
    return format(lightest ? Strings::localized("%@ of %@ frames of this clip were lost: the computer could not encode "
                                                "them as fast as they came. A lighter format keeps every frame: a "
                                                "lower resolution or a lower frame rate.")
                           : Strings::localized("%@ of %@ frames of this clip were lost: the computer could not encode "
                                                "them as fast as they came. A lighter format keeps every frame: H.264, "
                                                "a lower resolution or a lower frame rate."),
        counts.dropped, counts.written + counts.dropped);
}

// Takes either a double or an integer; a non-finite or non-positive rate gives 0, and 23.976 gives
// 24.
long RecorderTake::timelapseFrameRate(const Value& rate)
{
    // Rates such as 29.97 count as 30 frames per second of output, not 29.
    double value = rate.isDouble() ? rate.toDouble() : double(rate.toInteger());
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return std::lround(value);
}

void RecorderTake::timelapseFrameWritten(const Value& info)
{
    long frames = long(info[QVMMovieFrameWrittenNotificationInfoCountKey].toInteger());
    long rate = timelapseFrameRate(info[QVMMovieFrameWrittenNotificationInfoFrameRateKey]);
    m_header.setRecordCounterWithTotalFrames(frames, rate);
}

// Shortcuts.

std::optional<std::string> RecorderTake::presetIdentifier(const ShortcutItem& item)
{
    // Returns no identifier when the value is missing, is not a string, or is empty.
    const Value& identifier = item.userInfo[QVMShortcutInfoPresetIdentifierKey];
    if (!identifier.isString() || identifier.toString().empty())
        return std::nullopt;
    return identifier.toString();
}

// A database that fails to open counts as the preset not existing, so the shortcut is refused.
bool RecorderTake::storedPresetExists(const std::string& identifier)
{
    auto store = RealmDatabase::defaultRealm();
    return !store.isError() && store.value()->objectForPrimaryKey<RealmUserSettings>(Value(identifier));
}

// The overlay is closed right away, while the preset is still being applied; the recording starts
// only in the apply completion.
void RecorderTake::runShortcut(const ShortcutItem& item)
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    auto identifier = presetIdentifier(item);
    if (!identifier) {
        BREADCRUMB("shortcut without a preset identifier ignored");
        return;
    }
    // A launcher action outlives the preset it names; applying nothing and
    // recording under whatever settings are current would be a take the user
    // did not ask for.
    if (!storedPresetExists(*identifier)) {
        BREADCRUMB("shortcut to a preset that no longer exists ignored: %@", *identifier);
        VideoCaptureSessionManager::showAlertWithTitile(Strings::localized("Preset not found"),
            Strings::localized("The preset this shortcut opens no longer exists. Nothing was recorded."));
        return;
    }
    AnalyticsLogger::logEventWithName("three_d touch",
        ValueDictionary { { "preset name", Value(*identifier) }, { "event type", Value("start from shortcut") } });
    std::weak_ptr<CameraRecorderViewController> weakScreen = screen;
    // Looked up only as a stored preset's key, whatever the text says.
    SettingsManager::sharedManager()->applyUserSettingsWithIdentifier(
        SettingsSelection::stored(*identifier), [weakScreen] {
            // The completion is sent to the main queue and holds the screen weakly; if the screen
            // is gone by then, nothing resets and nothing records.
            DispatchQueue::main()->async(bindWeak(weakScreen, [](CameraRecorderViewController& screen) {
                screen.resetAllFunctionsToAuto();
                screen.sessionManager()->startRecording();
            }));
        });
    // A peeking overlay closes as its close button would close it, so its
    // delegate request still comes once.
    if (auto& overlay = screen->peekingOverlayViewController())
        overlay->close();
    else if (screen->presentedViewController())
        screen->dismissViewController(false);
}
