/*
 * Tests animation against a virtual clock. Model values on views and layers change at once, while
 * the layer's presentation state moves as env.advance steps the clock, and completions and
 * delegate callbacks fire as animations start, finish or are cut off. The fixture puts a 100×100
 * view in a visible 400×300 window, so the view's centre starts at (50, 50), and the helpers read
 * that view's presented opacity and position. Other tests cover layout constraints, whose constant
 * changes animate when layout runs inside an animation block, and the engine's discardAll.
 */
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

class Animations : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window::create(Rect(0, 0, 400, 300));
        window->makeKeyAndVisible();
        view = View::create(Rect(0, 0, 100, 100));
        window->addSubview(view);
    }
    // The presentation state is what is on screen mid-animation, whereas alpha() returns the model
    // value.
    double presentedAlpha() const { return view->layer().presentationState().opacity; }
    Point presentedCenter() const { return view->layer().presentationState().position; }

    TestEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> view;
};

// Records delegate callbacks in order, so a test can check that start comes before stop and
// whether the stop was a finish or an interruption.
struct Recorder : AnimationDelegate {
    std::vector<std::string> events;
    void animationDidStart(Animation&) override { events.push_back("start"); }
    void animationDidStop(Animation&, bool finished) override { events.push_back(finished ? "stop finished" : "stop interrupted"); }
};

} // namespace

TEST_F(Animations, ViewAnimationsShowValuesInFlightAndCompleteOnTheClock)
{
    std::optional<bool> finished;
    // This is linear over one second: after 0.25 s the opacity shows 1 − 0.25 = 0.75, and after
    // 0.75 s it shows 0.25.
    View::animate(1.0, 0, { AnimationCurve::Linear }, [&] { view->setAlpha(0); }, [&](bool f) { finished = f; });
    EXPECT_EQ(view->alpha(), 0) << "the model changes at once";
    EXPECT_DOUBLE_EQ(presentedAlpha(), 1);
    env.advance(0.25);
    EXPECT_NEAR(presentedAlpha(), 0.75, 1e-6);
    env.advance(0.5);
    EXPECT_NEAR(presentedAlpha(), 0.25, 1e-6);
    EXPECT_FALSE(finished);
    // At 1.05 s the animation is past its end, so the value lands exactly on 0 and the completion
    // reports true.
    env.advance(0.3);
    EXPECT_EQ(presentedAlpha(), 0);
    EXPECT_EQ(finished, std::optional(true));
    EXPECT_FALSE(view->layer().hasAnimations());
}

TEST_F(Animations, CurvesDelaysAndFramesAnimateAsAsked)
{
    // The frame moves from x 0 to 100, so the centre goes from 50 to 150, with 0.5 s of delay
    // before one second of motion. At 0.4 s the delay has not yet run out.
    View::animate(1.0, 0.5, { AnimationCurve::EaseIn }, [&] { view->setFrame(Rect(100, 0, 100, 100)); });
    env.advance(0.4);
    EXPECT_EQ(presentedCenter().x, 50) << "a delayed animation holds its start";
    env.advance(0.6); // half-way through, an ease-in is behind linear
    // At 1.0 s the motion is half done. Linear timing would give 100 here, so ease-in must sit
    // above the start and below that.
    EXPECT_GT(presentedCenter().x, 50);
    EXPECT_LT(presentedCenter().x, 100);
    // At 2.0 s the animation is past its end at 1.5 s.
    env.advance(1.0);
    EXPECT_EQ(presentedCenter().x, 150);

    // A cubic Bézier whose control points leave 0..1 overshoots its target.
    ViewAnimationOptions overshoot;
    overshoot.timingFunction = TimingFunction::bezier(0.3, 1.6, 0.6, 1.0);
    View::animate(1.0, 0, overshoot, [&] { view->setCenter({ 250, 50 }); });
    double peak = 0;
    // The move from x 150 to 250 is sampled every 0.05 s over its one second, and the peak must
    // pass 250. The extra 0.1 s afterwards lands exactly on the target.
    for (int i = 0; i < 20; ++i) {
        env.advance(0.05);
        peak = std::max(peak, presentedCenter().x);
    }
    EXPECT_GT(peak, 250);
    env.advance(0.1);
    EXPECT_EQ(presentedCenter().x, 250);
}

TEST_F(Animations, InterruptingAnAnimationFinishesItWithNoAndRetargetsFromTheScreen)
{
    std::vector<bool> results;
    View::animate(1.0, 0, { AnimationCurve::Linear }, [&] { view->setCenter({ 150, 50 }); },
        [&](bool f) { results.push_back(f); });
    env.advance(0.5);
    EXPECT_NEAR(presentedCenter().x, 100, 1e-6);
    // The second block starts from the on-screen 100 rather than the model's 150, and heads to 50,
    // so half a second later it shows 100 − 25 = 75.
    View::animate(1.0, 0, { AnimationCurve::Linear }, [&] { view->setCenter({ 50, 50 }); },
        [&](bool f) { results.push_back(f); });
    EXPECT_NEAR(presentedCenter().x, 100, 1e-6) << "the new animation starts where the old one was";
    env.advance(0.5);
    EXPECT_NEAR(presentedCenter().x, 75, 1e-6);
    // The replaced block reported false; the second block ended 1.0 s after it began and reported
    // true.
    env.advance(0.6);
    EXPECT_EQ(results, (std::vector<bool> { false, true }));

    // Nothing to animate: the completion still comes, finished.
    std::optional<bool> f;
    View::animate(0.3, [] {}, [&](bool done) { f = done; });
    env.runUntilIdle();
    EXPECT_EQ(f, std::optional(true));
}

TEST_F(Animations, SpringsOvershootWhenUnderdampedAndSettleAtTheirDuration)
{
    struct Case {
        double damping;
        bool overshoots;
    } cases[] = { { 0.5, true }, { 1.0, false }, { 2.0, false } };
    for (auto& c : cases) {
        view->setCenter({ 50, 50 });
        std::optional<bool> done;
        View::animateWithSpring(0.6, 0, c.damping, 0, {}, [&] { view->setCenter({ 150, 50 }); }, [&](bool f) { done = f; });
        double peak = 0;
        // Fifty-nine steps of 0.01 s sample up to 0.59 s, just short of the 0.6 s duration, by
        // which point the spring must be within 1 point of 150. The next 0.05 s passes the end and
        // sets the value exactly.
        for (int i = 0; i < 59; ++i) {
            env.advance(0.01);
            peak = std::max(peak, presentedCenter().x);
        }
        // The 0.01 margin keeps values that settle at the target from counting as overshoot.
        EXPECT_EQ(peak > 150.01, c.overshoots) << "damping " << c.damping << " peak " << peak;
        EXPECT_NEAR(presentedCenter().x, 150, 1.0) << "settled by the end, damping " << c.damping;
        env.advance(0.05);
        EXPECT_EQ(done, std::optional(true));
        EXPECT_EQ(presentedCenter().x, 150);
    }
}

TEST_F(Animations, LayerAnimationsHonourBeginTimeFillModeAutoreverseAndRepeat)
{
    auto layer = ShapeLayer::create();
    // With actions disabled, inserting the sublayer does not start an animation of its own, so
    // only the animations added below run on it.
    Transaction::withoutActions([&] { view->layer().addSublayer(layer); });
    auto recorder = std::make_shared<Recorder>();

    auto draw = BasicAnimation::create("strokeEnd");
    draw->fromValue = 0.0;
    draw->toValue = 1.0;
    draw->duration = 1;
    // beginTime is in absolute media time, 0.5 s from now, and the backwards fill shows fromValue
    // during the wait.
    draw->beginTime = mediaTime() + 0.5;
    draw->fillMode = FillMode::Backwards;
    draw->delegate = recorder;
    layer->addAnimation(draw, "draw");
    EXPECT_EQ(layer->presentationState().strokeEnd, 0) << "held at its start before it begins";
    env.advance(0.4);
    EXPECT_TRUE(recorder->events.empty());
    // At 1.0 s the animation is 0.5 s into its one-second run: it has started, and strokeEnd is
    // 0.5.
    env.advance(0.6);
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "start" }));
    EXPECT_NEAR(layer->presentationState().strokeEnd, 0.5, 1e-6);
    // At 1.6 s the animation ended at 1.5 s, so the delegate hears that it finished, and removal
    // lets the model value show.
    env.advance(0.6);
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "start", "stop finished" }));
    EXPECT_EQ(layer->animationForKey("draw"), nullptr) << "removed on completion";
    EXPECT_EQ(layer->presentationState().strokeEnd, 1) << "back to the model value";

    auto pulse = BasicAnimation::create("opacity");
    pulse->fromValue = 1.0;
    pulse->toValue = 0.0;
    pulse->duration = 1;
    pulse->autoreverses = true;
    pulse->repeatCount = 2;
    pulse->removedOnCompletion = false;
    pulse->fillMode = FillMode::Forwards;
    // One cycle is one second down and one second back, repeated twice, for 4 s in all. At 0.5 s
    // the opacity is 0.5. At 1.5 s it is halfway back up. At 2.25 s it is 0.25 into the second
    // cycle, where 1 − 0.25 = 0.75. After 4 s it holds its last value, which for an autoreversing
    // animation is fromValue.
    layer->addAnimation(pulse, "pulse");
    env.advance(0.5);
    EXPECT_NEAR(layer->presentationState().opacity, 0.5, 1e-6);
    env.advance(1.0);
    EXPECT_NEAR(layer->presentationState().opacity, 0.5, 1e-6) << "on the way back";
    env.advance(0.75);
    EXPECT_NEAR(layer->presentationState().opacity, 0.75, 1e-6) << "a quarter into the second cycle";
    env.advance(2.0);
    EXPECT_NE(layer->animationForKey("pulse"), nullptr) << "kept when not removed on completion";
    EXPECT_NEAR(layer->presentationState().opacity, 1.0, 1e-6) << "fills forwards with its last value";

    // Removing an animation reports it stopped unfinished.
    auto forever = BasicAnimation::create("lineWidth");
    forever->toValue = 10.0;
    // An infinite repeat count never finishes, so only removal can stop this animation.
    forever->repeatCount = std::numeric_limits<double>::infinity();
    forever->delegate = recorder;
    layer->addAnimation(forever, "forever");
    env.advance(5);
    layer->removeAnimation("forever");
    // Letting the engine run makes sure any pending stop callback is delivered before the check.
    env.runUntilIdle();
    EXPECT_EQ(recorder->events.back(), "stop interrupted");
}

TEST_F(Animations, KeyframesGroupsAndImplicitActions)
{
    auto layer = Layer::create();
    Transaction::withoutActions([&] { view->layer().addSublayer(layer); });
    auto keys = KeyframeAnimation::create("position.x");
    // The keyframes run 0 → 100 over the first 0.8 s and 100 → 50 over the last 0.2 s. At 0.4 s
    // that gives 50; at 0.9 s, halfway through the last stretch, it gives 100 − 25 = 75.
    keys->values = { 0.0, 100.0, 50.0 };
    keys->keyTimes = { 0, 0.8, 1 };
    keys->duration = 1;
    auto grow = BasicAnimation::create("cornerRadius");
    grow->fromValue = 0.0;
    grow->toValue = 10.0;
    // This beginTime counts from the group's start rather than media time. At 0.4 s the radius is
    // still 0, and at 0.9 s it is 0.4/0.5 of the way to 10, which is 8.
    grow->beginTime = 0.5;
    grow->duration = 0.5;
    auto group = AnimationGroup::create();
    group->animations = { keys, grow };
    group->duration = 1;
    layer->addAnimation(group, "group");
    env.advance(0.4);
    EXPECT_NEAR(layer->presentationState().position.x, 50, 1e-6);
    EXPECT_EQ(layer->presentationState().cornerRadius, 0) << "a child begins on the group's timeline";
    env.advance(0.5);
    EXPECT_NEAR(layer->presentationState().position.x, 75, 1e-6);
    EXPECT_NEAR(layer->presentationState().cornerRadius, 8, 1e-6);

    // A free-standing layer animates its changes unless actions are disabled.
    env.advance(1);
    // By now the group has ended. On a plain layer, setOpacity alone adds an implicit animation
    // keyed by the property name.
    layer->setOpacity(0);
    EXPECT_NE(layer->animationForKey("opacity"), nullptr);
    env.advance(0.125);
    EXPECT_GT(layer->presentationState().opacity, 0);
    env.advance(0.2);
    // Setting the value with actions disabled removes the implicit animation in flight, and the
    // value shows at once.
    Transaction::withoutActions([&] { layer->setOpacity(1); });
    EXPECT_EQ(layer->animationForKey("opacity"), nullptr);
    EXPECT_EQ(layer->presentationState().opacity, 1);
    // A view's own layer does not animate outside an animation block.
    view->setAlpha(0.5);
    EXPECT_FALSE(view->layer().hasAnimations());
}

TEST_F(Animations, ConstraintConstantsAnimateThroughLayout)
{
    auto panel = View::create();
    window->addSubview(panel);
    panel->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto top = panel->topAnchor().constraintEqualTo(window->topAnchor(), -100);
    // With the top at −100, an inset of 10 on each side and a height of 100, the frame in the
    // 400-wide window is (10, −100, 380, 100).
    LayoutConstraint::activate({ top, panel->leadingAnchor().constraintEqualTo(window->leadingAnchor(), 10),
        panel->trailingAnchor().constraintEqualTo(window->trailingAnchor(), -10), panel->heightAnchor().constraintEqualToConstant(100) });
    window->layoutIfNeeded();
    EXPECT_EQ(panel->frame(), Rect(10, -100, 380, 100));

    top->setConstant(0);
    // The constant is changed outside the block and layout runs inside it, so the frame change
    // made by layout is what animates, while the model frame is final at once.
    View::animate(1.0, 0, { AnimationCurve::Linear }, [&] { window->layoutIfNeeded(); });
    EXPECT_EQ(panel->frame(), Rect(10, 0, 380, 100));
    env.advance(0.5);
    EXPECT_NEAR(panel->layer().presentationState().position.y, 0, 1e-6) << "half-way from -50 to 50";
    env.advance(0.6);
    EXPECT_NEAR(panel->layer().presentationState().position.y, 50, 1e-6);
}

TEST_F(Animations, AContentViewPinnedToASlidingPanelNeverPlacesThePanel)
{
    auto panel = View::create();
    window->addSubview(panel);
    panel->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto left = panel->leftAnchor().constraintEqualTo(window->leftAnchor(), 0);
    LayoutConstraint::activate({ left, panel->topAnchor().constraintEqualTo(window->topAnchor(), 20),
        panel->widthAnchor().constraintEqualToConstant(120), panel->heightAnchor().constraintEqualToConstant(80) });
    // The content starts with a frame of its own that the panel must not take.
    auto content = View::create(Rect(0, 0, 400, 300));
    panel->addSubview(content);
    content->pinToEdges(*panel);
    window->layoutIfNeeded();
    EXPECT_EQ(panel->frame(), Rect(0, 20, 120, 80));
    EXPECT_EQ(content->frame(), Rect(0, 0, 120, 80));

    // Moving the panel off the left edge moves only the panel; the content keeps the panel's
    // origin and size.
    left->setConstant(-130);
    window->layoutIfNeeded();
    EXPECT_EQ(panel->frame(), Rect(-130, 20, 120, 80));
    EXPECT_EQ(content->frame(), Rect(0, 0, 120, 80));
}

TEST_F(Animations, ConstraintsSizeATurnedOrMirroredViewAndTurnItAboutItsCentre)
{
    struct Case {
        const char* name;
        AffineTransform transform;
    } cases[] = {
        { "half turn", AffineTransform::rotation(M_PI) },
        { "mirrored", AffineTransform::scale(-1, 1) },
        { "quarter turn", AffineTransform::rotation(M_PI / 2) },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Laid out for the first time while turned, then resized by its constraints.
        auto box = View::create();
        box->setTransform(c.transform);
        box->setTranslatesAutoresizingMaskIntoConstraints(false);
        window->addSubview(box);
        auto width = box->widthAnchor().constraintEqualToConstant(68);
        LayoutConstraint::activate({ box->topAnchor().constraintEqualTo(window->topAnchor(), 10),
            box->rightAnchor().constraintEqualTo(window->rightAnchor(), -20), width,
            box->heightAnchor().constraintEqualToConstant(30) });
        window->layoutIfNeeded();
        // A right inset of 20 and a width of 68 put x at 400 − 20 − 68 = 312.
        EXPECT_EQ(box->untransformedFrame(), Rect(400 - 20 - 68, 10, 68, 30));
        EXPECT_EQ(box->bounds().size, Size(68, 30));

        width->setConstant(116);
        window->layoutIfNeeded();
        // With width 116, x is 264: the right edge stays 20 from the window's right, and layout
        // leaves the transform untouched.
        EXPECT_EQ(box->untransformedFrame(), Rect(400 - 20 - 116, 10, 116, 30)) << "stays in its corner";
        EXPECT_EQ(box->bounds().size, Size(116, 30));
        EXPECT_EQ(box->transform(), c.transform);
        box->removeFromSuperview();
    }
}

TEST_F(Animations, ConstraintsAreMadeInUpdateConstraintsAndLabelsWrapToAWidth)
{
    struct Cell : View {
        std::shared_ptr<View> content = View::create();
        std::shared_ptr<LayoutConstraint> leading, trailing;
        int updates = 0;
        // Layout may call this more than once. Building constraints only on the first call avoids
        // duplicates, and the counter shows how often it was called.
        void updateConstraints() override
        {
            ++updates;
            if (leading)
                return;
            content->setTranslatesAutoresizingMaskIntoConstraints(false);
            leading = content->leadingAnchor().constraintEqualTo(leadingAnchor());
            trailing = content->trailingAnchor().constraintEqualTo(trailingAnchor());
            LayoutConstraint::activate({ leading, trailing, content->topAnchor().constraintEqualTo(topAnchor()),
                content->bottomAnchor().constraintEqualTo(bottomAnchor()) });
        }
    };
    auto cell = std::shared_ptr<Cell>(new Cell());
    cell->setFrame(Rect(0, 0, 300, 44));
    cell->addSubview(cell->content);
    window->addSubview(cell);
    window->layoutIfNeeded();
    EXPECT_EQ(cell->updates, 1);
    EXPECT_EQ(cell->content->frame(), Rect(0, 0, 300, 44));
    // Pushing the content left by an offset: trailing = c, leading = -c.
    cell->trailing->setConstant(-80);
    cell->leading->setConstant(-80);
    window->layoutIfNeeded();
    EXPECT_EQ(cell->content->frame(), Rect(-80, 0, 300, 44));
    EXPECT_EQ(cell->updates, 1);

    auto label = Label::create();
    label->setNumberOfLines(0);
    label->setText("A long message that has to wrap over several lines to fit");
    // intrinsicContentSize is a single unwrapped line, and fitting to width 120 must wrap into
    // more than two such lines.
    Size one = label->intrinsicContentSize();
    Size wrapped = label->sizeThatFits({ 120, 0 });
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, 2 * one.height);
}

TEST_F(Animations, DiscardingAtTheEndFreesWhatTransitionsInFlightHold)
{
    // A window whose controller presents another, quitting while it fades in: the
    // transition's completion holds both controllers, and the animation lives on
    // the presented view they own.
    auto alertWindow = Window::create(Rect(0, 0, 400, 300));
    alertWindow->makeKeyAndVisible();
    auto root = ViewController::create();
    alertWindow->setRootViewController(root);
    auto presented = ViewController::create();
    presented->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    // The animated presentation starts a cross-dissolve, which is still running 0.1 s in.
    root->presentViewController(presented, true);
    env.advance(0.1);
    std::weak_ptr<ViewController> weakPresented = presented;
    std::weak_ptr<ViewController> weakRoot = root;
    // After hiding the window and dropping every outside reference, only the transition in flight
    // still owns the controllers.
    alertWindow->setHidden(true);
    alertWindow.reset();
    root.reset();
    presented.reset();
    EXPECT_FALSE(weakPresented.expired()) << "kept by the transition in flight";
    // discardAll drops running animations together with their completions, which releases both
    // controllers.
    AnimationEngine::shared().discardAll();
    EXPECT_TRUE(weakPresented.expired());
    EXPECT_TRUE(weakRoot.expired());
    // The view animated by the test fixture is gone from the engine too, and new animations run.
    View::animate(0.2, [&] { view->setAlpha(0.5); });
    env.advance(0.3);
    EXPECT_DOUBLE_EQ(presentedAlpha(), 0.5);
}
