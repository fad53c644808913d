/*
 * Runs the application's launch, background, foreground and termination steps, and raises app-wide
 * alerts. At launch it points the preferences store at its file and opens the breadcrumb log. It
 * routes the capture engine, feedback and database alert hooks to showAlertWithTitile, migrates
 * the database, reports damaged or refused stores, starts clip recovery, and then hands any launch
 * shortcut to the recorder screen. Every alert ends in showAlertWithTitile, which hops to the main
 * queue and gives each distinct alert its own window; m_alertWindows and m_alertTexts hold that
 * stack together. Termination finishes a running take, drains the session and settings queues,
 * then flushes usage reports.
 */
#include "app/recorder/AppDelegate.h"

#include "app/core/capture/UnprocessedClipRecovery.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/SettingsManager.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "app/recorder/LivePictureView.h"
#include "app/services/FeedbackManager.h"
#include "app/services/UsageReportSetup.h"
#include "app/toolkit/AlertConfirmView.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/LoadingIndicator.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/system/BundleInfo.h"
#include "platform/system/UsageReportClient.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <filesystem>

// The constructor is private, so this wraps a plain new instead of using make_shared.
std::shared_ptr<AppDelegate> AppDelegate::create()
{
    return std::shared_ptr<AppDelegate>(new AppDelegate());
}

std::shared_ptr<AppDelegate> AppDelegate::shared()
{
    // Null when the application has no delegate or its delegate is another type; every handler
    // installed at launch checks for that and then drops the alert.
    return std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate());
}

std::shared_ptr<ViewController> AppDelegate::overlayPresenter() const
{
    return m_rootViewController;
}

std::shared_ptr<Window> AppDelegate::alertWindow() const
{
    // The last window pushed is the newest alert, which showAlertWithTitile sets one level above
    // the windows visible at the time.
    return m_alertWindows.empty() ? nullptr : m_alertWindows.back();
}

bool AppDelegate::applicationDidFinishLaunching(Application& application, const Value& launchOptions)
{
    application.setIdleTimerDisabled(true);

    // A store that cannot keep what it is given says so once, whenever that is found.
    Preferences::setUnwritableHandler([](const std::filesystem::path&, const Error& error) {
        // Called whenever a write of the store fails, possibly long after launch; with no
        // AppDelegate installed the failure is not shown.
        if (auto delegate = AppDelegate::shared())
            delegate->showAlertWithTitile(Strings::localized("Preferences cannot be saved"),
                format(Strings::localized("The preferences could not be written (%@). The app goes on, but changes "
                                          "to memory slots, sequences and function modes will not be kept."),
                    error.localizedDescription));
    });
    auto preferences = AppHome::preferencesDirectory();
    if (preferences.isError())
        StandardErrorLog::write(preferences.error().localizedDescription);
    // When the preferences folder cannot be made, the error is only logged and the folder's plain
    // path is used, so a store path is always set; whether it can be written is found by
    // checkWritable.
    std::filesystem::path folder
        = preferences.isError() ? AppHome::pathOf(AppHome::Folder::Preferences) : preferences.value();
    // The file is named after the bundle identifier, e.g. identifier x.y gives <folder>/x.y.plist.
    Preferences::setStandardPath(folder / (BundleInfo::identifier() + ".plist"));
    // Found now, before the user sets anything that would then be lost at the end.
    static_cast<void>(Preferences::standard()->checkWritable());
    auto logs = AppHome::logsDirectory();
    // Breadcrumbs::start is only tried when the logs folder exists; either failure writes one line
    // to standard error and launch goes on.
    if (logs.isError() || Breadcrumbs::start(logs.value()).isError())
        StandardErrorLog::write("skelliper: the breadcrumb log cannot be opened; lines stay in memory");

    UsageReportSetup::setup();
    AppearanceHelper::loadAppearance();
    // The toolkit's views that stand in for nib files.
    AlertConfirmView::registerNibs();
    LoadingIndicator::registerNib();
    // Alerts raised by the capture engine come here, from any of its queues.
    VideoCaptureSessionManager::setAlertHandler([](const std::string& title, const std::string& message) {
        if (auto delegate = AppDelegate::shared())
            delegate->showAlertWithTitile(title, message);
    });
    FeedbackManager::setAlertHandler([](const std::string& title, const std::string& message) {
        if (auto delegate = AppDelegate::shared())
            delegate->showAlertWithTitile(title, message);
    });
    // Damage a statement finds later is put right and told the same way.
    RealmDatabase::setDamagedFileHandler([](const std::string& aside) {
        if (auto delegate = AppDelegate::shared())
            delegate->showDamagedSettingsDatabase(aside);
    });
    (void)applyRealmMigration();
    // Runs after the migration, so it sees what opening the database moved aside, refused or left
    // read-only.
    reportDamagedFilesMovedAside();
    recoverUnfinishedClips();

    // A launch shortcut goes in with fromLaunch true, so handleShortcutItem returns false and so
    // does this method; without one the launch returns true.
    if (auto item = shortcutItemFromLaunchOptions(launchOptions))
        return handleShortcutItem(*item, true);
    return true;
}

void AppDelegate::reportDamagedFilesMovedAside()
{
    // Each check below is independent, so one launch can queue several alerts; identical texts are
    // not stacked by showAlertWithTitile.
    if (auto aside = Preferences::standard()->movedAsideFile())
        showAlertWithTitile(Strings::localized("Damaged preferences"),
            format(Strings::localized("The preferences file could not be read. It was moved to %@ and the app goes "
                                      "on with default preferences."),
                *aside));
    if (auto aside = RealmDatabase::movedAsideFile())
        showDamagedSettingsDatabase(*aside);
    if (auto refused = RealmDatabase::unavailableError()) {
        // Prefers the database library's own message from userInfo, and falls back to the error's
        // localized description.
        auto reason = refused->userInfo["sqliteMessage"].toString(refused->localizedDescription);
        switch (RealmDatabase::unavailabilityReason()) {
        case RealmDatabase::Unavailability::NewerVersion:
            showAlertWithTitile(Strings::localized("Settings from a newer version"),
                Strings::localized(
                    "The settings database was made by a newer version of the app. It was left as it "
                    "is, and the app goes on with default settings and presets; changes are not saved."));
            break;
        case RealmDatabase::Unavailability::DamagedInPlace:
            showAlertWithTitile(Strings::localized("Damaged settings database"),
                format(Strings::localized("The settings database could not be opened (%@) and could not be moved "
                                          "aside (%@). It was left as it is, and the app goes on with default "
                                          "settings and presets; changes are not saved."),
                    reason, refused->userInfo["asideError"].toString()));
            break;
        // Any other reason gets the generic text with the same reason string.
        default:
            showAlertWithTitile(Strings::localized("Settings database not available"),
                format(Strings::localized("The settings database could not be used (%@). It was left as it is, and "
                                          "the app goes on with default settings and presets until the next launch; "
                                          "changes are not saved."),
                    reason));
        }
    }
    // Checked apart from the refusal above, so a read-only database adds its own alert.
    if (RealmDatabase::isReadOnly())
        showAlertWithTitile(Strings::localized("Read-only settings database"),
            Strings::localized("The settings database can only be read. Presets are shown, but changes to settings "
                               "and presets are not saved."));
}

void AppDelegate::showDamagedSettingsDatabase(const std::string& aside)
{
    // Shared by the launch report and the damaged-file hook installed at launch, so both paths
    // give the same text.
    showAlertWithTitile(Strings::localized("Damaged settings database"),
        format(Strings::localized("The settings database could not be opened. It was moved to %@ and the app "
                                  "goes on with default settings and presets."),
            aside));
}

void AppDelegate::recoverUnfinishedClips()
{
    // Listed now, before the recorder can start a take of this run.
    auto manager = VideoCaptureSessionManager::sharedManager();
    auto clips = manager->recordedClipsDircetory();
    // With no clips folder there is nothing to recover and no alert.
    if (!clips)
        return;
    // Recovery runs in the background; each file it finds goes to the manager's changeFileAtURL
    // with the mov extension, and its alerts go through the manager's own alert path, not this
    // delegate's.
    UnprocessedClipRecovery::recoverInBackground(
        *clips, [manager](const std::string& path) { return manager->changeFileAtURL(path, "mov", true); },
        [manager](
            const std::string& title, const std::string& message) { manager->showAlertWithTitile(title, message); });
}

void AppDelegate::applicationDidEnterBackground(Application&)
{
    VideoCaptureSessionManager::sharedManager()->stopSession();
}

void AppDelegate::applicationWillEnterForeground(Application&)
{
    VideoCaptureSessionManager::sharedManager()->startSession();
}

void AppDelegate::applicationWillTerminate(Application&)
{
    // Runs first, while the session still runs, so the writer can finish the clip before the
    // camera stops.
    finishRecordingBeforeExit();
    // The camera and the picture queue stop before the process tears down its
    // shared objects, so no frame arrives at a queue that is already gone.
    auto manager = VideoCaptureSessionManager::sharedManager();
    manager->stopSession();
    // An empty synchronous block returns only after every task already queued on the session queue
    // has run.
    manager->sessionQueue()->sync([] {});
    // Saves handed over until now (the session's last among them) reach the
    // database before it is closed at the very end.
    if (auto settings = SettingsManager::sharedManager())
        settings->settingsSavingQueue()->sync([] {});
    // The preview is stopped only when the recorder's view exists.
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->previewView()->stop();
    // Flushed last, after capture and settings work is done.
    UsageReportClient::shared().flush();
    // The preferences are written by the application once every observer of
    // the termination has archived its state.
}

void AppDelegate::finishRecordingBeforeExit()
{
    // Quitting in the middle of a clip must leave a finished, renamed movie:
    // stop it and keep the main loop turning (the writer reports there) until
    // the engine has let go of every file, within a bounded time.
    auto manager = VideoCaptureSessionManager::sharedManager();
    // Busy while a take records or while any file still has a background task.
    auto busy = [&] { return manager->recording() || !manager->filesWithBackgroundTasks().empty(); };
    if (!busy())
        return;
    manager->stopRecording();
    // With terminationGraceSeconds at 15, the loop turns the main run loop in 0.02 s slices, about
    // 750 of them at most, before giving up.
    auto deadline = Clock::current().now() + Clock::fromSeconds(terminationGraceSeconds);
    while (busy() && Clock::current().now() < deadline)
        RunLoop::main().runOnce(Clock::fromSeconds(0.02));
    // Past the deadline termination goes on regardless; only a breadcrumb records it.
    if (busy())
        BREADCRUMB("terminating with a clip not yet finished");
}

void AppDelegate::performActionForShortcutItem(
    const ShortcutItem& item, const std::function<void(bool)>& completionHandler)
{
    // Choosing a shortcut opens the camera: a minimised or covered window
    // comes forward, and its return to the foreground restarts the session
    // that the take waits for.
    Application::shared().bringToFront();
    // Not from launch, so this reports true whenever it runs.
    bool handled = handleShortcutItem(item, false);
    if (completionHandler)
        completionHandler(handled);
}

bool AppDelegate::handleShortcutItem(const ShortcutItem& item, bool fromLaunch)
{
    // Without a recorder screen the item is dropped, but the return value is the same.
    if (auto controller = m_rootViewController)
        controller->setShortcutItem(item);
    return !fromLaunch;
}

ErrorOr<std::string> AppDelegate::applicationSupportDirectory()
{
    auto folder = AppHome::applicationSupportDirectory();
    // The error is logged here and also passed back to the caller.
    if (folder.isError())
        StandardErrorLog::write(folder.error().localizedDescription);
    return folder;
}

ErrorOr<void> AppDelegate::applyRealmMigration()
{
    // A plain file where the folder must be is reported, and no database is opened in its place.
    auto folder = applicationSupportDirectory();
    if (folder.isError()) {
        // The folder error is shown to the user and returned, and
        // RealmDatabase::applyRealmMigration is not called.
        showAlertWithTitile(Strings::localized("Failed configuration"), folder.error().localizedDescription);
        return folder.error();
    }
    return RealmDatabase::applyRealmMigration();
}

void AppDelegate::showAlertWithTitile(std::optional<std::string> title, std::optional<std::string> message)
{
    auto weak = weakFrom(this);
    // Callable from any thread: all window and bookkeeping work runs in a block on the main queue,
    // bound weakly so nothing happens once the delegate is gone.
    DispatchQueue::main()->async(
        bindWeak(weak, [weak, title = std::move(title), message = std::move(message)](AppDelegate& self) {
            // The same alert still on screen is not stacked again (a refused take pressed twice).
            std::string text = title.value_or("") + "\n" + message.value_or("");
            for (const auto& shown : self.m_alertWindows)
                if (self.m_alertTexts[shown.get()] == text)
                    return;
            auto alertWindow = Window::create(Screen::main().bounds());
            self.m_alertWindows.push_back(alertWindow);
            self.m_alertTexts[alertWindow.get()] = std::move(text);
            auto root = ViewController::create();
            alertWindow->setRootViewController(root);
            if (self.m_window)
                alertWindow->setTintColor(self.m_window->tintColor());
            auto windows = Window::visibleWindows();
            // One level above the last window in the visible list, or the alert level when none is
            // visible, so a later alert sits over earlier ones.
            alertWindow->setWindowLevel(windows.empty() ? WindowLevelAlert : windows.back()->windowLevel() + 1);
            alertWindow->makeKeyAndVisible();

            auto alert = AlertController::create(title, message);
            // Held weakly so the OK action's capture does not keep its own window alive.
            std::weak_ptr<Window> weakWindow = alertWindow;
            // Each OK takes away its own window only, whichever alert came later.
            alert->addAction({ Strings::localized("OK"), AlertController::ActionStyle::Cancel, [weak, weakWindow] {
                                  auto self = weak.lock();
                                  auto window = weakWindow.lock();
                                  if (!self || !window)
                                      return;
                                  window->setHidden(true);
                                  // Removing from both containers keeps the window list and the
                                  // text map in step for the duplicate check.
                                  std::erase(self->m_alertWindows, window);
                                  self->m_alertTexts.erase(window.get());
                                  // Key status goes to the newest remaining alert, or back to the
                                  // main window when none is left.
                                  if (auto top = self->alertWindow())
                                      top->makeKey();
                                  else if (self->m_window)
                                      self->m_window->makeKey();
                              } });
            root->presentViewController(alert, true);
        }));
}

Value AppDelegate::launchOptionsWithShortcutItem(const ShortcutItem& item)
{
    // Builds the same keys that shortcutItemFromLaunchOptions reads back, so the two round-trip.
    return ValueDictionary { { ApplicationLaunchOptionsShortcutItemKey,
        ValueDictionary { { "type", Value(item.type) }, { "localizedTitle", Value(item.localizedTitle) },
            { "userInfo", item.userInfo } } } };
}

std::optional<ShortcutItem> AppDelegate::shortcutItemFromLaunchOptions(const Value& options)
{
    const Value& entry = options[ApplicationLaunchOptionsShortcutItemKey];
    // Anything that is not a dictionary under the key means no shortcut.
    if (!entry.isDictionary())
        return std::nullopt;
    ShortcutItem item;
    item.type = entry["type"].toString();
    item.localizedTitle = entry["localizedTitle"].toString();
    item.userInfo = entry["userInfo"];
    return item;
}

ShortcutItem AppDelegate::presetShortcutItem(const std::string& identifier)
{
    // Only type and userInfo are set; localizedTitle stays empty.
    ShortcutItem item;
    item.type = QVMShortcutTypePreset;
    item.userInfo = ValueDictionary { { QVMShortcutInfoPresetIdentifierKey, Value(identifier) } };
    return item;
}
