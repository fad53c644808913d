#pragma once
// AppDelegate: the application shell.  At launch it keeps the screen awake,
// opens the preferences store and the breadcrumb log, sets up usage reports,
// installs the shared look and configures the database; it stops the capture
// session in the background and restarts it in the foreground; it finishes
// a recording when the application terminates; it hands launcher shortcuts
// to the recorder screen; and it raises app-wide alerts, each in a window of
// its own above all others.
//
// Threading: main thread, except showAlertWithTitile, which any thread may call.

#include "app/overlay/OverlayHost.h"
#include "platform/foundation/Error.h"
#include "platform/system/ShortcutItem.h"
#include "platform/ui/Application.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CameraRecorderViewController;
class Window;

inline constexpr const char* ApplicationLaunchOptionsShortcutItemKey = "UIApplicationLaunchOptionsShortcutItemKey";

class AppDelegate : public ApplicationDelegate, public OverlayHost, public std::enable_shared_from_this<AppDelegate> {
public:
    static std::shared_ptr<AppDelegate> create();
    // The application's delegate, when it is an AppDelegate.
    static std::shared_ptr<AppDelegate> shared();

    std::shared_ptr<Window> window() const override { return m_window; }
    void setWindow(std::shared_ptr<Window> window) { m_window = std::move(window); }
    // The recorder screen: made before the launch so that a launch shortcut
    // reaches it, and put in the window after the launch has configured the
    // database and the look, which its loading relies on.
    std::shared_ptr<CameraRecorderViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<CameraRecorderViewController> c) { m_rootViewController = std::move(c); }
    // OverlayHost: overlays are presented over the recorder screen.
    std::shared_ptr<ViewController> overlayPresenter() const override;
    // The topmost alert window; null when no alert is on screen.
    std::shared_ptr<Window> alertWindow() const;
    const std::vector<std::shared_ptr<Window>>& alertWindows() const { return m_alertWindows; }

    bool applicationDidFinishLaunching(Application& application, const Value& launchOptions) override;
    void applicationDidEnterBackground(Application& application) override;
    void applicationWillEnterForeground(Application& application) override;
    void applicationWillTerminate(Application& application) override;
    void performActionForShortcutItem(const ShortcutItem& item, const std::function<void(bool)>& completionHandler);

    bool handleShortcutItem(const ShortcutItem& item, bool fromLaunch);
    // The Application Support folder, made when missing; an Error when it
    // cannot be (a plain file standing in its place, no permission).
    ErrorOr<std::string> applicationSupportDirectory();
    void showAlertWithTitile(std::optional<std::string> title, std::optional<std::string> message) override;
    ErrorOr<void> applyRealmMigration();

    // Launch options carrying a shortcut, as the launcher passes them.
    static Value launchOptionsWithShortcutItem(const ShortcutItem& item);
    static std::optional<ShortcutItem> shortcutItemFromLaunchOptions(const Value& options);
    // A shortcut item for a preset identifier given on the command line.
    static ShortcutItem presetShortcutItem(const std::string& identifier);

    // How long termination waits for a recording to be finished and renamed.
    static constexpr double terminationGraceSeconds = 15;

private:
    AppDelegate() = default;
    void finishRecordingBeforeExit();
    // Takes that a crash or a kill left unfinished become clips.
    void recoverUnfinishedClips();
    // One alert per damaged file moved aside at launch, saying where it went,
    // and one when the settings database was left alone or is read-only.
    void reportDamagedFilesMovedAside();
    void showDamagedSettingsDatabase(const std::string& aside);
    std::shared_ptr<Window> m_window;
    std::shared_ptr<CameraRecorderViewController> m_rootViewController;
    std::vector<std::shared_ptr<Window>> m_alertWindows;
    std::map<const Window*, std::string> m_alertTexts; // title and message of each shown alert
};
