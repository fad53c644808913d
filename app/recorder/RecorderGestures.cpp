/*
 * Handles the recorder screen's touch gestures. configureGestureRecognizers creates swipe,
 * long-press, tap and pinch recognisers, attaches them to areas of a RecorderSurface it reaches
 * through a weak pointer, and routes each one to a member handler. Each handler locks the screen
 * and drops the event if the recogniser is in the wrong state. It then tests the gesture's
 * location against zone rectangles rebuilt from the screen's current frames, and the first
 * matching branch wins. As the recognisers' delegate, gestureRecognizerShouldReceiveTouch filters
 * out touches that belong to controls. Function cycling and quick zoom keep their state between
 * calls, either on the screen or in the two zoom-factor fields.
 */
#include "app/recorder/RecorderGestures.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/KXContextMenuView.h"
#include "app/recorder/RecorderSurface.h"
#include "app/recorder/audio/AudioPanel.h"
#include "app/services/AnalyticsLogger.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cstdio>

namespace {

// Points added beyond the left safe-area inset by extendedSafeAreaLeftFromRect.
constexpr double SafeAreaLeftExtra = 23;
constexpr double SafeAreaRightExtra = 25;
constexpr double ChangeFunctionInsetX = 136;
constexpr double ChangeFunctionInsetY = 100;
// Number of indices selectFunction tries on each step, and the index previousActiveFunction counts
// back from when nothing is selected.
constexpr int FunctionCount = 4;

} // namespace

// Uses new because the constructor is private. The object must be owned by a shared_ptr before
// configureGestureRecognizers runs, since that method calls weak_from_this.
std::shared_ptr<RecorderGestures> RecorderGestures::create(std::weak_ptr<RecorderSurface> screen)
{
    return std::shared_ptr<RecorderGestures>(new RecorderGestures(std::move(screen)));
}

RecorderGestures::RecorderGestures(std::weak_ptr<RecorderSurface> screen)
    : m_screen(std::move(screen))
{
}

void RecorderGestures::configureGestureRecognizers()
{
    // If the screen is already gone, no recogniser is created or attached.
    auto screen = m_screen.lock();
    if (!screen)
        return;
    // action binds a handler member through the weak reference from weakFrom(this) instead of
    // capturing this, so the callbacks held on the screen's views do not hold a strong reference
    // to this object.
    auto action = [weak = weakFrom(this)](void (RecorderGestures::*handler)(GestureRecognizer&)) {
        return bindWeak(
            weak, [handler](RecorderGestures& self, GestureRecognizer& recognizer) { (self.*handler)(recognizer); });
    };
    auto view = RecorderArea::Screen;
    // add makes this object the delegate, so every recogniser passes through
    // gestureRecognizerShouldReceiveTouch. It attaches the recogniser to the given area and keeps
    // a strong reference in m_recognizers.
    auto add = [&](std::shared_ptr<GestureRecognizer> recognizer, RecorderArea on) {
        recognizer->setDelegate(weak_from_this());
        screen->attachGestureRecognizer(recognizer, on);
        m_recognizers.push_back(recognizer);
    };
    // One recogniser per swipe direction, all on the Screen area. Which zone the swipe lands in
    // decides what each handler does.
    add(SwipeGestureRecognizer::create(SwipeDown, action(&RecorderGestures::swipeDownGesture)), view);
    add(SwipeGestureRecognizer::create(SwipeUp, action(&RecorderGestures::swipeUpGesture)), view);
    add(SwipeGestureRecognizer::create(SwipeLeft, action(&RecorderGestures::swipeLeftGesture)), view);
    add(SwipeGestureRecognizer::create(SwipeRight, action(&RecorderGestures::swipeRightGesture)), view);
    // Kept in a member so the delegate can recognise this press by pointer comparison.
    m_longpressGesture = LongPressGestureRecognizer::create(action(&RecorderGestures::longpressGesture));
    add(m_longpressGesture, view);
    // The two-finger press is held only through m_recognizers. The delegate applies none of its
    // long-press exclusions to it.
    auto twoFingers = LongPressGestureRecognizer::create(action(&RecorderGestures::longpressTwoFingerGesture));
    twoFingers->setNumberOfTouchesRequired(2);
    add(twoFingers, view);
    m_doubleTapGesture = TapGestureRecognizer::create(action(&RecorderGestures::doubleTapGesutre));
    m_doubleTapGesture->setNumberOfTapsRequired(2);
    // Taps on the picture leave the buttons' own touches alone.
    m_doubleTapGesture->setCancelsTouchesInView(false);
    add(m_doubleTapGesture, view);
    m_singleTapGesture = TapGestureRecognizer::create(action(&RecorderGestures::singleTapGesture));
    m_singleTapGesture->setCancelsTouchesInView(false);
    // A single tap fires only after the double tap fails. The first tap of a double tap therefore
    // never reaches singleTapGesture.
    m_singleTapGesture->requireGestureRecognizerToFail(m_doubleTapGesture);
    add(m_singleTapGesture, view);
    add(PinchGestureRecognizer::create(action(&RecorderGestures::pinchGesture)), view);
    // The double tap that resets every function sits directly in the control panel.
    m_controlPanelDoubleTap = TapGestureRecognizer::create(action(&RecorderGestures::doubleTapGesutre));
    m_controlPanelDoubleTap->setNumberOfTapsRequired(2);
    m_controlPanelDoubleTap->setCancelsTouchesInView(false);
    add(m_controlPanelDoubleTap, RecorderArea::ControlPanel);
}

// Returning false makes the recogniser ignore this touch. The swipe, long-press and horizontal
// checks run in that order, and any one can refuse the touch.
bool RecorderGestures::gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch)
{
    auto screen = m_screen.lock();
    if (!screen)
        return false;
    // Null for every recogniser that is not a swipe, which skips both swipe checks.
    auto* swipe = dynamic_cast<SwipeGestureRecognizer*>(&recognizer);
    if (swipe) {
        // A stroke that begins on a control, table or scroll view is theirs.
        if (swipe->touchBeganOnControl(touch))
            return false;
    }
    if (&recognizer == m_longpressGesture.get()) {
        // A press held on a button, a text field, a table or a slider's thumb
        // is theirs; on a panel's slider track or mode control it opens the menu.
        for (auto* view = touch.view().get(); view && !screen->isScreenView(*view); view = view->superview()) {
            if (dynamic_cast<Button*>(view) || dynamic_cast<TextField*>(view) || dynamic_cast<ScrollView*>(view))
                return false;
            // A disabled slider does not block the press. On an enabled slider only the thumb,
            // grown by 10 points on every side, does: a 30x30 thumb at (100,5) blocks touches
            // inside (90,-5,50,50).
            if (auto* slider = dynamic_cast<Slider*>(view); slider && slider->isEnabled()) {
                Rect thumb = slider->thumbRectForBounds(
                    slider->bounds(), slider->trackRectForBounds(slider->bounds()), slider->value());
                if (thumb.insetBy(-10, -10).contains(touch.locationInView(slider)))
                    return false;
            }
        }
    }
    // Vertical swipes pass here. Horizontal ones are refused when they start inside the function
    // container's frame, measured in the Screen area's coordinates.
    if (swipe && (swipe->direction() == SwipeRight || swipe->direction() == SwipeLeft)) {
        // Horizontal drags inside the function container stay with its controls.
        Point at = screen->locationOfTouch(touch, RecorderArea::Screen);
        return !screen->frameOfArea(RecorderArea::FunctionContainer).contains(at);
    }
    return true;
}

// Zones.

Rect RecorderGestures::extendedSafeAreaLeftFromRect(const Rect& r) const
{
    // With no screen the left inset counts as 0, so only the 23 points are added.
    auto screen = m_screen.lock();
    double left = screen ? screen->screenSafeAreaInsets().left : 0;
    // Moves the left edge out and keeps the right edge where it was. With r=(10,0,100,50) and a
    // left inset of 44, the result is (-57,0,167,50), whose right edge is still 110.
    return Rect(r.x() - left - SafeAreaLeftExtra, r.y(), r.width() + left + SafeAreaLeftExtra, r.height());
}

Rect RecorderGestures::extendedSafeAreaRightFromRect(const Rect& r) const
{
    auto screen = m_screen.lock();
    double right = screen ? screen->screenSafeAreaInsets().right : 0;
    // Moves the left edge 25 points right and the right edge out by the right inset plus 50. With
    // r=(0,0,100,50) and a right inset of 44, the result is (25,0,169,50).
    return Rect(r.x() + SafeAreaRightExtra, r.y(), r.width() + right + SafeAreaRightExtra, r.height());
}

Rect RecorderGestures::extendedSafeAreaLeftAndRightFromRect(const Rect& r) const
{
    auto screen = m_screen.lock();
    auto insets = screen ? screen->screenSafeAreaInsets() : EdgeInsets {};
    // Widens the rect by both safe-area insets and keeps y and height.
    return Rect(r.x() - insets.left, r.y(), r.width() + insets.left + insets.right, r.height());
}

Rect RecorderGestures::controlPanelRect() const
{
    auto screen = m_screen.lock();
    // Upper half of the interface, one point short, so it never touches the function zone. With a
    // height of 400 this zone is 199 high, and functionControllerRect starts at y=201.
    Rect i = screen->boundsOfArea(RecorderArea::Interface);
    return extendedSafeAreaLeftAndRightFromRect(Rect(i.x(), i.y(), i.width(), i.height() * 0.5 - 1));
}

Rect RecorderGestures::functionControllerRect() const
{
    auto screen = m_screen.lock();
    Rect i = screen->boundsOfArea(RecorderArea::Interface);
    Rect container = screen->frameOfArea(RecorderArea::FunctionContainer);
    // Lower half of the interface, one point below the middle, spanning only the function
    // container's horizontal extent.
    return Rect(container.x(), i.height() * 0.5 + 1, container.width(), i.height() * 0.5 - 1);
}

Rect RecorderGestures::memorySlotDurationRect() const
{
    auto screen = m_screen.lock();
    Rect m = screen->frameOfArea(RecorderArea::MemorySlotContainer);
    // A 65-point band starting 48 points above the bottom of the memory-slot container, so it
    // reaches 17 points below it. It starts at x=2 and is 80 points wider than the container.
    return extendedSafeAreaLeftFromRect(Rect(2, m.y() + m.height() - 48, m.width() + 80, 65));
}

Rect RecorderGestures::memorySlotRect() const
{
    auto screen = m_screen.lock();
    Rect m = screen->frameOfArea(RecorderArea::MemorySlotContainer);
    Rect c = screen->frameOfArea(RecorderArea::ControlPanel);
    Rect d = memorySlotDurationRect();
    // Spans from the control panel's height down to 2 points above the duration band. With a panel
    // height of 120 and the band at y=400, the zone is y=120 with height 278.
    return extendedSafeAreaLeftFromRect(Rect(2, c.height(), m.width() + 50, d.y() - c.height() - 2));
}

Rect RecorderGestures::changeFunctionRect() const
{
    auto screen = m_screen.lock();
    Rect i = screen->boundsOfArea(RecorderArea::Interface);
    // The interface minus 136 points on each side and 100 points top and bottom. A 1000x600
    // interface gives (136,100,728,400).
    return Rect(i.x() + ChangeFunctionInsetX, i.y() + ChangeFunctionInsetY, i.width() - 2 * ChangeFunctionInsetX,
        i.height() - 2 * ChangeFunctionInsetY);
}

Rect RecorderGestures::quickZoomRect() const
{
    auto screen = m_screen.lock();
    // The hexagon block is where its buttons are drawn: the column around
    // them reaches up to the header, and the zone is the free part above them.
    Rect x = screen->frameOfArea(RecorderArea::MainHexButtons);
    // Interface y of the highest hexagon button currently shown.
    double top = x.y() + screen->topOfShownHexButtons();
    double width = screen->frameOfArea(RecorderArea::Interface).width();
    // Starts 25 points left of the hexagon block and runs to the interface's right edge, from y=2
    // down to 4 points above the shown buttons, then is pushed out over the right safe area.
    return extendedSafeAreaRightFromRect(Rect(x.x() - 25, 2, width - x.x() + 25, top - 4));
}

Rect RecorderGestures::focusHelperRect() const
{
    auto screen = m_screen.lock();
    Rect b = screen->boundsOfArea(RecorderArea::Screen);
    double w = b.width(), h = b.height();
    // a is the screen width minus the hexagon block's x on both sides. The height is the screen
    // minus the function container, the control panel and a 30-point margin.
    double a = w - 2 * screen->frameOfArea(RecorderArea::MainHexButtons).x();
    double height = h - screen->boundsOfArea(RecorderArea::FunctionContainer).height()
        - screen->boundsOfArea(RecorderArea::ControlPanel).height() - 30;
    // The design's width comes out negative (its buttons stand at the right): made positive here.
    return Rect((w - a) / 2, (h - height) / 2 - 15, a, height).standardized().integral();
}

bool RecorderGestures::isGestureInInterfaceRect(const GestureRecognizer& gesture, const Rect& rect) const
{
    auto screen = m_screen.lock();
    // False when the screen is gone. The location is taken in Interface coordinates, the space
    // every zone but focusHelperRect uses.
    return screen && rect.contains(screen->locationOfGesture(gesture, RecorderArea::Interface));
}

bool RecorderGestures::isGestureInPreviewRect(const GestureRecognizer& gesture, const Rect& rect) const
{
    auto screen = m_screen.lock();
    // Location in Screen coordinates, matching focusHelperRect.
    return screen && rect.contains(screen->locationOfGesture(gesture, RecorderArea::Screen));
}

// Events.

void RecorderGestures::logInterface(const std::string& type) const
{
    // Interface events log only the gesture type, never the recording state.
    AnalyticsLogger::logEventWithName("interface gesture", { { "event type", Value(type) } });
}

void RecorderGestures::logFunctionality(const std::string& type, bool recordingTwin) const
{
    auto screen = m_screen.lock();
    // Appends " recording" only when the caller asks for it and the session is recording, so
    // "quick zoom" is logged as "quick zoom recording".
    bool recording = recordingTwin && screen && screen->sessionManager()->recording();
    AnalyticsLogger::logEventWithName(
        "functionality gesture", { { "event type", Value(recording ? type + " recording" : type) } });
}

// Swipes.

void RecorderGestures::swipeDownGesture(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    // Acts once, when the swipe has ended.
    if (!screen || gesture.state() != GestureRecognizerState::Ended)
        return;
    // Hiding a shown function is checked before showing a hidden control panel, so a single swipe
    // never does both.
    if (screen->currentFunctionViewController() && isGestureInInterfaceRect(gesture, functionControllerRect())) {
        screen->setCurrentFunctionViewController(nullptr);
        logInterface("hide function");
    } else if (screen->isControlPanelHidden() && isGestureInInterfaceRect(gesture, controlPanelRect())) {
        screen->showControlPanel(true, true);
        logInterface("show control");
    }
}

void RecorderGestures::swipeUpGesture(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    if (!screen || gesture.state() != GestureRecognizerState::Ended)
        return;
    // Hiding the control panel takes precedence. Otherwise, when no function is shown, a swipe up
    // in the lower zone selects the next enabled one.
    if (!screen->isControlPanelHidden() && isGestureInInterfaceRect(gesture, controlPanelRect())) {
        screen->showControlPanel(false, true);
        logInterface("hide control");
    } else if (!screen->currentFunctionViewController()
        && isGestureInInterfaceRect(gesture, functionControllerRect())) {
        nextActiveFunction();
        logInterface("show function");
    }
}

void RecorderGestures::swipeLeftGesture(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    if (!screen || gesture.state() != GestureRecognizerState::Ended)
        return;
    // The memory zones apply only while the memory-slot container is shown. The duration band is
    // tested before the wider memory zone, so a swipe in the band changes the duration instead of
    // closing the container.
    bool memoryOpen = !screen->isMemorySlotContainerViewHidden();
    auto current = screen->currentFunctionViewController();
    if (memoryOpen && isGestureInInterfaceRect(gesture, memorySlotDurationRect())) {
        if (current)
            current->setMemorySlotDuration(std::max(0.0, current->memorySlotDuration() - 1));
    } else if (memoryOpen && isGestureInInterfaceRect(gesture, memorySlotRect())) {
        screen->showMemorySlotsViewController(false, true);
        logInterface("hide memory");
    } else if (screen->isAudioOptionsHidden() && screen->isSequenceViewControllerHidden()
        && isGestureInInterfaceRect(gesture, changeFunctionRect())) {
        previousActiveFunction();
        logInterface("change function");
    } else if (isGestureInInterfaceRect(gesture, quickZoomRect())) {
        // With no audio controller the swipe does nothing.
        if (auto audio = screen->audioController()) {
            audio->show(true, false, nullptr);
            // Sent only while the panel's move waits (see the design's note).
            if (screen->isAudioControllerHidden())
                logInterface("show audio");
        }
    }
}

void RecorderGestures::swipeRightGesture(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    if (!screen || gesture.state() != GestureRecognizerState::Ended)
        return;
    bool memoryOpen = !screen->isMemorySlotContainerViewHidden();
    auto current = screen->currentFunctionViewController();
    if (memoryOpen && isGestureInInterfaceRect(gesture, memorySlotDurationRect())) {
        if (current)
            current->setMemorySlotDuration(current->memorySlotDuration() + 1);
    } else if (!memoryOpen && current && isGestureInInterfaceRect(gesture, memorySlotRect())) {
        screen->showMemorySlotsViewController(true, true);
        logInterface("show memory");
    } else if (screen->isAudioOptionsHidden() && screen->isSequenceViewControllerHidden()
        && isGestureInInterfaceRect(gesture, changeFunctionRect())) {
        nextActiveFunction();
        logInterface("change function");
    } else if (isGestureInInterfaceRect(gesture, quickZoomRect())) {
        if (auto audio = screen->audioController()) {
            audio->hide(true, false, nullptr);
            // Logs only if the controller still reports itself shown after hide was called.
            if (!screen->isAudioControllerHidden())
                logInterface("hide audio");
        }
    }
}

// Presses.

void RecorderGestures::longpressGesture(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    auto& menu = screen->contextMenu();
    // Once the menu is showing, every later state of the press goes straight to the menu, so the
    // press keeps driving it wherever the finger moves.
    bool began = gesture.state() == GestureRecognizerState::Began;
    if (!began && menu && menu->isShowing()) {
        menu->longPressDetected(gesture);
        return;
    }
    // Clearing memory happens only when the press begins in the duration band while the container
    // is shown. It is logged even if no function controller is current, and the menu is not
    // opened.
    if (began && !screen->isMemorySlotContainerViewHidden()
        && isGestureInInterfaceRect(gesture, memorySlotDurationRect())) {
        if (auto current = screen->currentFunctionViewController())
            current->resetMemorySlots();
        logFunctionality("clear memory", false);
        return;
    }
    auto current = screen->currentFunctionViewController();
    // The menu gets the press only outside the control panel's frame, with audio options hidden
    // and the current function not tracking. The log entry is written only on Began, not for each
    // forwarded state.
    if (!isGestureInInterfaceRect(gesture, screen->frameOfArea(RecorderArea::ControlPanel))
        && screen->isAudioOptionsHidden() && !(current && current->isTracking())) {
        if (menu)
            menu->longPressDetected(gesture);
        if (began)
            logFunctionality("show capture help", true);
    }
}

void RecorderGestures::longpressTwoFingerGesture(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    // Acts once, when the press begins.
    if (!screen || gesture.state() != GestureRecognizerState::Began)
        return;
    screen->showMessageHUDWithString("RESET ALL", 1.0);
    // Resets every function controller, whether or not it is current or disabled.
    for (auto& controller : screen->functionControllers())
        controller->resetAll();
    logFunctionality("reset all", false);
}

// Taps.

void RecorderGestures::doubleTapGesutre(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    if (!screen || gesture.state() != GestureRecognizerState::Ended)
        return;
    // The control-panel recogniser is checked first, so its taps never reach the picture's zone
    // tests.
    if (&gesture == m_controlPanelDoubleTap.get()) {
        screen->resetAllFunctionsToAuto();
        logFunctionality("reset auto", true);
    } else if (!screen->isAudioOptionsHidden()) {
        return;
    } else if (isGestureInInterfaceRect(gesture, quickZoomRect())) {
        quickZoom();
        logFunctionality("quick zoom", true);
    } else if (isGestureInInterfaceRect(gesture, changeFunctionRect())) {
        screen->lockAllFunctionsToManual();
        logFunctionality("lock manual", true);
    }
}

// Cycles off, step 1, step 2, off, skipping steps of 1 or less. Steps 2 and 4 give 0→2→4→0. Steps
// 1 and 3 give 0→3→0. Steps 2 and 2 give 0→2→0. Any value matching neither step returns 0.
float RecorderGestures::nextQuickZoomStep(float c, float s1, float s2)
{
    if (c == 0 && s1 > 1)
        return s1;
    if (s2 > 1 && ((c == s1 && s2 != s1) || c == 0))
        return s2;
    return 0;
}

void RecorderGestures::quickZoom()
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    auto manager = screen->sessionManager();
    auto settings = SettingsManager::sharedManager()->currentSettings();
    float s1 = settings ? settings->quickZoomStep1() : 0, s2 = settings ? settings->quickZoomStep2() : 0;
    // The device's zoom is captured only when leaving the off state, so returning to 0 restores
    // the zoom in use before the first step. It is 1 without a device.
    if (m_currentZoomFactor == 0) {
        auto device = manager->videoDevice();
        m_originalZoomFactor = device ? device->videoZoomFactor() : 1;
    }
    // The exact comparisons in nextQuickZoomStep work because m_currentZoomFactor holds exactly
    // the float returned last time.
    float next = nextQuickZoomStep(float(m_currentZoomFactor), s1, s2);
    m_currentZoomFactor = next;
    // A refused zoom has left its breadcrumb; the label still names the step the gesture asked for.
    static_cast<void>(manager->changeZoomFactor(next != 0 ? next : float(m_originalZoomFactor)));
    // The label is empty when zoom is off. Otherwise it shows one decimal: step 2.5 becomes
    // "x2.5".
    char text[32] = "";
    if (next > 1)
        std::snprintf(text, sizeof text, "x%0.1f", double(next));
    screen->setMagnifyText(text);
}

void RecorderGestures::singleTapGesture(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    if (!screen || gesture.state() != GestureRecognizerState::Ended)
        return;
    // Only a focus helper that already exists is used; a tap never creates one.
    auto* helper = screen->existingFocusHelper();
    if (!helper)
        return;
    // A tap inside the zone while the helper is shown advances its mode. A tap anywhere else, or
    // while it is hidden, hides it.
    if (!helper->hidden() && isGestureInPreviewRect(gesture, focusHelperRect()))
        helper->nextMode();
    else
        helper->setHidden(true);
}

void RecorderGestures::pinchGesture(GestureRecognizer& gesture)
{
    auto screen = m_screen.lock();
    auto* helper = screen ? screen->existingFocusHelper() : nullptr;
    // The zone and visibility are checked on every state, not only when the pinch begins.
    if (!helper || helper->hidden() || !isGestureInPreviewRect(gesture, focusHelperRect()))
        return;
    // Only the pinch recogniser is routed to this handler, which makes the downcast valid.
    auto& pinch = static_cast<PinchGestureRecognizer&>(gesture);
    switch (gesture.state()) {
    case GestureRecognizerState::Began:
        helper->beginScaling();
        helper->scaleViewBy(pinch.scale());
        break;
    case GestureRecognizerState::Changed:
        helper->scaleViewBy(pinch.scale());
        break;
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled:
        helper->endScaling();
        break;
    default:
        break;
    }
}

// Cycling through the functions.

void RecorderGestures::selectFunction(long start, int step, int tries)
{
    // Tries up to tries indices from start, moving by step and wrapping. The first enabled
    // controller becomes current; if none is found, current is set to null.
    auto screen = m_screen.lock();
    auto& controllers = screen->functionControllers();
    long count = long(controllers.size());
    std::shared_ptr<FunctionViewController> chosen;
    for (int i = 0; i < tries && count > 0; ++i) {
        // The double modulo keeps the index non-negative when step is -1: with start 0 and count
        // 4, i=1 gives (-1 % 4 + 4) % 4 = 3. The count > 0 test in the loop avoids a modulo by
        // zero.
        long index = ((start + step * i) % count + count) % count;
        if (!controllers[std::size_t(index)]->isDisabled()) {
            chosen = controllers[std::size_t(index)];
            break;
        }
    }
    screen->setCurrentFunctionViewController(chosen);
}

void RecorderGestures::nextActiveFunction()
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    auto& controllers = screen->functionControllers();
    auto indexOf = [&](const std::shared_ptr<FunctionViewController>& c) {
        return long(std::find(controllers.begin(), controllers.end(), c) - controllers.begin());
    };
    long start = 0;
    auto current = screen->currentFunctionViewController();
    auto previous = screen->previousFunctionViewController();
    // Starts after the current controller. With none shown, it starts at the previous one if it is
    // enabled, so that one comes back; otherwise it starts at 0.
    if (current)
        start = indexOf(current) + 1;
    else if (previous && !previous->isDisabled())
        start = indexOf(previous);
    // Wraps past the end: the current controller at index 3 of 4 gives start 4, which becomes 0.
    if (start >= long(controllers.size()))
        start = 0;
    selectFunction(start, 1, FunctionCount);
}

void RecorderGestures::previousActiveFunction()
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    auto& controllers = screen->functionControllers();
    auto indexOf = [&](const std::shared_ptr<FunctionViewController>& c) {
        return long(std::find(controllers.begin(), controllers.end(), c) - controllers.begin());
    };
    // k is one past the first index tried, and k-1 is what gets passed. The current controller at
    // index 2 starts at 1; an enabled previous controller at index 2 starts at 2 itself.
    long k = FunctionCount;
    auto current = screen->currentFunctionViewController();
    auto previous = screen->previousFunctionViewController();
    if (current)
        k = indexOf(current);
    else if (previous && !previous->isDisabled())
        k = indexOf(previous) + 1;
    // Wraps from the first controller to index FunctionCount-1: a current controller at index 0
    // starts at 3.
    if (k <= 0)
        k = FunctionCount;
    selectFunction(k - 1, -1, FunctionCount);
}
