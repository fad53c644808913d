/*
 * Tests the shared application object, which keeps its state between tests. Each test that uses it
 * calls resetForTesting both before and after. The lifecycle test checks that each step reaches
 * both a recording delegate and the notification centre, and that repeated steps are dropped.
 * Other tests cover rotation decided by the root controller, the two name-keyed factory
 * registries, and the offscreen backend, which feeds taps, minimise and restore into the same
 * lifecycle and writes the screen to a file.
 */
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/OffscreenBackend.h"
#include "platform/ui/OrientationService.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewBuilders.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/LoopStopping.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Records one word per lifecycle callback, so a test can compare the whole order in one check.
struct Delegate : ApplicationDelegate {
    std::vector<std::string> calls;
    // The comma expression records "launch" and then returns false; launch() is expected to pass
    // that false back to the caller.
    bool applicationDidFinishLaunching(Application&, const Value&) override { return calls.push_back("launch"), false; }
    void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("foreground"); }
    void applicationWillTerminate(Application&) override { calls.push_back("terminate"); }
};

// The mask and the veto flag are read on every query, so a test can change them between rotation
// attempts. Each rotation that goes ahead is recorded as the int value of its target orientation.
struct Rotating : ViewController {
    unsigned mask = OrientationMaskLandscape;
    bool autorotates = true;
    std::vector<int> rotations;
    unsigned supportedInterfaceOrientations() const override { return mask; }
    bool shouldAutorotate() const override { return autorotates; }
    void willRotateToInterfaceOrientation(InterfaceOrientation o, double) override { rotations.push_back(int(o)); }
};

} // namespace

TEST(ApplicationLifeCycle, StepsReachTheDelegateAndTheNotificationCentreInOrder)
{
    TestEnvironment env;
    auto& app = Application::shared();
    app.resetForTesting();
    auto delegate = std::make_shared<Delegate>();
    app.setDelegate(delegate);
    std::vector<std::string> posted;
    std::vector<ObserverToken> tokens;
    // Only four names are observed, and the lambda copies each name so it can record which one
    // fired.
    for (auto* name : { ApplicationDidFinishLaunchingNotification, ApplicationDidBecomeActiveNotification,
             ApplicationDidEnterBackgroundNotification, ApplicationWillTerminateNotification })
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            name, {}, [&posted, name](const Notification&) { posted.push_back(name); }));
    bool awake = false;
    // The handler receives the disabled flag, so awake follows whatever setIdleTimerDisabled
    // passes on.
    app.setIdleTimerHandler([&](bool disabled) { awake = disabled; });

    EXPECT_FALSE(app.launch()) << "the delegate's answer is passed on";
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(awake);
    app.becomeActive();
    // A second becomeActive while already active adds nothing: the expected calls hold a single
    // "active" before the first "resign".
    app.becomeActive();
    // enterBackground from Active is expected to produce "resign" and then "background".
    app.enterBackground(); // going to the background resigns first
    app.enterForeground();
    app.becomeActive();
    // Terminating from Active also resigns first, and the state ends as NotRunning.
    app.terminate();
    EXPECT_EQ(delegate->calls,
        (std::vector<std::string> {
            "launch", "active", "resign", "background", "foreground", "active", "resign", "terminate" }));
    EXPECT_EQ(posted.size(), 5u);
    EXPECT_EQ(app.applicationState(), Application::State::NotRunning);
    app.resetForTesting();
}

TEST(ApplicationLifeCycle, RotationFollowsTheDeviceWhenTheRootControllerAllows)
{
    TestEnvironment env;
    auto& app = Application::shared();
    app.resetForTesting();
    auto window = Window::create(Rect(0, 0, 300, 200));
    auto root = std::shared_ptr<Rotating>(new Rotating());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto& o = app.orientation();
    // With the landscape mask and no device reading yet, the interface starts as LandscapeRight.
    EXPECT_EQ(o.interfaceOrientation(), InterfaceOrientation::LandscapeRight);

    root->mask = OrientationMaskLandscapeRight;
    // Device LandscapeRight asks for interface LandscapeLeft, which the LandscapeRight-only mask
    // refuses.
    o.setDeviceOrientation(DeviceOrientation::LandscapeRight);
    EXPECT_FALSE(o.attemptRotationToDeviceOrientation()) << "landscape left is not supported";
    root->mask = OrientationMaskLandscape;
    root->autorotates = false;
    EXPECT_FALSE(o.attemptRotationToDeviceOrientation()) << "vetoed";
    root->autorotates = true;
    EXPECT_TRUE(o.attemptRotationToDeviceOrientation());
    EXPECT_EQ(o.interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    // The single entry is the int value of InterfaceOrientation::LandscapeLeft. The two refused
    // attempts recorded nothing.
    EXPECT_EQ(root->rotations, (std::vector<int> { 4 }));
    // A face-up device gives no interface orientation to rotate to.
    o.setDeviceOrientation(DeviceOrientation::FaceUp);
    EXPECT_FALSE(o.attemptRotationToDeviceOrientation()) << "flat keeps the interface where it is";
    app.resetForTesting();
}

TEST(StoryboardRegistry, MakesControllersByStoryboardAndIdentifier)
{
    // The registry is process-wide, so it is cleared before and after the test.
    Storyboard::reset();
    Storyboard::registerController(
        "settings", "SettingsSplitViewControllerSliding", [] { return ViewController::create(); });
    auto c = Storyboard::instantiate("settings", "SettingsSplitViewControllerSliding");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->storyboardIdentifier(), "SettingsSplitViewControllerSliding");
    // The factory runs on every instantiate, so two calls give two distinct controllers.
    EXPECT_NE(Storyboard::instantiate("settings", "SettingsSplitViewControllerSliding"), c) << "a new one each time";
    // Lookup needs both the storyboard name and the identifier to match. The known identifier
    // under another storyboard yields null.
    EXPECT_FALSE(Storyboard::instantiate("info", "SettingsSplitViewControllerSliding"));
    Storyboard::reset();
}

TEST(ViewBuildersRegistry, BuildsRegisteredNibsAndNothingForUnknownNames)
{
    // Cleared before and after, because the builders are process-wide.
    ViewBuilders::reset();
    ViewBuilders::registerBuilder("AlertConfirmView", [] { return View::create(); });
    auto v = ViewBuilders::build("AlertConfirmView");
    ASSERT_TRUE(v);
    EXPECT_NE(ViewBuilders::build("AlertConfirmView"), v) << "a new one each time";
    EXPECT_FALSE(ViewBuilders::build("LoadingIndicator"));
    EXPECT_FALSE(ViewBuilders::has("LoadingIndicator"));
    ViewBuilders::reset();
}

TEST(OffscreenBackendRun, DrivesTheKeyWindowAndTheLifeCycleAndWritesTheScreen)
{
    TestEnvironment env;
    auto& app = Application::shared();
    app.resetForTesting();
    // The backend is created before the window, which then shows on a 320 by 200 screen.
    auto backend = OffscreenBackend::create({ { 320, 200 }, 1 });
    auto window = Window::create();
    auto button = Button::create(ButtonType::Custom, Rect(0, 0, 100, 100));
    button->setBackgroundColor(Color::rgb(0, 0, 1));
    int taps = 0;
    button->addTarget(ControlEventTouchUpInside, [&](Control&, const Event*) { ++taps; });
    window->addSubview(button);
    window->makeKeyAndVisible();
    app.launch();
    app.becomeActive();
    // tap returns the length of the gesture. Advancing 0.1 s beyond it lets the touch end and the
    // action fire.
    env.advance(backend->injector().tap({ 50, 50 }) + 0.1);
    EXPECT_EQ(taps, 1);
    // Minimising maps to Background and restoring maps back to Active.
    backend->minimise();
    EXPECT_EQ(app.applicationState(), Application::State::Background);
    backend->restore();
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    // Asked to come forward, a minimised window is restored.
    backend->minimise();
    // bringToFront is expected to restore the minimised window, so the state returns to Active.
    app.bringToFront();
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    auto path = env.home() / "screen.png";
    ASSERT_FALSE(backend->writeScreenshot(path.string()).isError());
    auto shot = Image::fromFile(path.string());
    ASSERT_FALSE(shot.isError());
    EXPECT_EQ((*shot)->size(), (Size { 320, 200 }));
    // Point (50, 50) lies inside the 100 by 100 blue button at the origin, so the saved pixel is
    // nearly pure blue.
    EXPECT_GT((*shot)->pixelAt(50, 50).blue, 0.95);
    app.resetForTesting();
}

// Quitting, as closing the window, stops the run loop and no more: whoever
// ran the loop ends the application, in the order of its own ending.
TEST(OffscreenBackendRun, QuitStopsTheLoopAndLeavesTheEndingToWhoeverRanIt)
{
    TestEnvironment env;
    auto& app = Application::shared();
    app.resetForTesting();
    auto delegate = std::make_shared<Delegate>();
    app.setDelegate(delegate);
    auto backend = OffscreenBackend::create({ { 320, 200 }, 1 });
    app.launch();
    app.becomeActive();
    // The block is queued to run inside the loop that runsUntilStopped drives.
    RunLoop::main().post([&] { backend->quit(); });
    EXPECT_TRUE(runsUntilStopped());
    // The state is still Active and no "terminate" was sent; ending stays with whoever ran the
    // loop.
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "terminate"), 0);
    app.resetForTesting();
}
