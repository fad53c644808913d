// The recorder's gestures on a 1280 x 720 screen: zones, swipes, quick zoom,
// cycling the functions, the radial menu and the inspection window.

#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/PreviewView.h"
#include "app/core/model/AspectRatio.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/recorder/FocusHelperView.h"
#include "app/recorder/FramingGrid.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/KXContextMenuView.h"
#include "app/recorder/LivePictureView.h"
#include "app/recorder/MemorySlotViewController.h"
#include "app/recorder/RecorderGestures.h"
#include "app/recorder/RecorderInspection.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewLookup.h"
#include "tests/app/recorder/RecorderFixture.h"

namespace {

// Runs the recorder at 1280 x 720. The main screen and the window are resized and laid out, then
// the constructor waits up to 5 s for the capture session to run and up to 10 s for the splash
// controller to go, laying out again after.
struct RecorderGestureFixture : RecorderFixture {
    RecorderGestureFixture()
    {
        Screen::main().setBounds(Rect(0, 0, 1280, 720));
        window->setFrame(Rect(0, 0, 1280, 720));
        window->layoutIfNeeded();
        auto manager = VideoCaptureSessionManager::sharedManager();
        env.runUntil([&] { return manager->isSessionRunning(); }, 5);
        EXPECT_TRUE(env.runUntil([&] { return !screen->splashController(); }, 10));
        window->layoutIfNeeded();
    }
    // Each call makes a new injector on the fixture's window, so a test usually keeps one in a
    // local.
    TouchInjector touch() { return TouchInjector(window); }
    // The gesture helpers' results are passed in here as seconds, and the clock runs 0.4 s past
    // them so the UI the gesture starts can play out before the checks.
    void play(double seconds) { env.advance(seconds + 0.4); }
    // Gives the "v2.event_type" field of each payload logged under the name, in logging order.
    std::vector<std::string> eventTypes(const std::string& name)
    {
        std::vector<std::string> types;
        for (auto& payload : events(name))
            types.push_back(payload["v2.event_type"].get<std::string>());
        return types;
    }
    std::shared_ptr<FunctionViewController> function(std::size_t i) { return screen->functionControllers()[i]; }
};

using RecorderGestures1280 = RecorderGestureFixture;

TEST_F(RecorderGestures1280, TheInspectionWindowSitsBetweenTheColumnsAndPanels)
{
    Rect r = screen->focusHelperRect();
    // The rect is centred across the width: 104 + 1072 = 1176 = 1280 - 104. It runs from y 120 to
    // 570, leaving 150 below.
    EXPECT_EQ(r, Rect(104, 120, 1072, 450));
    // The memory-slot zones reach past the left edge by the safe area and 23 points.
    screen->view()->setSafeAreaInsets({ 0, 44, 0, 0 });
    // With a left inset of 44 the zone's x is 2 - 44 - 23 = -65.
    EXPECT_EQ(screen->gestures().memorySlotDurationRect().x(), 2 - 44 - 23);
    screen->view()->setSafeAreaInsets({ 0, 0, 0, 0 });
}

// Each case starts at 0 and feeds each result back in.
TEST(QuickZoom, StepsCycleOffFirstSecondOff)
{
    struct Case {
        float s1, s2;
        std::vector<float> cycle;
    } cases[] = {
        { 3, 6, { 3, 6, 0, 3 } },
        { 1, 4, { 4, 0, 4 } },
        { 5, 5, { 5, 0, 5 } },
        { 1, 1, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s1 << "," << c.s2);
        float current = 0;
        for (float expected : c.cycle) {
            current = RecorderGestures::nextQuickZoomStep(current, c.s1, c.s2);
            EXPECT_EQ(current, expected);
        }
    }
    // Steps changed while zoomed in: off.
    EXPECT_EQ(RecorderGestures::nextQuickZoomStep(4, 3, 6), 0);
}

TEST_F(RecorderGestures1280, SwipesOpenPanelsAndStepThroughFunctions)
{
    auto t = touch();
    // Vertical swipes in the upper part of the screen open and close the control panel. An upward
    // swipe low down at y 600 opens the first function, exposure. Sideways swipes in the middle
    // step forward (right) and back (left).
    play(t.swipe({ 640, 150 }, SwipeDown));
    EXPECT_FALSE(screen->isControlPanelHidden());
    play(t.swipe({ 640, 250 }, SwipeUp));
    EXPECT_TRUE(screen->isControlPanelHidden());
    play(t.swipe({ 640, 600 }, SwipeUp));
    EXPECT_EQ(screen->currentFunctionViewController(), function(0));
    play(t.swipe({ 500, 300 }, SwipeRight));
    EXPECT_EQ(screen->currentFunctionViewController(), function(1));
    play(t.swipe({ 700, 300 }, SwipeLeft));
    EXPECT_EQ(screen->currentFunctionViewController(), function(0));
    // Inside the function container a sideways stroke is left to its controls.
    Point inContainer = screen->functionContainerView()->convertPointToWindow(screen->functionContainerView()->bounds().center());
    play(t.swipe(inContainer, SwipeLeft));
    EXPECT_EQ(screen->currentFunctionViewController(), function(0));
    // A downward swipe at y 420 closes the function panel.
    play(t.swipe({ 640, 420 }, SwipeDown));
    EXPECT_EQ(screen->currentFunctionViewController(), nullptr);
    // Swiping up again brings back the function shown last.
    play(t.swipe({ 640, 600 }, SwipeUp));
    EXPECT_EQ(screen->currentFunctionViewController(), function(0));
    // Eight swipes make seven events. The one inside the function container logs nothing.
    EXPECT_EQ(eventTypes("interface_gesture"),
        (std::vector<std::string> { "show control", "hide control", "show function", "change function", "change function",
            "hide function", "show function" }));
}

TEST_F(RecorderGestures1280, SwipesOnTheMemoryDurationAndAboveTheRightButtonsActWhereTheyAreDrawn)
{
    auto t = touch();
    // Opening focus shows the memory-slot panel, whose duration label the swipes below act on.
    screen->focusControlTapped();
    play(0);
    ASSERT_FALSE(screen->isMemorySlotContainerViewHidden());
    auto focus = function(1);
    auto* memory = screen->memorySlotViewController();
    auto& label = *memory->durationLabel();
    ASSERT_EQ(label.text(), "0 s");
    Point onDuration = label.convertPointToWindow(label.bounds().center());
    // Each right swipe on the label adds one second (0 to 2 s), and the left swipe brings it back
    // to 1 on the focus controller.
    play(t.swipe(onDuration, SwipeRight));
    play(t.swipe(onDuration, SwipeRight));
    EXPECT_EQ(label.text(), "2 s");
    play(t.swipe(onDuration, SwipeLeft));
    EXPECT_EQ(focus->memorySlotDuration(), 1);
    EXPECT_EQ(screen->currentFunctionViewController(), focus) << "the function stays";

    // A left swipe on the panel closes it; a right one there opens it again.  It starts between the two
    // columns of buttons: a touch that starts on a button is the button's.
    auto& left = *memory->memorySlotButtons().at(0);
    auto& right = *memory->memorySlotButtons().at(1);
    // The midpoint of the first two slot buttons' centres lies between the two columns, on the
    // panel but on neither button.
    Point onButtons
        = (left.convertPointToWindow(left.bounds().center()) + right.convertPointToWindow(right.bounds().center()))
        * 0.5;
    play(t.swipe(onButtons, SwipeLeft));
    EXPECT_TRUE(screen->isMemorySlotContainerViewHidden());
    play(t.swipe(onButtons, SwipeRight));
    EXPECT_FALSE(screen->isMemorySlotContainerViewHidden());

    // The panel stands clear of the inspection window and of the sequence panel's drawer.
    Rect panel = screen->memorySlotContainerView()->frame();
    EXPECT_LE(panel.maxX(), screen->focusHelperRect().minX());
    screen->showSequenceViewController(true, true, nullptr);
    play(1);
    auto drawer = ViewLookup::find("sequence.drawer");
    ASSERT_TRUE(drawer);
    // The drawer is found by its identifier and its bounds converted into the interface view, so
    // both rects are in one space.
    EXPECT_LE(panel.maxX(), drawer->convertRectToView(drawer->bounds(), screen->interface()).minX());
    screen->showSequenceViewController(false, true, nullptr);
    play(1);

    // Below the header, above the settings button, a left swipe brings the audio panel and a double tap zooms.
    Point aboveButtons { 1220, 100 };
    ASSERT_TRUE(screen->isAudioControllerHidden());
    play(t.swipe(aboveButtons, SwipeLeft));
    EXPECT_FALSE(screen->isAudioControllerHidden());
    play(t.swipe(aboveButtons, SwipeRight));
    EXPECT_TRUE(screen->isAudioControllerHidden());
    play(t.doubleTap(aboveButtons));
    // A double tap in that area takes the first quick-zoom step, shown as x3.0.
    EXPECT_EQ(screen->magnifyLabel()->text(), "x3.0");
    Rect settings
        = screen->settingsButton()->convertRectToView(screen->settingsButton()->bounds(), screen->interface());
    // The quick-zoom zone must end above the settings button, so taps on the button stay the
    // button's.
    EXPECT_LT(screen->gestures().quickZoomRect().maxY(), settings.minY());
}

TEST_F(RecorderGestures1280, CyclingSkipsDisabledFunctions)
{
    // With focus (index 1) disabled, the cycle from no function goes 0, then 2. Backwards it goes
    // to 0, then wraps to 3.
    function(1)->setDisabled(true);
    screen->nextActiveFunction();
    EXPECT_EQ(screen->currentFunctionViewController(), function(0));
    screen->nextActiveFunction();
    EXPECT_EQ(screen->currentFunctionViewController(), function(2));
    screen->previousActiveFunction();
    EXPECT_EQ(screen->currentFunctionViewController(), function(0));
    screen->previousActiveFunction();
    EXPECT_EQ(screen->currentFunctionViewController(), function(3));
    for (auto& controller : screen->functionControllers())
        controller->setDisabled(true);
    // With every function disabled, neither direction picks one.
    screen->nextActiveFunction();
    EXPECT_EQ(screen->currentFunctionViewController(), nullptr);
    screen->previousActiveFunction();
    EXPECT_EQ(screen->currentFunctionViewController(), nullptr);
}

TEST_F(RecorderGestures1280, DoubleTapsAboveTheButtonsStepThroughQuickZoom)
{
    auto t = touch();
    Rect zone = screen->gestures().quickZoomRect();
    // The tap goes at x 1200, half way down the quick-zoom zone.
    Point at { 1200, zone.y() + zone.height() / 2 };
    ASSERT_TRUE(zone.contains(at));
    auto device = screen->sessionManager()->videoDevice();
    double before = device->videoZoomFactor();
    // Three double taps go through both steps and back to off, where the label is empty. The zoom
    // factor may take up to 2 s to ease back to its start.
    for (const char* label : { "x3.0", "x6.0", "" }) {
        play(t.doubleTap(at));
        EXPECT_EQ(screen->magnifyLabel()->text(), label);
    }
    env.runUntil([&] { return device->videoZoomFactor() == before; }, 2);
    EXPECT_EQ(device->videoZoomFactor(), before);
    EXPECT_EQ(eventTypes("functionality_gesture"), (std::vector<std::string>(3, "quick zoom")));
}

TEST_F(RecorderGestures1280, AHeldDragOntoInspectShowsTheWindowThatTapsCycleAndHide)
{
    auto t = touch();
    // On the control panel the long press opens no menu.
    screen->showControlPanel(true, false);
    // The long press falls on the open control panel, so no menu opens.
    play(t.longPress(screen->controlPanel()->convertPointToWindow({ 300, 70 })));
    EXPECT_FALSE(screen->contextMenu()->isShowing());
    screen->showControlPanel(false, false);

    Point press { 640, 400 };
    // Touch 40 is held 0.7 s, which opens the context menu at the press.
    t.down(40, press);
    env.advance(0.7);
    ASSERT_TRUE(screen->contextMenu()->isShowing());
    env.advance(0.3);
    Point inspect = screen->contextMenu()->itemLocations()[RecorderInspection::Inspect].position;
    // Dragging the held touch onto the Inspect item and lifting there chooses it.
    t.move(40, inspect);
    env.advance(0.05);
    t.up(40, inspect);
    env.advance(1);
    auto* helper = screen->existingFocusHelper();
    ASSERT_TRUE(helper);
    EXPECT_FALSE(helper->hidden());
    // Inspect opens the helper in magnify mode at 5x, in the fixed inspection rect and directly in
    // the screen's view.
    EXPECT_EQ(helper->mode(), FocusHelperController::Magnify);
    EXPECT_EQ(helper->magnification(), 5);
    EXPECT_EQ(FocusHelperView::of(*helper)->view()->frame(), screen->focusHelperRect());
    EXPECT_EQ(FocusHelperView::of(*helper)->view()->superview(), screen->view().get());

    // With focus current the window offers peaking; a click inside cycles, outside hides.
    screen->focusControlTapped();
    EXPECT_EQ(helper->mode(), FocusHelperController::FocusPeaking);
    // (640, 300) lies inside the rect 104..1176 by 120..570 and moves peaking on to focus lines.
    // (50, 650) lies outside it and hides the helper.
    play(t.tap({ 640, 300 }));
    EXPECT_EQ(helper->mode(), FocusHelperController::FocusLines);
    play(t.tap({ 50, 650 }));
    EXPECT_TRUE(helper->hidden());
    // Only the menu choice is logged; the taps inside and outside the window log no "capture_help"
    // event.
    EXPECT_EQ(eventTypes("capture_help"), (std::vector<std::string> { "inspect" }));
}

// Whatever way the picture is turned, the device point of a press is what the
// camera sees under the finger: the screen's colour there is the upright
// picture's colour at that device point.  The menu's locks take the same point.
TEST_F(RecorderGestures1280, APressMeetsTheCameraPointUnderTheFingerInEveryOrientation)
{
    auto manager = screen->sessionManager();
    auto connection = manager->previewConnection();
    ASSERT_TRUE(connection);
    // Automatic mirroring is turned off so the mirroring set in turnTo stays as set.
    connection->setAutomaticallyAdjustsVideoMirroring(false);
    auto* preview = screen->previewView();
    auto& inspection = screen->inspection();
    auto device = manager->videoDevice();
    // With the interface hidden, the snapshots show only the picture.
    screen->interface()->setHidden(true);
    auto turnTo = [&](CaptureVideoOrientation orientation, bool mirrored) {
        connection->setVideoOrientation(orientation);
        connection->setVideoMirrored(mirrored);
        env.advance(0.5);
        window->layoutIfNeeded();
    };
    auto colourAt
        = [](const Image& image, Point p) { return image.pixelAt(int(p.x * image.scale()), int(p.y * image.scale())); };
    auto near = [](const Color& a, const Color& b) {
        return std::fabs(a.red - b.red) < 0.1 && std::fabs(a.green - b.green) < 0.1 && std::fabs(a.blue - b.blue) < 0.1;
    };

    // The reference snapshot is taken unturned and unmirrored. cameraSees reads it at a device
    // point given as fractions of the video rect, so (0.5, 0.5) lands at the rect's centre.
    turnTo(CaptureVideoOrientation::LandscapeRight, false);
    auto upright = window->snapshot();
    Rect video = preview->previewView()->preview()->videoRect();
    Point uprightOrigin = preview->convertPointToWindow({ 0, 0 });
    auto cameraSees = [&](Point d) {
        Point inWindow { uprightOrigin.x + video.x() + d.x * video.width(),
            uprightOrigin.y + video.y() + d.y * video.height() };
        return colourAt(*upright, inWindow);
    };
    // Share of a grid of presses inside `area` whose device point shows what the screen shows.
    auto matching = [&](Rect area) {
        auto shot = window->snapshot();
        int total = 0, matches = 0;
        for (double y = area.y() + 10; y < area.maxY() - 10; y += area.height() / 9)
            for (double x = area.x() + 10; x < area.maxX() - 10; x += area.width() / 13) {
                Point p { x, y };
                ++total;
                // Two colours match when each channel differs by less than 0.1.
                matches += near(colourAt(*shot, screen->view()->convertPointToWindow(p)),
                    cameraSees(inspection.devicePointForViewPoint(p)));
            }
        return double(matches) / total;
    };

    struct Case {
        CaptureVideoOrientation orientation;
        bool mirrored;
    } cases[] = { { CaptureVideoOrientation::LandscapeRight, false }, { CaptureVideoOrientation::LandscapeRight, true },
        { CaptureVideoOrientation::LandscapeLeft, false }, { CaptureVideoOrientation::LandscapeLeft, true } };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << int(c.orientation) << " mirrored " << c.mirrored);
        turnTo(c.orientation, c.mirrored);
        ASSERT_EQ(connection->isVideoMirrored(), c.mirrored);
        EXPECT_GT(matching(preview->frame()), 0.9);
    }

    // A focus lock chosen over the poster (1.5 m away) focuses on the poster.
    const Point poster { 0.82, 0.6 };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << int(c.orientation) << " mirrored " << c.mirrored);
        turnTo(c.orientation, c.mirrored);
        ASSERT_TRUE(manager->changeLensPosition(0.5));
        ASSERT_EQ(preview->superview(), screen->view().get());
        Point shown = preview->previewView()->preview()->pointForCaptureDevicePointOfInterest(poster);
        Point overPoster { preview->frame().x() + shown.x, preview->frame().y() + shown.y };
        bool locked = false;
        ASSERT_TRUE(inspection.contextMenuDidSelectItemAtIndex(
            *screen->contextMenu(), RecorderInspection::LockFocus, overPoster, [&] { locked = true; }));
        ASSERT_TRUE(env.runUntil([&] { return locked; }, 5));
        // The expected lens position is 1 minus the minimum focus distance over 1.5 m. A minimum
        // of 0.15 m, for example, gives 0.9, within 0.02.
        EXPECT_NEAR(device->lensPosition(), 1 - device->minimumFocusDistance() / 1.5, 0.02);
    }
}

TEST_F(RecorderGestures1280, ALockThroughTheMenuWaitsOnlyForACameraThatCanLock)
{
    auto& inspection = screen->inspection();
    auto& menu = *screen->contextMenu();
    screen->updateInterfaceForUserSettings();
    int done = 0;
    // On the rear camera the lock is accepted, the inspection waits, and the completion runs once
    // when the lock is done.
    ASSERT_TRUE(inspection.contextMenuDidSelectItemAtIndex(menu, RecorderInspection::LockFocus, { 640, 360 }, [&] { ++done; }));
    EXPECT_TRUE(inspection.isWaitingForFocusLock());
    ASSERT_TRUE(env.runUntil([&] { return done == 1; }, 5));
    EXPECT_FALSE(inspection.isWaitingForFocusLock());

    // The front camera has no point to focus on: nothing is kept, the menu closes at once.
    auto manager = screen->sessionManager();
    bool switched = false;
    // The switch completes through its callback. runUntilIdle then lets the screen take in the new
    // camera before the menu is tried again.
    manager->changeToCamera(CameraDevice::Front, [&] { switched = true; });
    ASSERT_TRUE(env.runUntil([&] { return switched; }, 5));
    env.runUntilIdle();
    // On the front camera the call returns false and leaves nothing waiting. The completion is not
    // expected to have run, since done must still be 1.
    EXPECT_FALSE(inspection.contextMenuDidSelectItemAtIndex(menu, RecorderInspection::LockFocus, { 640, 360 }, [&] { ++done; }));
    EXPECT_FALSE(inspection.isWaitingForFocusLock());
}

TEST_F(RecorderGestures1280, CinemaScopeBarsTheFrameAndTheGridFillsTheRest)
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    ASSERT_TRUE(settings);
    settings->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::CinemaScope));
    settings->setFramingGridOn(true);
    screen->updateInterfaceForUserSettings();
    window->layoutIfNeeded();
    auto& framing = screen->previewFraming();
    // Bars of 91 points cut the height: the grid is 720 - 2 * 91 = 538 tall, and the lower bar
    // starts at 91 + 538 = 629. The preview itself keeps the full screen.
    EXPECT_EQ(framing.cropHeight, 91);
    EXPECT_EQ(framing.cropWidth, 0);
    EXPECT_EQ(screen->previewView()->frame(), Rect(0, 0, 1280, 720));
    ASSERT_TRUE(screen->framingGrid());
    EXPECT_EQ(screen->framingGrid()->frame(), Rect(0, 91, 1280, 538));
    EXPECT_EQ(screen->croppingGuides()[0]->frame(), Rect(0, 0, 1280, 91));
    EXPECT_EQ(screen->croppingGuides()[1]->frame(), Rect(0, 629, 1280, 91));
    EXPECT_TRUE(screen->croppingGuides()[2]->isHidden());

    // A stretched ratio stretches the picture over exactly the area inside the bars.
    settings->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::MoondogLens));
    screen->updateInterfaceForUserSettings();
    window->layoutIfNeeded();
    EXPECT_EQ(screen->previewFraming().gravity, CaptureVideoGravity::Resize);
    // Here the preview frame shrinks to the band between the bars, with resize gravity, instead of
    // sitting under them.
    double bars = screen->previewFraming().cropHeight;
    EXPECT_GT(bars, 0);
    EXPECT_EQ(screen->previewView()->frame(), Rect(0, bars, 1280, 720 - 2 * bars));
    settings->setAspectRatio(nullptr);
    settings->setFramingGridOn(false);
    screen->updateInterfaceForUserSettings();
}

TEST_F(RecorderGestures1280, ALeftCameraWithATurnedRatioAllowsOnlyLandscapeRight)
{
    EXPECT_EQ(PreviewFraming::supportedInterfaceOrientations(CameraOrientation::Left, true), 8u);
    EXPECT_EQ(PreviewFraming::supportedInterfaceOrientations(CameraOrientation::Left, false), 16u);
    EXPECT_EQ(PreviewFraming::supportedInterfaceOrientations(CameraOrientation::Automatic, true), 24u);
    auto settings = SettingsManager::sharedManager()->currentSettings();
    // A rotated StandardHD ratio is set before the turn, and cleared before the second turn.
    auto turned = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD);
    turned->setRotated(true);
    settings->setAspectRatio(turned);
    // A turn to landscape right reaches the capture manager as landscape left.
    screen->willRotateToOrientation(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(screen->sessionManager()->previewConnection()->videoOrientation(), CaptureVideoOrientation::LandscapeLeft);
    settings->setAspectRatio(nullptr);
    screen->willRotateToOrientation(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(screen->sessionManager()->previewConnection()->videoOrientation(), CaptureVideoOrientation::LandscapeRight);
}

} // namespace

// A long press over an open function panel opens the menu there, also on a
// slider's track, and the lock reaches the camera; a press held on the
// slider's thumb stays the slider's.
TEST_F(RecorderGestures1280, ALockFromTheMenuOverAnOpenPanelTakesThePressedPoint)
{
    auto manager = screen->sessionManager();
    auto device = manager->videoDevice();
    auto t = touch();
    screen->exposureControlTapped();
    env.advance(1);
    window->layoutIfNeeded();
    // The hit test at (250, 616) must land on a Slider in the open exposure panel.
    auto slider = std::dynamic_pointer_cast<Slider>(window->hitTest({ 250, 616 }, nullptr));
    ASSERT_TRUE(slider) << "the shutter slider's row";
    // On the track, away from the thumb.
    Rect thumb = slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), slider->value());
    Rect track = slider->bounds();
    // The press goes 12 points in from the end of the track away from the thumb. If the thumb's
    // centre is right of the track's middle it lands at minX + 12, otherwise at maxX - 12.
    Point press = slider->convertPointToWindow(
        { thumb.midX() > track.midX() ? track.minX() + 12 : track.maxX() - 12, track.midY() });
    // Touch 41 is held 0.7 s on the track, and the menu must open even over the slider.
    t.down(41, press);
    env.advance(0.7);
    ASSERT_TRUE(screen->contextMenu()->isShowing());
    Point on = screen->contextMenu()->itemLocations()[RecorderInspection::LockExposure].position;
    t.move(41, on);
    env.advance(0.05);
    t.up(41, on);
    // The event is already logged when the finger lifts, before the lock reaches the camera.
    EXPECT_EQ(eventTypes("capture_help"), (std::vector<std::string> { "expose" }));
    // The lock is made on the session queue, so it reaches the camera a moment
    // later (on a busy machine, well after the finger is up): the camera meters
    // the point once, then holds.  Wait for that, not for a moment.
    EXPECT_TRUE(env.runUntil([&] { return device->exposureMode() == CaptureExposureMode::Locked; }, 5))
        << "exposure mode " << long(device->exposureMode());
    ASSERT_TRUE(env.runUntil([&] { return !screen->contextMenu()->isShowing(); }, 5));

    slider->setEnabled(true);
    // A long press on the thumb's centre stays with the slider and opens no menu.
    play(t.longPress(slider->convertPointToWindow(thumb.center())));
    EXPECT_FALSE(screen->contextMenu()->isShowing());
}

// The inspection window shows the picture as the live picture shows it, for
// every camera, orientation and mirroring: its left is the picture's left and
// its top the picture's top, and a press inside it reaches the camera point
// whose colour the window shows under the finger.
TEST_F(RecorderGestures1280, TheInspectionWindowShowsThePictureAsTheLivePictureDoes)
{
    auto manager = screen->sessionManager();
    auto* preview = screen->previewView();
    auto& inspection = screen->inspection();
    screen->interface()->setHidden(true);
    auto colourAt
        = [](const Image& image, Point p) { return image.pixelAt(int(p.x * image.scale()), int(p.y * image.scale())); };
    auto near = [](const Color& a, const Color& b) {
        return std::fabs(a.red - b.red) < 0.12 && std::fabs(a.green - b.green) < 0.12 && std::fabs(a.blue - b.blue) < 0.12;
    };
    struct Case {
        CameraDevice camera;
        CaptureVideoOrientation orientation;
        bool mirrored;
    } cases[] = {
        { CameraDevice::WideAngle, CaptureVideoOrientation::LandscapeRight, false },
        { CameraDevice::WideAngle, CaptureVideoOrientation::LandscapeLeft, false },
        { CameraDevice::WideAngle, CaptureVideoOrientation::LandscapeRight, true },
        { CameraDevice::Front, CaptureVideoOrientation::LandscapeRight, true },
        { CameraDevice::Front, CaptureVideoOrientation::LandscapeLeft, true },
        { CameraDevice::Front, CaptureVideoOrientation::LandscapeRight, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << long(c.camera) << " orientation " << int(c.orientation)
                                        << " mirrored " << c.mirrored);
        bool switched = false;
        // Each case first switches camera and waits up to 5 s for the switch's callback, then
        // takes the new preview connection.
        manager->changeToCamera(c.camera, [&] { switched = true; });
        ASSERT_TRUE(env.runUntil([&] { return switched; }, 5));
        auto connection = manager->previewConnection();
        ASSERT_TRUE(connection);
        // The front camera's preview mirrors by itself unless told otherwise.
        connection->setAutomaticallyAdjustsVideoMirroring(c.camera == CameraDevice::Front && c.mirrored);
        connection->setVideoMirrored(c.mirrored);
        connection->setVideoOrientation(c.orientation);
        ASSERT_EQ(connection->isVideoMirrored(), c.mirrored);
        // Any helper left from the previous case is hidden, so the live snapshot shows only the
        // picture.
        if (auto* helper = screen->existingFocusHelper())
            helper->setHidden(true);
        env.advance(0.5);
        window->layoutIfNeeded();
        auto live = window->snapshot();
        // The preview answers where the point shows, turned and mirrored, from its frame's corner.
        auto liveAt = [&](Point devicePoint) {
            Point shown = preview->previewView()->preview()->pointForCaptureDevicePointOfInterest(devicePoint);
            return preview->superview()->convertPointToWindow(
                { preview->frame().x() + shown.x, preview->frame().y() + shown.y });
        };

        inspection.showFocusHelperAtPoint({ 640, 360 });
        env.advance(1);
        window->layoutIfNeeded();
        auto shot = window->snapshot();
        Rect frame = FocusHelperView::of(*screen->existingFocusHelper())->view()->frame();
        int total = 0, matches = 0;
        // Samples start 12 points in from the helper's frame, at a seventh of its height and an
        // eleventh of its width. Each must show the colour the live picture has at its device
        // point.
        for (double y = frame.y() + 12; y < frame.maxY() - 12; y += frame.height() / 7)
            for (double x = frame.x() + 12; x < frame.maxX() - 12; x += frame.width() / 11) {
                Point p { x, y };
                ++total;
                matches += near(colourAt(*shot, screen->view()->convertPointToWindow(p)),
                    colourAt(*live, liveAt(inspection.devicePointForViewPoint(p))));
            }
        // Channels may differ by up to 0.12 here, and more than 90% of the samples must match.
        EXPECT_GT(double(matches) / total, 0.9);
        // The window magnifies the picture without turning or mirroring it.
        Point topLeft = liveAt(inspection.devicePointForViewPoint({ frame.x() + 20, frame.y() + 20 }));
        Point bottomRight = liveAt(inspection.devicePointForViewPoint({ frame.maxX() - 20, frame.maxY() - 20 }));
        EXPECT_LT(topLeft.x, bottomRight.x);
        EXPECT_LT(topLeft.y, bottomRight.y);
    }
}

// Full screen, the mode's name stands clear of the header strip.
TEST_F(RecorderGestures1280, FullScreenTheModeNameIsClearOfTheHeader)
{
    auto& inspection = screen->inspection();
    inspection.showFocusHelperAtPoint({ 640, 360 });
    env.advance(0.5);
    auto* helper = screen->existingFocusHelper();
    // A scaling pass with factor 0.1 has to leave the helper full screen, as asserted after.
    helper->beginScaling();
    helper->scaleViewBy(0.1);
    helper->endScaling();
    env.advance(0.5);
    ASSERT_TRUE(helper->isFullScreen());
    window->layoutIfNeeded();
    // The header is the record counter's superview. Both rects are converted to window
    // coordinates.
    auto* header = screen->recordCounterLabel()->superview();
    Rect headerFrame = header->convertRectToView(header->bounds(), nullptr);
    auto* box = FocusHelperView::of(*helper)->infoView();
    Rect boxFrame = box->convertRectToView(box->bounds(), nullptr);
    // The info box must start at or below the header's bottom, but less than 10 points below it.
    EXPECT_GE(boxFrame.y(), headerFrame.maxY());
    EXPECT_LT(boxFrame.y(), headerFrame.maxY() + 10);
}
