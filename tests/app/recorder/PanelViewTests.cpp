/*
 * Tests several recorder panel pieces on a shared controller fixture. One pop-up slider test drags
 * the thumb upward and checks selection, the pop-up view and the value applied on release; another
 * checks how the pop-up scales with the finger's height. A step timer adds rings as seconds pass,
 * markers are placed over a slider's thumb positions, and a memory-slot panel shows the slots of
 * whichever function controller is active. The pop-up tests use a small delegate that returns two
 * fixed views and a fixed value.
 */
#include "app/core/model/MemoryMarker.h"
#include "app/core/model/SequenceMarker.h"
#include "app/recorder/FocusFunctionViewController.h"
#include "app/recorder/MarkerViewStore.h"
#include "app/recorder/MemorySlotViewController.h"
#include "app/recorder/PopUpSlider.h"
#include "app/recorder/SequenceTimerView.h"
#include "app/recorder/ZoomFunctionViewController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "tests/app/recorder/ControllerFixture.h"

namespace {

// Returns the same two views whatever the value, and 0.75 as the value a selected pop-up stands
// for.
class PopUpContent final : public PopUpSliderDelegate {
public:
    std::shared_ptr<View> normal = View::create(Rect(0, 0, 40, 35));
    std::shared_ptr<View> selected = View::create(Rect(0, 0, 40, 35));
    std::shared_ptr<View> viewForPopUpSlider(PopUpSlider&, float) override { return normal; }
    std::shared_ptr<View> selectedViewForPopUpSlider(PopUpSlider&, float) override { return selected; }
    float popUpSlider(PopUpSlider&, View&) override { return 0.75f; }
};

struct Panels : ControllerFixture { };

}

TEST_F(Panels, PopUpSelectsAboveTwentyFivePointsAndAppliesItsValueOnce)
{
    auto panel = ViewController::create();
    auto touches = show(*panel);
    auto slider = PopUpSlider::create(Rect(50, 200, 200, 30));
    auto content = std::make_shared<PopUpContent>();
    slider->setDelegate(content);
    panel->view()->addSubview(slider);
    int changes = 0;
    // Counts value-changed events so each case can check that a release applies its value once or
    // not at all.
    slider->addTarget(ControlEventValueChanged, [&](Control&, const Event*) { ++changes; });

    struct Case {
        double rise;
        bool selected;
        double value; // after lifting
    };
    // Rising exactly 25 points leaves the pop-up unselected, while 25.5 selects it, so selection
    // needs more than 25 points.
    const Case cases[] = { { 25, false, -1 }, { 25.5, true, 0.75 } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.rise);
        slider->setValue(0.2);
        changes = 0;
        Point start = thumbCenter(*slider);
        touches.down(1, start);
        // The finger passes a point 10 up before reaching the case's height.
        touches.move(1, { start.x, start.y - 10 });
        touches.move(1, { start.x, start.y - c.rise });
        env.runUntilIdle();
        EXPECT_EQ(slider->isPopUpSelected(), c.selected);
        EXPECT_EQ(slider->currentView(), c.selected ? content->selected : content->normal);
        EXPECT_FALSE(slider->popUpView()->isHidden());
        double before = slider->value();
        // Reset after the drag, so only events sent on lift are counted.
        changes = 0;
        touches.up(1, { start.x, start.y - c.rise });
        env.runUntilIdle();
        // On lift the pop-up is hidden and its current view cleared, whether or not it was
        // selected.
        EXPECT_EQ(slider->currentView(), nullptr);
        EXPECT_TRUE(slider->popUpView()->isHidden());
        if (c.selected) {
            EXPECT_FLOAT_EQ(slider->value(), c.value);
            EXPECT_EQ(changes, 1);
        } else {
            EXPECT_EQ(slider->value(), before);
            EXPECT_EQ(changes, 0);
        }
    }
    // A tap after a selected drag applies nothing.
    slider->setValue(0.2);
    changes = 0;
    touches.down(1, thumbCenter(*slider));
    touches.up(1, thumbCenter(*slider));
    env.runUntilIdle();
    EXPECT_FALSE(slider->isPopUpSelected());
    EXPECT_FLOAT_EQ(slider->value(), 0.2f);
    EXPECT_EQ(changes, 0);

    // A selected pop-up without content stands for no value.
    content->selected = nullptr;
    Point start = thumbCenter(*slider);
    touches.down(1, start);
    touches.move(1, { start.x, start.y - 40 });
    env.runUntilIdle();
    EXPECT_TRUE(slider->isPopUpSelected());
    changes = 0;
    touches.up(1, { start.x, start.y - 40 });
    env.runUntilIdle();
    EXPECT_FLOAT_EQ(slider->value(), 0.2f);
    EXPECT_EQ(changes, 0);
}

TEST_F(Panels, PopUpGrowsAsTheFingerRises)
{
    auto slider = PopUpSlider::create(Rect(0, 0, 200, 30));
    auto content = std::make_shared<PopUpContent>();
    slider->setDelegate(content);
    slider->setPopUpSelected(false);
    struct Case {
        double y;
        double scale;
    };
    // The cases fit a linear ramp from scale 1 at 5 points up to 1.5 at 17.5 points: 11.25 lies
    // half way, giving 1.25. Past 17.5 the scale stays at 1.5.
    const Case cases[] = { { 0, 1 }, { -5, 1 }, { -11.25, 1.25 }, { -17.5, 1.5 }, { -25, 1.5 }, { -40, 1.5 } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.y);
        slider->alignPopUpView({ 100, c.y });
        // `a` is the horizontal scale of the pop-up's transform.
        EXPECT_DOUBLE_EQ(slider->popUpView()->transform().a, c.scale);
    }
}

TEST_F(Panels, StepTimerMakesRingsAsTheirSecondsComeAndStopsCleanly)
{
    auto screen = View::create(Rect(0, 0, 200, 200));
    auto timer = SequenceTimerView::create(Rect(10, 10, 44, 44));
    screen->addSubview(timer);
    // Counts the sublayers of the animation view, or 0 once that view is gone.
    auto rings = [&] { return timer->animationView() ? timer->animationView()->layer().sublayers().size() : 0; };

    // The label shows the first argument after 0.25 s. Counting the disc, the layers go 2 at
    // start, 3 after 1.25 s and 6 after 4.25 s, then stop at 6, which is one ring for each of the
    // 5 seconds.
    timer->beginTimerAnimationStep(3, 5);
    EXPECT_EQ(rings(), 2u); // disc and first ring
    EXPECT_TRUE(timer->stepLabel()->text().empty());
    env.advance(0.25);
    EXPECT_EQ(timer->stepLabel()->text(), "3");
    env.advance(1);
    EXPECT_EQ(rings(), 3u);
    env.advance(3);
    EXPECT_EQ(rings(), 6u);
    auto last = timer->animationView()->layer().sublayers().back();
    // The fifth ring carries keys ending in `_4`.
    EXPECT_TRUE(last->animationForKey("outsideCircle_4"));
    EXPECT_TRUE(last->animationForKey("outsideCircleFade_4"));
    env.advance(3);
    EXPECT_EQ(rings(), 6u);

    // Stopping right after a start drops the delayed number and rings.
    timer->beginTimerAnimationStep(4, 3);
    timer->stopAnimating();
    env.advance(3);
    EXPECT_EQ(timer->animationView(), nullptr);
    EXPECT_TRUE(timer->stepLabel()->text().empty());
}

TEST_F(Panels, MarkersSitOverTheirSliderValue)
{
    auto screen = View::create(Rect(0, 0, 400, 300));
    auto slider = Slider::create(Rect(50, 100, 200, 30));
    screen->addSubview(slider);
    MarkerViewStore store;
    auto inRange = MemoryMarker::create(115, 0.5f, std::string("2"));
    auto beyond = MemoryMarker::create(115, 7.0f, std::string("3"));
    auto step = SequenceMarker::create(115, 1.0f);
    Rect bounds = slider->bounds();
    // The slider's thumb x for value `v`, plus 50 to move from the slider's own coordinates to the
    // screen's, where the slider sits at x = 50.
    auto thumbX = [&](double v) { return slider->thumbRectForBounds(bounds, slider->trackRectForBounds(bounds), v).x() + 50; };
    EXPECT_DOUBLE_EQ(store.markerViewWithSlider(inRange, *slider)->frame().x(), thumbX(0.5));
    // A value of 7 sits where 1.0 does, at the end of the track.
    EXPECT_DOUBLE_EQ(store.markerViewWithSlider(beyond, *slider)->frame().x(), thumbX(1.0));
    // A sequence marker sits 13.5 points to the right of its thumb position.
    EXPECT_DOUBLE_EQ(store.markerViewWithSlider(step, *slider)->frame().x(), thumbX(1.0) + 13.5);
    // The same view every time.
    EXPECT_EQ(store.viewForMarker(inRange), store.viewForMarker(inRange));

    auto view = store.viewForMarker(step);
    screen->addSubview(view);
    // After the bounds animation, the marker view removes itself from its superview within 2 s.
    store.animateMarker(step);
    EXPECT_TRUE(view->layer().animationForKey("animateBounds"));
    env.advance(2);
    EXPECT_EQ(view->superview(), nullptr);
}

TEST_F(Panels, MemorySlotPanelShowsTheActiveFunctionsSlots)
{
    auto focus = make<FocusFunctionViewController>();
    auto zoom = make<ZoomFunctionViewController>();
    auto panel = MemorySlotViewController::create();
    auto& buttons = panel->memorySlotButtons();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0]->titleForState(ControlStateNormal).value_or(""), "M1");

    // Slot indices passed here start at 1 while the buttons start at 0, so slots 1 and 3 select
    // buttons 0 and 2.
    focus->setOrRecallValuesForMemorySlotAtIndex(1);
    focus->setOrRecallValuesForMemorySlotAtIndex(3);
    panel->setActiveFunctionController(focus);
    EXPECT_TRUE(buttons[0]->isSelected());
    EXPECT_FALSE(buttons[1]->isSelected());
    EXPECT_TRUE(buttons[2]->isSelected());

    zoom->setMemorySlotDuration(2);
    panel->setActiveFunctionController(zoom);
    for (auto& button : buttons)
        EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(panel->durationLabel()->text(), "2 s");
    // The label follows each duration change while zoom is active, going from 2 s to 5 s.
    for (int i = 0; i < 3; ++i)
        zoom->setMemorySlotDuration(zoom->memorySlotDuration() + 1);
    EXPECT_EQ(panel->durationLabel()->text(), "5 s");

    panel->memorySlotButtonPressed(*buttons[1]);
    EXPECT_TRUE(buttons[1]->isSelected());

    // One long press deletes once, when it is recognised.
    auto touches = show(*panel);
    // Touches are given in window coordinates.
    Point center = buttons[1]->convertPointToWindow(buttons[1]->bounds().center());
    double seconds = touches.longPress(center, 1.5);
    // `longPress` returns how long the press lasts; the extra 0.1 s lets it end.
    env.advance(seconds + 0.1);
    EXPECT_FALSE(buttons[1]->isSelected());
    // Two stores from focus and one from the button press, then a single delete for the long
    // press.
    EXPECT_EQ(memoryEventTypes(), (std::vector<std::string> { "memory store", "memory store", "memory store", "memory delete" }));

    // With no active controller, later slot changes must no longer reach the buttons.
    panel->setActiveFunctionController(nullptr);
    focus->setOrRecallValuesForMemorySlotAtIndex(2);
    for (auto& button : buttons)
        EXPECT_FALSE(button->isSelected());
}
