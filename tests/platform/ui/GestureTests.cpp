/*
 * Drives gesture recognisers and hit testing with synthetic touches on a 400 by 300 window under a
 * test clock. The fixture owns the window, a full-size surface view and a string log. Recogniser
 * callbacks append "name:state" to that log, and tests compare it after play has advanced the
 * clock past each gesture. The tests cover tap ordering, swipe versus long press, pinch and pan
 * values, delegates that let rivals run together, buttons keeping their own taps, and covering
 * screens that keep touches from the recognisers beneath.
 */
#include "platform/ui/Button.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// The fixture is rebuilt for every test, so each test starts with an empty log and no recognisers
// on the surface.
class Gestures : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window::create(Rect(0, 0, 400, 300));
        window->makeKeyAndVisible();
        surface = View::create(Rect(0, 0, 400, 300));
        window->addSubview(surface);
    }
    // Plays a gesture and lets every timer it started run out.
    void play(double seconds) { env.advance(seconds + 1.0); }

    TestEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> surface;
    // This starts with an empty window pointer, and each test that injects touches first reassigns
    // it to a TouchInjector bound to the fixture's window.
    TouchInjector inject { std::shared_ptr<Window>() };
    std::vector<std::string> log;
    void record(GestureRecognizer& g, const std::string& name)
    {
        // The names are indexed by the integer value of the recogniser's state, so their order has
        // to follow the state enumeration.
        static const char* states[] = { "possible", "began", "changed", "ended", "cancelled", "failed" };
        log.push_back(name + ":" + states[int(g.state())]);
    }
};

// This delegate answers yes for every pair of recognisers, letting rivals recognise at the same
// time.
class Simultaneous : public GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
};

} // namespace

TEST_F(Gestures, HitTestingSkipsHiddenDisabledAndTransparentViews)
{
    auto back = View::create(Rect(0, 0, 100, 100));
    surface->addSubview(back);
    struct Case {
        const char* name;
        std::function<void(View&)> setUp;
        bool hitsFront;
    } cases[] = {
        { "visible", [](View&) {}, true },
        { "hidden", [](View& v) { v.setHidden(true); }, false },
        { "interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, false },
        { "alpha below 0.01", [](View& v) { v.setAlpha(0.009); }, false },
        { "alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true },
    };
    // Each case puts a fresh front view over back and applies its setting. It then hit-tests (20,
    // 20), which lies inside both front (10 to 60) and back (0 to 100). The front view is removed
    // afterwards so the next case starts with back alone, and an alpha of 0.009 misses while 0.01
    // hits.
    for (auto& c : cases) {
        auto front = View::create(Rect(10, 10, 50, 50));
        back->addSubview(front);
        c.setUp(*front);
        auto hit = window->hitTest({ 20, 20 }, nullptr);
        EXPECT_EQ(hit == front, c.hitsFront) << c.name;
        EXPECT_TRUE(hit == front || hit == back) << c.name;
        front->removeFromSuperview();
    }
    // A disabled control lets the touch fall to the view beneath.
    auto button = Button::create(ButtonType::Custom, Rect(10, 10, 50, 50));
    back->addSubview(button);
    EXPECT_EQ(window->hitTest({ 20, 20 }, nullptr), button);
    button->setEnabled(false);
    EXPECT_EQ(window->hitTest({ 20, 20 }, nullptr), back);
    // Points go through transforms: a view scaled by 2 about its centre covers twice the area.
    auto scaled = View::create(Rect(200, 100, 20, 20));
    surface->addSubview(scaled);
    scaled->setTransform(AffineTransform::scale(2));
    EXPECT_EQ(window->hitTest({ 195, 95 }, nullptr), scaled);
    EXPECT_EQ(scaled->convertPointFromView({ 190, 90 }, window.get()), (Point { 0, 0 }));
}

TEST_F(Gestures, SingleTapWaitsForTheDoubleTapToFail)
{
    inject = TouchInjector(window);
    auto single = TapGestureRecognizer::create([&](GestureRecognizer& g) { record(g, "single"); });
    auto twice = TapGestureRecognizer::create([&](GestureRecognizer& g) { record(g, "double"); });
    twice->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(twice);
    surface->addGestureRecognizer(single);
    surface->addGestureRecognizer(twice);

    // The injector returns how long the gesture takes. Stopping only 0.1 s after it ends leaves
    // the single tap still waiting for the double tap to fail.
    double t = inject.tap({ 100, 100 });
    env.advance(t + 0.1);
    EXPECT_TRUE(log.empty()) << "the single tap holds back while a second tap may come";
    // The extra second in play lets the double tap fail, so the single tap ends.
    play(0);
    EXPECT_EQ(log, (std::vector<std::string> { "single:ended" }));

    log.clear();
    // A recognised double tap means the single tap, which requires it to fail, never reports.
    play(inject.doubleTap({ 100, 100 }));
    EXPECT_EQ(log, (std::vector<std::string> { "double:ended" }));

    // A second tap too far away is a new single tap, not a double.
    log.clear();
    // The two taps are 0.15 s apart, but they are too far apart to pair, so each is recognised as
    // a single tap.
    inject.tap({ 100, 100 });
    env.advance(0.15);
    inject.tap({ 300, 250 });
    play(0.1);
    EXPECT_EQ(log, (std::vector<std::string> { "single:ended", "single:ended" }));
}

TEST_F(Gestures, SwipeBeatsLongPressAndAHeldFingerIsALongPress)
{
    inject = TouchInjector(window);
    auto swipe = SwipeGestureRecognizer::create(SwipeLeft, [&](GestureRecognizer& g) { record(g, "swipe"); });
    auto press = LongPressGestureRecognizer::create([&](GestureRecognizer& g) { record(g, "press"); });
    surface->addGestureRecognizer(swipe);
    surface->addGestureRecognizer(press);

    // A leftward swipe is recognised, and the long press beside it logs nothing.
    play(inject.swipe({ 300, 150 }, SwipeLeft));
    EXPECT_EQ(log, (std::vector<std::string> { "swipe:ended" }));

    log.clear();
    play(inject.swipe({ 100, 150 }, SwipeRight));
    EXPECT_TRUE(log.empty()) << "a swipe the wrong way is nothing";

    log.clear();
    // Holding for 0.8 s before dragging lets the long press begin. It then follows the drag with
    // changed states until the finger lifts.
    play(inject.pressAndDrag({ 200, 150 }, { 150, 150 }, 0.8));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "press:began") << "held still past half a second, it is a press, then follows the finger";
    EXPECT_EQ(log[1], "press:changed");
    EXPECT_EQ(log.back(), "press:ended");

    log.clear();
    play(inject.longPress({ 200, 150 }, 0.3));
    EXPECT_TRUE(log.empty()) << "lifted before the minimum duration";
}

TEST_F(Gestures, PinchReportsScaleAndPanReportsTranslation)
{
    inject = TouchInjector(window);
    std::vector<double> scales;
    auto pinch = PinchGestureRecognizer::create([&](GestureRecognizer& g) {
        scales.push_back(static_cast<PinchGestureRecognizer&>(g).scale());
        record(g, "pinch");
    });
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) { record(g, "pan"); });
    surface->addGestureRecognizer(pinch);
    surface->addGestureRecognizer(pan);
    // Spreading the fingers from 100 to 200 points apart gives a final scale of about 2, and the
    // pan on the same surface never begins.
    play(inject.pinch({ 200, 150 }, 100, 200));
    ASSERT_FALSE(scales.empty());
    EXPECT_EQ(log.front(), "pinch:began");
    EXPECT_EQ(log.back(), "pinch:ended");
    EXPECT_NEAR(scales.back(), 2.0, 0.01);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pan:began"), 0) << "only one of two rivals wins";

    log.clear();
    Point translation, velocity;
    // A second target on the pan records its translation and velocity, and does so only on Changed
    // states.
    pan->addTarget([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        if (g.state() == GestureRecognizerState::Changed) {
            translation = p.translationInView(surface.get());
            velocity = p.velocityInView(surface.get());
        }
    });
    // A drag of 100 points in 0.5 s gives a velocity near 200 points per second.
    play(inject.drag({ 100, 100 }, { 200, 100 }, 0.5));
    EXPECT_EQ(log.front(), "pan:began");
    EXPECT_EQ(log.back(), "pan:ended");
    // Translation counts from where the pan began (after the 10-point slop).
    EXPECT_NEAR(translation.x, 90, 4);
    EXPECT_NEAR(velocity.x, 200, 20);
}

TEST_F(Gestures, DelegatesCanLetRivalsRecogniseTogetherAndButtonsKeepTheirTaps)
{
    inject = TouchInjector(window);
    auto press = LongPressGestureRecognizer::create([&](GestureRecognizer& g) { record(g, "press"); });
    // The short duration and the 1000-point allowance keep the press from failing while the finger
    // drags 100 points.
    press->setMinimumPressDuration(0.1);
    press->setAllowableMovement(1000);
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) { record(g, "pan"); });
    surface->addGestureRecognizer(press);
    surface->addGestureRecognizer(pan);
    play(inject.pressAndDrag({ 100, 100 }, { 200, 100 }, 0.3));
    EXPECT_EQ(log.front(), "press:began");
    EXPECT_EQ(std::count(log.begin(), log.end(), "pan:began"), 0) << "a press under way keeps the pan out";

    log.clear();
    auto both = std::make_shared<Simultaneous>();
    // Once the pan's delegate allows simultaneous recognition, the pan begins exactly once while
    // the press is under way.
    pan->setDelegate(both);
    play(inject.pressAndDrag({ 100, 100 }, { 200, 100 }, 0.3));
    EXPECT_EQ(log.front(), "press:began");
    EXPECT_EQ(std::count(log.begin(), log.end(), "pan:began"), 1) << "allowed together, both run";
    // Both recognisers are removed so that the taps below reach only the tap recogniser.
    surface->removeGestureRecognizer(press.get());
    surface->removeGestureRecognizer(pan.get());

    log.clear();
    auto tap = TapGestureRecognizer::create([&](GestureRecognizer& g) { record(g, "tap"); });
    surface->addGestureRecognizer(tap);
    auto button = Button::create(ButtonType::Custom, Rect(10, 10, 80, 40));
    int pressed = 0;
    button->addTarget(ControlEventTouchUpInside, [&](Control&, const Event*) { ++pressed; });
    surface->addSubview(button);
    // (30, 30) lies inside the button, which spans 10 to 90 by 10 to 50. (300, 200) is outside it
    // and reaches the surface's tap.
    play(inject.tap({ 30, 30 }));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(log.empty()) << "the button's tap is not also the surface's";
    play(inject.tap({ 300, 200 }));
    EXPECT_EQ(log, (std::vector<std::string> { "tap:ended" }));
}

TEST_F(Gestures, ARecognisedSwipeCancelsTheTouchesOfTheViewUnderIt)
{
    inject = TouchInjector(window);
    auto swipe = SwipeGestureRecognizer::create(SwipeRight, [&](GestureRecognizer& g) { record(g, "swipe"); });
    surface->addGestureRecognizer(swipe);
    auto button = Button::create(ButtonType::Custom, Rect(10, 10, 200, 100));
    std::vector<std::string> events;
    button->addTarget(ControlEventTouchDown, [&](Control&, const Event*) { events.push_back("down"); });
    button->addTarget(ControlEventTouchCancel, [&](Control&, const Event*) { events.push_back("cancel"); });
    button->addTarget(ControlEventTouchUpInside, [&](Control&, const Event*) { events.push_back("up"); });
    surface->addSubview(button);
    // The swipe starts on the button. Once the swipe is recognised, the button gets a touch cancel
    // instead of touch-up-inside and is left unhighlighted.
    play(inject.swipe({ 20, 50 }, SwipeRight, 150));
    EXPECT_EQ(log, (std::vector<std::string> { "swipe:ended" }));
    EXPECT_EQ(events, (std::vector<std::string> { "down", "cancel" }));
    EXPECT_FALSE(button->isHighlighted());
}

// A screen shown over another takes the touches that land on it for itself:
// recognisers of the views it covers see none of them, whatever the gesture,
// and see them again once it is gone.  A gesture begun beneath before the
// screen came keeps its recogniser to the end.
TEST_F(Gestures, AScreenShownOverAnotherKeepsItsTouchesFromTheGesturesBeneath)
{
    inject = TouchInjector(window);
    auto beneath = ViewController::create();
    window->setRootViewController(beneath);
    window->layoutIfNeeded();
    // The helper adds a recogniser to the beneath screen's view and returns it, so one line both
    // creates and installs it.
    auto add = [&](std::shared_ptr<GestureRecognizer> r) {
        beneath->view()->addGestureRecognizer(r);
        return r;
    };
    // The inner lambda copies name, because it is a parameter of the outer lambda and is gone by
    // the time the recogniser calls back.
    auto note = [&](const char* name) { return [&, name](GestureRecognizer& g) { record(g, name); }; };
    auto twice = TapGestureRecognizer::create(note("double"));
    twice->setNumberOfTapsRequired(2);
    add(twice);
    auto once = TapGestureRecognizer::create(note("single"));
    once->requireGestureRecognizerToFail(twice);
    add(once);
    add(LongPressGestureRecognizer::create(note("press")));
    auto twoFingers = LongPressGestureRecognizer::create(note("press2"));
    twoFingers->setNumberOfTouchesRequired(2);
    add(twoFingers);
    // Each direction gets its own recogniser, and all of them log as "swipe".
    for (unsigned direction : { SwipeRight, SwipeLeft, SwipeUp, SwipeDown })
        add(SwipeGestureRecognizer::create(direction, note("swipe")));
    add(PinchGestureRecognizer::create(note("pinch")));

    // Each entry injects one gesture at a point and returns its duration, for play to wait out.
    struct Gesture {
        const char* name;
        std::function<double(Point)> play;
    } gestures[] = {
        { "double tap", [&](Point p) { return inject.doubleTap(p); } },
        { "single tap", [&](Point p) { return inject.tap(p); } },
        { "long press", [&](Point p) { return inject.longPress(p); } },
        { "two-finger press", [&](Point p) { return inject.longPress(p, 1.0, 2); } },
        { "swipe right", [&](Point p) { return inject.swipe(p, SwipeRight); } },
        { "swipe left", [&](Point p) { return inject.swipe(p, SwipeLeft); } },
        { "swipe up", [&](Point p) { return inject.swipe(p, SwipeUp); } },
        { "swipe down", [&](Point p) { return inject.swipe(p, SwipeDown); } },
        { "pinch", [&](Point p) { return inject.pinch(p, 60, 120); } },
    };
    const Point at { 200, 150 };
    // As a baseline with nothing covering the screen, each gesture must log something.
    for (auto& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        log.clear();
        play(gesture.play(at));
        EXPECT_FALSE(log.empty()) << "nothing over the screen: its gesture is recognised";
    }

    // A presented screen, and a card laid over the screen beneath.
    struct Cover {
        const char* name;
        std::function<void()> show, hide;
    };
    auto presented = ViewController::create();
    presented->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    auto card = View::create(Rect(0, 0, 400, 300));
    card->setCoversGesturesBeneath(true);
    int ownTaps = 0;
    card->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer&) { ++ownTaps; }));
    Cover covers[] = {
        { "presented screen", [&] { beneath->presentViewController(presented, false); },
            [&] { beneath->dismissViewController(false); } },
        { "card", [&] { beneath->view()->addSubview(card); }, [&] { card->removeFromSuperview(); } },
    };
    // Each cover is shown, settled with play(0) and a layout pass, and then every gesture is
    // played over it. Each cover is hidden and settled before the next one, so the covers never
    // overlap.
    for (auto& cover : covers) {
        SCOPED_TRACE(cover.name);
        cover.show();
        play(0);
        window->layoutIfNeeded();
        for (auto& gesture : gestures) {
            SCOPED_TRACE(gesture.name);
            log.clear();
            play(gesture.play(at));
            EXPECT_TRUE(log.empty()) << "a recogniser beneath saw a touch on the screen over it";
        }
        cover.hide();
        play(0);
    }
    // Taps in the gesture table land on the card, so the card's own tap recogniser must have fired
    // at least once.
    EXPECT_GT(ownTaps, 0) << "the card's own recognisers hear its touches";
    log.clear();
    play(inject.doubleTap(at));
    EXPECT_EQ(log, (std::vector<std::string> { "double:ended" })) << "uncovered again";

    // Held beneath, a screen comes over it: the press goes on to its end there.
    log.clear();
    // Touch 70 goes down beneath and is held for 0.7 s, long enough for the press to begin before
    // the screen is presented over it.
    inject.down(70, at);
    env.advance(0.7);
    ASSERT_EQ(log, (std::vector<std::string> { "press:began" }));
    beneath->presentViewController(presented, false);
    env.advance(0.1);
    inject.move(70, { 230, 150 });
    env.advance(0.1);
    inject.up(70, { 230, 150 });
    play(0);
    EXPECT_EQ(log, (std::vector<std::string> { "press:began", "press:changed", "press:ended" }));
    // The presented screen is dismissed and the clock settled, so nothing is left over the window.
    beneath->dismissViewController(false);
    play(0);
}
