/*
 * Tests how the recorder screen presents overlays from its settings, clip-library and info
 * buttons. Taps and force presses peek or pop a held overlay, only one overlay is held at a time,
 * any dismissal deselects the buttons and rereads the disk level, and shortcuts close a held
 * overlay or start a take. The RecorderOverlays fixture stops the shared capture session so
 * virtual time runs fast, waits for the splash to leave, and resets the storyboard afterwards.
 * Overlays exist only after registerOverlays maps storyboard names to test overlays that append to
 * the fixture's log. tap and press drive the window through TouchInjector and advance virtual time
 * past the gesture.
 */
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/recorder/AppDelegate.h"
#include "app/recorder/HardDriveSpaceIndicatorView.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/OffscreenBackend.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TouchInjector.h"
#include "tests/app/overlay/TestOverlays.h"
#include "tests/app/recorder/RecorderFixture.h"

namespace {

struct RecorderOverlays : RecorderFixture {
    // Shared by every peeking overlay that registerOverlays creates; each appends the calls it
    // receives, such as "willClose". It stays empty when nothing is registered.
    std::vector<std::string> log;

    // Only the recording test needs a picture: without one the virtual seconds pass quickly.
    RecorderOverlays()
    {
        auto manager = VideoCaptureSessionManager::sharedManager();
        // Waits up to 5 seconds for the start attempt to settle, either as a running session or as
        // a presented alert, before the session is stopped.
        env.runUntil([&] { return manager->isSessionRunning() || screen->presentedViewController(); }, 5);
        manager->stopSession();
        // No limit is given, so the runner's default applies; the session must be fully stopped
        // before any test starts its own.
        env.runUntil([&] { return !manager->isSessionRunning(); });
        // Every test has fresh devices: the camera starts, however many recorders ran before.
        EXPECT_FALSE(std::dynamic_pointer_cast<AlertController>(screen->presentedViewController()))
            << "the camera failed to start";
        // The splash takes the touches while it shows.
        EXPECT_TRUE(env.runUntil([&] { return !screen->splashController(); }, 10));
    }
    // Clears the registrations made by registerOverlays, so each fixture starts with nothing
    // registered, as the first test expects.
    ~RecorderOverlays() override { Storyboard::reset(); }

    void registerOverlays()
    {
        // Returns one factory per storyboard name. The inner lambda keeps name as a pointer, so it
        // relies on the string literals passed below, and builds a fresh overlay on each call with
        // the fixture's log attached.
        auto peeking = [this](const char* name) {
            return [this, name] {
                auto overlay = TestPeekingOverlay::create(name);
                overlay->log = &log;
                // Upcast because the storyboard's factories return the base controller type.
                return std::static_pointer_cast<ViewController>(overlay);
            };
        };
        Storyboard::registerController(
            "settings", "SettingsSplitViewControllerSliding", peeking("SettingsSplitViewController"));
        Storyboard::registerController(
            "filmLibrary", "RecordedClipsSplitViewController", peeking("RecordedClipsSplitViewController"));
        Storyboard::registerController("info", "InfoViewController", [] { return TestHelpOverlay::create(); });
    }
    // Raw pointer to the overlay the screen holds, null when none; the screen keeps ownership.
    PeekingOverlayViewController* held() const { return screen->peekingOverlayViewController().get(); }
    Point centre(View* view)
    {
        // Lays out first so frames are current; otherwise the point could come from a frame that a
        // pending layout would move.
        window->layoutIfNeeded();
        return view->convertPointToWindow(view->bounds().center());
    }
    // TouchInjector returns the gesture's duration, and the extra 0.05 seconds lets the touch-up
    // handling run.
    void tap(View* view) { env.advance(TouchInjector(window).tap(centre(view)) + 0.05); }
    // Force ratios of a maximum of 1, a twentieth of a second each.
    void press(View* view, std::vector<double> ratios)
    {
        // Each ratio is one force sample against a maximum of 1. For example, {0.3, 0.5, 0.9}
        // spans 0.15 seconds, and 0.05 more lets it settle.
        env.advance(TouchInjector(window).pressWithForce(centre(view), ratios, 1) + 0.05);
    }
    bool anySelected() const
    {
        return screen->settingsButton()->isSelected() || screen->recordedClipsButton()->isSelected();
    }
    std::vector<std::string> threeDTouches()
    {
        std::vector<std::string> found;
        // Each logged three_d_touch becomes "controller event_type", e.g.
        // "SettingsSplitViewController peek"; a missing key gives an empty string.
        for (auto& payload : events("three_d_touch"))
            found.push_back(payload.value("v2.controller", "") + " " + payload.value("v2.event_type", ""));
        return found;
    }
    // Closes the held overlay and lets its dismissal finish.
    void closeHeld()
    {
        held()->close();
        // 1.5 seconds covers the dismissal. The ASSERT returns only from this helper, so the
        // calling test continues after a failure.
        env.advance(1.5);
        ASSERT_FALSE(held());
    }
};

} // namespace

// With nothing registered, neither taps, a press, nor the info button may present anything, select
// a button or log a 3D touch.
TEST_F(RecorderOverlays, WithNothingRegisteredTheButtonsDoNothingAndStopNothing)
{
    tap(screen->settingsButton());
    tap(screen->recordedClipsButton());
    press(screen->settingsButton(), { 0.3, 0.6, 0.9 });
    // The info button sits on the control panel, which is shown first without animation.
    screen->showControlPanel(true, false);
    tap(screen->infoButton());
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(held());
    EXPECT_FALSE(anySelected());
    EXPECT_TRUE(threeDTouches().empty());
}

TEST_F(RecorderOverlays, APressPeeksThenPopsAtTheCommitForceWithItsEvents)
{
    registerOverlays();
    // Force rises past the commit level: 0.3 and 0.5 give the peek and 0.9 the pop. The overlay
    // ends at displayState 3 with both events logged in that order.
    press(screen->settingsButton(), { 0.3, 0.5, 0.9 });
    env.advance(1.5);
    ASSERT_TRUE(held());
    EXPECT_EQ(held()->displayState(), 3u);
    EXPECT_TRUE(screen->settingsButton()->isSelected());
    EXPECT_EQ(threeDTouches(),
        (std::vector<std::string> { "SettingsSplitViewController peek", "SettingsSplitViewController pop" }));
    closeHeld();

    // Lifted before the commit force: the peek closes.
    press(screen->recordedClipsButton(), { 0.3, 0.4 });
    // The overlay is still held right after the lift, and 0.5 seconds later it is gone. Only the
    // peek is logged, because 0.4 never reached the commit force.
    EXPECT_TRUE(held());
    env.advance(0.5);
    EXPECT_FALSE(held());
    EXPECT_FALSE(anySelected());
    EXPECT_EQ(threeDTouches().back(), "RecordedClipsSplitViewController peek");
}

TEST_F(RecorderOverlays, WhileAnOverlayIsHeldNoOtherIsPresented)
{
    registerOverlays();
    tap(screen->settingsButton());
    auto* first = held();
    ASSERT_TRUE(first);
    // The handlers are called directly, so they run although the held overlay covers the buttons;
    // each must be ignored while first is held.
    screen->recordedClipsButtonTapped(*screen->recordedClipsButton());
    screen->touch3DButtonTouchBeganWithForce(*screen->recordedClipsButton(), 0.5);
    screen->infoButtonTapped();
    env.advance(0.5);
    EXPECT_EQ(held(), first);
    EXPECT_EQ(screen->presentedViewController().get(), first);
    EXPECT_FALSE(screen->recordedClipsButton()->isSelected());

    // Still held during its dismissal.
    first->close();
    env.advance(0.1);
    // Called 0.1 seconds into the dismissal, it must neither replace first nor present settings
    // again.
    screen->settingsButtonTapped(*screen->settingsButton());
    EXPECT_EQ(held(), first);
    env.advance(1);
    EXPECT_FALSE(held());
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(RecorderOverlays, OnlyTheHeldOverlayIsHeard)
{
    registerOverlays();
    tap(screen->settingsButton());
    // This peeking overlay was never presented by the screen, so its close and full-screen
    // requests must leave the held settings overlay untouched.
    auto stranger = TestPeekingOverlay::create();
    screen->peekingOverlayViewControllerWantsToClose(*stranger);
    screen->peekingOverlayViewControllerWantsToGoFullScreen(*stranger);
    env.advance(0.5);
    ASSERT_TRUE(held());
    EXPECT_TRUE(screen->presentedViewController());
    EXPECT_TRUE(screen->settingsButton()->isSelected());
}

TEST_F(RecorderOverlays, ClosingFromFullScreenZeroesTheCounterAndAnyDismissalDeselectsAndReadsTheDisk)
{
    registerOverlays();
    // counter is the label text after closing. A preview keeps 75 seconds as 00:01:15, while
    // closing from full screen zeroes it, in a different format when timelapse is on.
    struct Case {
        const char* name;
        bool library, timelapse;
        const char* counter;
    } cases[] = {
        { "preview", false, false, "00:01:15" },
        { "full screen", true, false, "00:00:00" },
        { "full screen, timelapse", true, true, "00:00.00" },
    };
    auto settings = SettingsManager::sharedManager()->currentSettings();
    for (auto& c : cases) {
        settings->setTimelapse(c.timelapse);
        screen->setRecordCounterWithTotalSeconds(75);
        // After 1.5 seconds the library button leads to full screen and the settings button to a
        // preview; the static_cast gives both branches one type.
        tap(c.library ? static_cast<View*>(screen->recordedClipsButton()) : screen->settingsButton());
        env.advance(1.5);
        ASSERT_TRUE(held()) << c.name;
        // Counted before closing, so the later check shows that the dismissal itself caused a
        // disk-level update.
        int readings = screen->hardDriveLevel()->levelUpdateCount();
        closeHeld();
        EXPECT_EQ(screen->recordCounterLabel()->effectiveText().text, c.counter) << c.name;
        EXPECT_FALSE(anySelected()) << c.name;
        EXPECT_GT(screen->hardDriveLevel()->levelUpdateCount(), readings) << c.name;
    }
    // Restores the shared settings, which outlive the fixture.
    settings->setTimelapse(false);
}

TEST_F(RecorderOverlays, ATouchTakenAwayWhilePeekingLeavesAPreviewThatATapCloses)
{
    registerOverlays();
    // Taken away while the overlay is still being presented.
    screen->touch3DButtonTouchBeganWithForce(*screen->settingsButton(), 0.5);
    ASSERT_TRUE(held() && held()->isBeingPresented());
    screen->touch3DButtonTouchCancelled(*screen->settingsButton());
    // Cancelling does not close it but leaves displayState 2, the state a settings tap settles in.
    EXPECT_EQ(held()->displayState(), 2u);
    closeHeld();

    // Taken away once the peek is up.
    screen->touch3DButtonTouchBeganWithForce(*screen->settingsButton(), 0.5);
    env.advance(0.5);
    ASSERT_EQ(held()->displayState(), 1u);
    screen->touch3DButtonTouchCancelled(*screen->settingsButton());
    EXPECT_EQ(held()->displayState(), 2u);
    // A window tap at (300, 300) closes the preview that the cancelled touch left behind.
    env.advance(TouchInjector(window).tap({ 300, 300 }) + 0.5);
    EXPECT_FALSE(held());
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(RecorderOverlays, AShortcutClosesAHeldOverlayThroughItsClose)
{
    registerOverlays();
    // Without a session the shortcut's recording cannot start; only the closing is looked at.
    tap(screen->settingsButton());
    env.advance(0.5);
    ASSERT_TRUE(held());
    // Setting the item alone does not act here; handleShortcut runs it, and the held overlay logs
    // willClose through its own close before the 1.5-second dismissal.
    screen->setShortcutItem(AppDelegate::presetShortcutItem("QVMSettingsDefaultSettingsRealmIdentifier"));
    screen->handleShortcut();
    EXPECT_EQ(log, std::vector<std::string> { "willClose" });
    env.advance(1.5);
    EXPECT_FALSE(held());
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(RecorderOverlays, AShortcutToAPresetThatIsGoneStartsNoTakeAndSaysSo)
{
    registerOverlays();
    std::vector<std::string> alerts;
    VideoCaptureSessionManager::setAlertHandler(
        [&](const std::string& title, const std::string& message) { alerts.push_back(title + " | " + message); });
    auto manager = screen->sessionManager();
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }));
    tap(screen->settingsButton());
    env.advance(0.5);
    ASSERT_TRUE(held());

    // With a running session the shortcut acts once it is set. An unknown preset raises one alert,
    // starts no recording, is cleared, and leaves the held overlay's log empty.
    screen->setShortcutItem(AppDelegate::presetShortcutItem("NoSuchPreset"));
    env.advance(2);
    EXPECT_FALSE(manager->recording());
    EXPECT_FALSE(screen->shortcutItem()) << "handled once, not kept for the next start";
    ASSERT_EQ(alerts.size(), 1u);
    // rfind at position 0 checks that the alert text starts with that title and separator.
    EXPECT_EQ(alerts[0].rfind("Preset not found | ", 0), 0u) << alerts[0];
    EXPECT_TRUE(log.empty()) << "the overlay the user is in stays open";
    // Reset because the handler is static and captures this test's local vector.
    VideoCaptureSessionManager::setAlertHandler(nullptr);
}

TEST_F(RecorderOverlays, AShortcutHandedToAMinimisedAppBringsItForwardAndTheTakeStarts)
{
    // Resets the shared application and attaches an 800 by 450 offscreen backend so the app can be
    // minimised; it is reset again at the end for later tests.
    auto& app = Application::shared();
    app.resetForTesting();
    auto backend = OffscreenBackend::create({ { 800, 450 }, 1 });
    app.launch();
    app.becomeActive();
    auto delegate = AppDelegate::create();
    delegate->setWindow(window);
    delegate->setRootViewController(screen);
    app.setDelegate(delegate);
    auto manager = screen->sessionManager();
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }));

    backend->minimise();
    // Minimising stops the session. The shortcut must then make the app Active and start recording
    // within 10 seconds.
    ASSERT_TRUE(env.runUntil([&] { return !manager->isSessionRunning(); }));
    delegate->performActionForShortcutItem(
        AppDelegate::presetShortcutItem("QVMSettingsDefaultSettingsRealmIdentifier"), nullptr);
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    EXPECT_TRUE(env.runUntil([&] { return manager->recording(); }, 10));
    // Stops the take so that no recording runs on into the next test.
    manager->stopRecording();
    env.runUntil([&] { return !manager->recording(); }, 10);
    app.resetForTesting();
}

TEST_F(RecorderOverlays, TheHelpOverlayFadesInAndIsDismissedWithoutAnimation)
{
    registerOverlays();
    screen->showControlPanel(true, false);
    tap(screen->infoButton());
    auto help = std::dynamic_pointer_cast<TestHelpOverlay>(screen->presentedViewController());
    ASSERT_TRUE(help);
    // Read from the presentation layer right after the tap, mid-fade, so opacity is below 1; one
    // second later the model alpha is 1.
    EXPECT_LT(help->view()->layer().presentationState().opacity, 1) << "fading in";
    env.advance(1);
    EXPECT_EQ(help->view()->alpha(), 1);
    EXPECT_EQ(help->log, std::vector<std::string> { "didOpen" });
    help->close();
    // 0.75 seconds suffices for the dismissal to finish and for the view to leave its superview.
    env.advance(0.5 + 0.2 + 0.05);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(help->view()->superview());
}

TEST_F(RecorderOverlays, ASettingsTapSlidesThePreviewInAndTheRecordingGoesOnWhileTheLibraryStopsIt)
{
    registerOverlays();
    auto manager = screen->sessionManager();
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }));
    manager->startRecording();
    // Waits until the manager records and the record button also shows it, so the checks start
    // from a visible recording.
    ASSERT_TRUE(env.runUntil([&] { return manager->recording() && screen->recordButton()->isSelected(); }));

    tap(screen->settingsButton());
    ASSERT_TRUE(held());
    EXPECT_EQ(held()->className(), "SettingsSplitViewController");
    EXPECT_EQ(screen->presentedViewController().get(), held());
    env.advance(0.5);
    // A settings tap settles at displayState 2 after 0.5 seconds, and recording continues through
    // the overlay and its closing.
    EXPECT_EQ(held()->displayState(), 2u);
    EXPECT_TRUE(screen->settingsButton()->isSelected());
    EXPECT_TRUE(manager->recording());
    closeHeld();
    EXPECT_TRUE(manager->recording());

    tap(screen->recordedClipsButton());
    env.advance(1.5);
    ASSERT_TRUE(held());
    EXPECT_EQ(held()->displayState(), 3u);
    EXPECT_TRUE(screen->recordedClipsButton()->isSelected());
    // Waits in real time, up to 60 seconds, for the library to stop the recording; runUntilIdle
    // then drains pending work before teardown.
    EXPECT_TRUE(env.waitUntilReal([&] { return !manager->recording(); }, 60));
    env.runUntilIdle();
}
