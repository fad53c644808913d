/*
 * Tests controls and view controllers inside a 400 by 300 key window. Each test that touches the
 * screen replaces the fixture's empty injector with one bound to that window. The play helper
 * advances by a gesture's duration plus half a second, so the gesture and anything it triggers
 * have finished. The tests cover per-state fallback values and touch-event reporting. They also
 * cover slider, segment, switch and text-field input, and appearance rules scoped by the
 * controller that contains a view. Finally they cover controller appearance callbacks and
 * presentation over a context, a pressure-aware tracking subclass, and targets held by tokens.
 */
#include "platform/ui/Appearance.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window::create(Rect(0, 0, 400, 300));
        window->makeKeyAndVisible();
    }
    // The extra 0.5 s lets a gesture's end events and any animation settle before the test checks.
    void play(double seconds) { env.advance(seconds + 0.5); }
    TestEnvironment env;
    std::shared_ptr<Window> window;
    // Starts without a window. Tests that inject touches assign a bound injector first.
    TouchInjector inject { std::shared_ptr<Window>() };
};

// Two empty controller types, so appearance rules can be scoped to one container or the other.
class PanelController : public ViewController {
public:
    static std::shared_ptr<PanelController> create() { return std::shared_ptr<PanelController>(new PanelController()); }
};

class InnerPanelController : public ViewController {
public:
    static std::shared_ptr<InnerPanelController> create()
    {
        return std::shared_ptr<InnerPanelController>(new InnerPanelController());
    }
};

} // namespace

TEST_F(Controls, PerStateValuesFallBackToTheNormalState)
{
    auto button = Button::create();
    button->setTitle("Record", ControlStateNormal);
    button->setTitle("Stop", ControlStateSelected);
    // Only the Normal and Selected titles are set, so each other state combination must fall back
    // to "Record".
    struct Case {
        bool selected, highlighted, enabled;
        const char* title;
    } cases[] = {
        { false, false, true, "Record" },
        { true, false, true, "Stop" },
        { false, true, true, "Record" },
        // Selected and highlighted together has no value of its own: the normal one shows.
        { true, true, true, "Record" },
        { false, false, false, "Record" },
    };
    for (auto& c : cases) {
        button->setSelected(c.selected);
        button->setHighlighted(c.highlighted);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->currentTitle(), std::optional<std::string>(c.title));
        // The label's text is checked as well, to confirm that the shown title follows the state
        // too, not just the query.
        EXPECT_EQ(button->titleLabel().text(), c.title);
    }
    auto slider = Slider::create(Rect(0, 0, 200, 30));
    auto thumb = Image::filled({ 10, 10 }, Color::rgb(1, 0, 0));
    auto disabledThumb = Image::filled({ 10, 10 }, Color::rgb(0, 0, 1));
    slider->setThumbImage(thumb, ControlStateNormal);
    // The second image is stored for the Selected state and is returned while the slider is
    // selected.
    slider->setThumbImage(disabledThumb, ControlStateSelected);
    slider->setSelected(true);
    EXPECT_EQ(slider->currentThumbImage(), disabledThumb);
    slider->setEnabled(false);
    // Selected and disabled together has no image of its own, so the Normal image is returned.
    EXPECT_EQ(slider->currentThumbImage(), thumb) << "disabled and selected: no image of its own";
}

TEST_F(Controls, ButtonsReportTouchEventsAndTrackingSubclassesSeeEveryStep)
{
    inject = TouchInjector(window);
    auto button = Button::create(ButtonType::Custom, Rect(50, 50, 100, 40));
    window->addSubview(button);
    std::vector<std::string> events;
    button->addTarget(ControlEventTouchDown, [&](Control&, const Event*) { events.push_back("down"); });
    button->addTarget(ControlEventTouchUpInside, [&](Control&, const Event*) { events.push_back("up inside"); });
    button->addTarget(ControlEventTouchUpOutside, [&](Control&, const Event*) { events.push_back("up outside"); });
    button->addTarget(ControlEventTouchDragExit, [&](Control&, const Event*) { events.push_back("exit"); });
    std::vector<bool> tracking;
    // Each change to "tracking" records its new value, so a tap should record true and then false.
    auto token = button->observe("tracking", ObservingOptions::New,
        [&](const ObservedChange& change) { tracking.push_back(change.newValue.value().toBool()); });

    // Point (60, 60) lies inside the button, which spans x 50 to 150 and y 50 to 90.
    play(inject.tap({ 60, 60 }));
    EXPECT_EQ(events, (std::vector<std::string> { "down", "up inside" }));
    EXPECT_EQ(tracking, (std::vector<bool> { true, false }));
    events.clear();
    // A finger sliding off within 70 points still counts as inside; far beyond it does not.
    play(inject.drag({ 60, 60 }, { 200, 60 }));
    EXPECT_EQ(events, (std::vector<std::string> { "down", "up inside" }));
    events.clear();
    // Ending at (300, 250) is far outside, so the drag reports exit and then up outside.
    play(inject.drag({ 60, 60 }, { 300, 250 }));
    EXPECT_EQ(events, (std::vector<std::string> { "down", "exit", "up outside" }));
}

TEST_F(Controls, SliderDragsFromItsThumbAndSegmentsSelectOnTap)
{
    inject = TouchInjector(window);
    auto slider = Slider::create(Rect(0, 0, 228, 40));
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    window->addSubview(slider);
    int changes = 0;
    slider->addTarget(ControlEventValueChanged, [&](Control&, const Event*) { ++changes; });
    Rect thumb = slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), 0);
    // At value 0 the thumb is centred at x 14, so the drags below start on it.
    EXPECT_EQ(thumb.midX(), 14);
    play(inject.drag({ 14, 20 }, { 114, 20 }));
    // Moving the thumb 100 points gives about 50 on a 0 to 100 scale. That fits 200 points of
    // travel for the thumb's centre, from 14 to 214.
    EXPECT_NEAR(slider->value(), 50, 0.5);
    EXPECT_GT(changes, 1) << "a continuous slider reports while dragging";
    double before = slider->value();
    // The thumb now sits near x 114, so a drag starting at 200 misses it.
    play(inject.drag({ 200, 20 }, { 220, 20 }));
    EXPECT_EQ(slider->value(), before) << "a drag that misses the thumb moves nothing";

    auto segments = SegmentedControl::create({ "AUTO", "LOCK", "MANUAL" }, Rect(0, 100, 300, 29));
    window->addSubview(segments);
    std::vector<int> chosen;
    segments->addTarget(ControlEventValueChanged, [&](Control& c, const Event*) {
        chosen.push_back(static_cast<SegmentedControl&>(c).selectedSegmentIndex());
    });
    segments->setSelectedSegmentIndex(0);
    EXPECT_TRUE(chosen.empty()) << "setting the index in code sends nothing";
    // Three segments share 300 points, 100 each, so x 250 is segment 2. The repeated tap sends
    // nothing.
    play(inject.tap({ 250, 110 }));
    play(inject.tap({ 250, 110 }));
    EXPECT_EQ(chosen, (std::vector<int> { 2 })) << "tapping the selected segment again changes nothing";
    segments->setEnabledForSegment(false, 1);
    // x 150 falls in segment 1, which is disabled, so the selection stays at 2.
    play(inject.tap({ 150, 110 }));
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);
    // An index past the three segments leaves the control with no selection.
    segments->setSelectedSegmentIndex(7);
    EXPECT_EQ(segments->selectedSegmentIndex(), SegmentedControl::NoSegment);

    // The rect has zero size, yet a tap at (20, 215) turns the switch on, so the switch is
    // expected to size itself.
    auto toggle = Switch::create(Rect(0, 200, 0, 0));
    window->addSubview(toggle);
    play(inject.tap({ 20, 215 }));
    EXPECT_TRUE(toggle->isOn());
}

TEST_F(Controls, TextFieldsEditPlainTextAsTheFirstResponder)
{
    inject = TouchInjector(window);
    auto field = TextField::create(Rect(10, 10, 200, 30));
    field->setPlaceholder("Name");
    window->addSubview(field);
    std::vector<std::string> events;
    field->addTarget(ControlEventEditingDidBegin, [&](Control&, const Event*) { events.push_back("begin"); });
    field->addTarget(ControlEventEditingDidEndOnExit, [&](Control&, const Event*) { events.push_back("return"); });
    play(inject.tap({ 50, 20 }));
    ASSERT_TRUE(field->isFirstResponder());
    // The text contains a two-byte UTF-8 character. The control character sent next is not added
    // to the text.
    window->sendText("Caf\xc3\xa9 <b>");
    window->sendKey(KeyCode::Backspace);
    window->sendText("\x07");
    EXPECT_EQ(field->text(), "Caf\xc3\xa9 <b");
    window->sendKey(KeyCode::Backspace);
    window->sendKey(KeyCode::Backspace);
    // "Caf\xc3\xa9 <b" holds 7 characters. Four backspaces remove b, <, the space and the two-byte
    // character, leaving "Caf".
    window->sendKey(KeyCode::Backspace);
    window->sendKey(KeyCode::Backspace);
    EXPECT_EQ(field->text(), "Caf") << "Backspace removes whole characters";
    window->sendKey(KeyCode::Return);
    EXPECT_EQ(events, (std::vector<std::string> { "begin", "return" }));
    field->resignFirstResponder();
    // Once the field resigns, typed text reaches no field.
    window->sendText("x");
    EXPECT_EQ(field->text(), "Caf");

    // Ending editing in a view reaches only a first responder inside it.
    ASSERT_TRUE(field->becomeFirstResponder());
    auto elsewhere = View::create(Rect(0, 100, 50, 50));
    window->addSubview(elsewhere);
    // endEditing on a view that does not contain the first responder still returns true, but the
    // field keeps editing.
    EXPECT_TRUE(elsewhere->endEditing(true));
    EXPECT_TRUE(field->isFirstResponder());
    // The window contains the field, so even a non-forced endEditing ends its editing.
    EXPECT_TRUE(window->endEditing(false));
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(Controls, AppearancesApplyInsideTheirControllersInOrder)
{
    // Appearance rules are process-wide, so they are cleared before each group and at the end.
    Appearance::reset();
    Appearance::style<Slider>([](Slider& s) { s.setMinimumTrackTintColor(Color::rgb(1, 0, 0)); },
        { Appearance::containedIn<PanelController>() });
    Appearance::style<SegmentedControl>([](SegmentedControl& s) { s.setTag(1); });
    // Inside the panel both segment rules match; the later one sets tag 2 over the unscoped tag 1.
    Appearance::style<SegmentedControl>([](SegmentedControl& s) { s.setTag(2); }, { Appearance::containedIn<PanelController>() });

    auto panel = PanelController::create();
    auto inside = Slider::create(Rect(0, 0, 100, 30));
    auto insideSegments = SegmentedControl::create({ "A" });
    panel->view()->addSubview(inside);
    panel->view()->addSubview(insideSegments);
    auto outside = Slider::create(Rect(0, 0, 100, 30));
    auto outsideSegments = SegmentedControl::create({ "A" });
    window->addSubview(outside);
    window->addSubview(outsideSegments);
    // Rules are applied once the views come under a root controller. Outside the panel only the
    // unscoped rule matches.
    window->setRootViewController(panel);
    EXPECT_EQ(inside->minimumTrackTintColor(), Color::rgb(1, 0, 0));
    EXPECT_NE(outside->minimumTrackTintColor(), Color::rgb(1, 0, 0));
    EXPECT_EQ(insideSegments->tag(), 2) << "the later group wins";
    EXPECT_EQ(outsideSegments->tag(), 1);

    // A look for the nearer controller wins over a later one for a controller around it.
    Appearance::reset();
    Appearance::style<SegmentedControl>(
        [](SegmentedControl& s) { s.setTag(5); }, { Appearance::containedIn<InnerPanelController>() });
    Appearance::style<SegmentedControl>(
        [](SegmentedControl& s) { s.setTag(6); }, { Appearance::containedIn<PanelController>() });
    auto outer = PanelController::create();
    auto inner = InnerPanelController::create();
    // The inner controller sits inside the outer one in both the controller tree and the view
    // tree.
    outer->addChildViewController(inner);
    outer->view()->addSubview(inner->view());
    auto nested = SegmentedControl::create({ "A" });
    inner->view()->addSubview(nested);
    auto beside = SegmentedControl::create({ "A" });
    outer->view()->addSubview(beside);
    window->setRootViewController(outer);
    // The rule for the inner controller was registered first, yet it wins for the nested control
    // because its container is nearer.
    EXPECT_EQ(nested->tag(), 5);
    EXPECT_EQ(beside->tag(), 6);
    Appearance::reset();
}

TEST_F(Controls, ControllersLoadOnceAndPresentOverTheirContext)
{
    // Records its appearance callbacks through a pointer that must be set before the controller is
    // shown.
    struct Logged : ViewController {
        std::vector<std::string>* log;
        void viewDidLoad() override { log->push_back("load"); }
        void viewWillAppear(bool) override { log->push_back("will appear"); }
        void viewDidAppear(bool) override { log->push_back("did appear"); }
        void viewWillDisappear(bool) override { log->push_back("will disappear"); }
        void viewDidDisappear(bool) override { log->push_back("did disappear"); }
    };
    std::vector<std::string> rootLog, overlayLog;
    auto root = std::shared_ptr<Logged>(new Logged());
    root->log = &rootLog;
    auto overlay = std::shared_ptr<Logged>(new Logged());
    overlay->log = &overlayLog;
    window->setRootViewController(root);
    // Setting the root loads the view and runs will appear and did appear once each.
    EXPECT_EQ(rootLog, (std::vector<std::string> { "load", "will appear", "did appear" }));
    overlay->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    // With the root defining the context, an over-current-context overlay is placed inside the
    // root's view.
    root->setDefinesPresentationContext(true);
    bool presented = false;
    bool beingPresentedInCompletion = true;
    root->presentViewController(overlay, false, [&] {
        presented = true;
        // Records whether the overlay still counts as being presented when the completion runs.
        beingPresentedInCompletion = overlay->isBeingPresented();
    });
    EXPECT_FALSE(presented) << "the completion comes on a later turn";
    EXPECT_TRUE(overlay->isBeingPresented());
    env.runUntilIdle();
    EXPECT_TRUE(presented);
    EXPECT_FALSE(beingPresentedInCompletion);
    EXPECT_FALSE(root->isBeingPresented());
    EXPECT_EQ(overlay->view()->superview(), root->view().get());
    EXPECT_EQ(overlayLog, (std::vector<std::string> { "load", "will appear", "did appear" }));
    // The presenter stays, so its log keeps just its first three entries.
    EXPECT_EQ(rootLog.size(), 3u) << "over the current context the presenter stays";
    bool dismissed = false;
    root->dismissViewController(true, [&] { dismissed = true; });
    // The dismissal is animated, so the test advances half a second before checking that the view
    // has been removed.
    env.advance(0.5);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(overlay->view()->superview(), nullptr);
    EXPECT_EQ(overlayLog.back(), "did disappear");
}

TEST_F(Controls, PressureReachesTrackingAndASubclassCanStopTrackingAndHoldActions)
{
    // A button that follows how hard it is pressed, as a pressure-sensitive button does.
    struct ForceButton : Button {
        ForceButton() : Button(ButtonType::Custom, Rect(0, 0, 100, 100)) { }
        std::vector<double> ratios;
        bool pressing = false;
        bool continueTracking(const Touch& t, const Event* e) override
        {
            double r = t.maximumPossibleForce() > 0 ? t.force() / t.maximumPossibleForce() : 0;
            ratios.push_back(r);
            if (r > 0.2)
                pressing = true;
            if (pressing && r > 0.7) {
                setHighlighted(false);
                return false;
            }
            return Button::continueTracking(t, e);
        }
        void sendAction(const Action& a, const Event* e) override
        {
            if (!pressing)
                Button::sendAction(a, e);
        }
    };
    inject = TouchInjector(window);
    auto button = std::shared_ptr<ForceButton>(new ForceButton());
    window->addSubview(button);
    int taps = 0;
    button->addTarget(ControlEventTouchUpInside, [&](Control&, const Event*) { ++taps; });

    // Worked ratios with a maximum of 6.67: the first recorded reading is 1.0 (0.15), then 3.0
    // (0.45), which sets pressing, then 6.0 (0.90), which stops tracking. That gives three
    // entries, and the release sends no tap.
    play(inject.pressWithForce({ 50, 50 }, { 0.5, 1.0, 3.0, 6.0, 6.5 }, 6.67));
    ASSERT_GE(button->ratios.size(), 3u);
    EXPECT_NEAR(button->ratios[0], 1.0 / 6.67, 1e-6);
    EXPECT_EQ(button->ratios.size(), 3u) << "tracking stopped at the commit force";
    EXPECT_FALSE(button->isTracking());
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(taps, 0) << "a press is not a tap";

    // pressing never clears itself, so it is reset before the ordinary press.
    button->pressing = false;
    button->ratios.clear();
    // A maximum force of 0 makes every ratio 0. Nothing latches and the tap goes through.
    play(inject.pressWithForce({ 50, 50 }, { 0, 0, 0 }, 0));
    EXPECT_EQ(taps, 1) << "without force measurement it is an ordinary button";
    for (double r : button->ratios)
        EXPECT_EQ(r, 0);
}

TEST_F(Controls, ATargetHeldByATokenEndsWithItEvenInTheMiddleOfASend)
{
    auto button = Button::create();
    std::vector<std::string> heard;
    ObserverToken second;
    auto first = button->addTargetToken(ControlEventTouchUpInside, [&](Control&, const Event*) {
        heard.push_back("first");
        // Removing the second token during the first action stops the second target within the
        // same send.
        second.remove(); // an earlier action ends a later target of the same send
    });
    second = button->addTargetToken(ControlEventTouchUpInside, [&](Control&, const Event*) { heard.push_back("second"); });
    // The target added without a token keeps running until removeTarget is called with the handle
    // returned here.
    auto kept = button->addTarget(ControlEventTouchUpInside, [&](Control&, const Event*) { heard.push_back("kept"); });
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(heard, (std::vector<std::string> { "first", "kept" }));

    heard.clear();
    first.remove();
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(heard, (std::vector<std::string> { "kept" }));
    button->removeTarget(kept);

    auto outliving = button->addTargetToken(ControlEventTouchUpInside, [](Control&, const Event*) {});
    // The button is released before its last token, so this token outlives its control.
    button.reset();
    outliving.remove(); // the control is gone: nothing to end
}
