/*
 * Drives ScrollView with injected touches and wheel events in a 400 by 600 window, advancing the
 * test clock and checking offsets, motion flags and the delegate's callbacks. The fixture fills
 * the window with a scroll view over 5000-point-tall content and attaches a Recorder, which logs
 * callbacks in order and can move the proposed resting point onto a grid. TouchInjector::drag
 * returns a number of seconds that the tests pass to env.advance, often with extra time so any
 * following motion settles before the checks. Tests add strips and pages on top of or inside that
 * list to check how nested scrollers share gestures.
 */
#include "platform/ui/ScrollView.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records what the delegate hears and snaps resting places to 40-point items
// centred in a 300-point strip, as the value pickers do.
class Recorder : public ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("begin"); }
    // Receives the point where the content would come to rest and may replace it through the
    // reference.
    void scrollViewWillEndDragging(ScrollView&, Point, Point& target) override
    {
        // Saved before any snapping, so with snap off tests can compare where the content stopped
        // with the target the scroll view proposed.
        proposed = target;
        events.push_back("willEnd");
        if (snap)
            target.x = 40 * std::clamp(std::floor((target.x + 150) / 40), 0.0, 7.0) + 20 - 150;
    }
    // "end+" marks a drag release that goes on to decelerate.
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override { events.push_back(decelerate ? "end+" : "end"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("rest"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("animated"); }
    bool snap = false;
    int scrolls = 0;
    Point proposed;
    std::vector<std::string> events;
};

class Scrolling : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window::create(Rect(0, 0, 400, 600));
        window->makeKeyAndVisible();
        list = ScrollView::create(Rect(0, 0, 400, 600));
        list->setContentSize({ 400, 5000 });
        window->addSubview(list);
        list->setDelegate(delegate);
        // The injector needs the window, so it is rebuilt here once the window exists; the member
        // starts with nullptr.
        inject = TouchInjector(window);
    }
    // Time until the content stops moving, sampled every frame.
    double timeToRest(ScrollView& v)
    {
        double t = 0;
        while ((v.isDecelerating() || v.isDragging()) && t < 10) {
            env.advance(1.0 / 60);
            t += 1.0 / 60;
        }
        return t;
    }

    TestEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> list;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
    TouchInjector inject { nullptr };
};

} // namespace

TEST_F(Scrolling, FlingDeceleratesAndStopsSoonerAtTheFastRate)
{
    double fastRest = 0, normalRest = 0;
    for (double rate : { ScrollView::DecelerationRateNormal, ScrollView::DecelerationRateFast }) {
        // Both passes start from the same offset so their times to rest can be compared.
        list->setContentOffset({ 0, 1000 });
        list->setDecelerationRate(rate);
        // Moving the finger 200 points up in 0.1 seconds pushes the content offset down the
        // content, which is why the offset is checked to grow past 1150.
        env.advance(inject.drag({ 200, 500 }, { 200, 300 }, 0.1));
        ASSERT_TRUE(list->isDecelerating());
        // In flight the content keeps moving the way it was flung, slowing down.
        std::vector<double> samples;
        double atRelease = list->contentOffset().y;
        EXPECT_GT(atRelease, 1150);
        for (int i = 0; i < 4; ++i) {
            env.advance(0.05);
            samples.push_back(list->contentOffset().y);
        }
        EXPECT_GT(samples[0], atRelease);
        // The first 0.05-second step moves further than the last, so the content is slowing.
        EXPECT_GT(samples[1] - samples[0], samples[3] - samples[2]);
        double rest = timeToRest(*list) + 0.2;
        EXPECT_FALSE(list->isDecelerating());
        // With snapping off the delegate leaves the target alone, and the content must stop
        // exactly on it.
        EXPECT_DOUBLE_EQ(list->contentOffset().y, delegate->proposed.y);
        (rate == ScrollView::DecelerationRateFast ? fastRest : normalRest) = rest;
        EXPECT_EQ(delegate->events, (std::vector<std::string> { "begin", "willEnd", "end+", "rest" }));
        // Cleared so the second rate's callbacks are checked on their own.
        delegate->events.clear();
    }
    EXPECT_LT(fastRest, normalRest);
}

TEST_F(Scrolling, DelegateTargetIsWhereTheContentRests)
{
    // A 300-point strip of eight 40-point items whose ends can reach the centre.
    auto strip = ScrollView::create(Rect(50, 100, 300, 60));
    window->addSubview(strip);
    strip->setContentSize({ 320, 60 });
    // 130-point insets on each side let the offset run from -130 to 320 + 130 - 300 = 150, placing
    // item 0's centre at 20 and item 7's at 300 under the strip's centre.
    strip->setContentInset({ 0, 130, 0, 130 });
    strip->setDelegate(delegate);
    delegate->snap = true;
    for (double distance : { 30.0, 75.0, 140.0, 400.0 }) {
        strip->setContentOffset({ -130, 0 });
        // The drag at y 130 starts inside the strip, which covers window y 100 to 160; the extra 3
        // seconds let it settle.
        env.advance(inject.drag({ 300, 130 }, { 300 - distance, 130 }, 0.2) + 3);
        double x = strip->contentOffset().x;
        EXPECT_FALSE(strip->isDecelerating()) << distance;
        // The snap formula inverted: the resting offset must put a whole item index from 0 to 7
        // under the centre.
        double item = (x + 150 - 20) / 40;
        EXPECT_DOUBLE_EQ(item, std::round(item)) << "rests between items at " << x;
        EXPECT_GE(item, 0);
        EXPECT_LE(item, 7);
        EXPECT_EQ(list->contentOffset().y, 0) << "the list under the strip stays put";
    }
}

TEST_F(Scrolling, DragPastTheEdgeRubberBandsAndBouncesBack)
{
    // The content starts at offset 0, so moving the finger down pulls past the top edge and makes
    // the offset negative.
    inject.down(1, { 200, 100 });
    for (int i = 1; i <= 20; ++i) {
        env.advance(1.0 / 60);
        inject.move(1, { 200, 100 + i * 10.0 });
    }
    env.advance(1.0 / 60);
    double pulled = list->contentOffset().y;
    EXPECT_LT(pulled, -20);
    // The finger travelled 200 points; an offset above -190 shows the content followed it by less.
    EXPECT_GT(pulled, -190) << "past the edge the content follows less than the finger";
    inject.up(1, { 200, 300 });
    env.advance(0.1);
    EXPECT_TRUE(list->isDecelerating());
    // Soon after release the content is moving back towards 0 but has not reached it.
    EXPECT_GT(list->contentOffset().y, pulled);
    EXPECT_LT(list->contentOffset().y, 0);
    env.advance(1);
    EXPECT_EQ(list->contentOffset().y, 0);
    EXPECT_FALSE(list->isDecelerating());
}

TEST_F(Scrolling, PagingRestsOnAPage)
{
    // Pages are 400 points wide, the scroll view's width, so a resting offset should be a multiple
    // of 400.
    auto pages = ScrollView::create(Rect(0, 0, 400, 300));
    window->addSubview(pages);
    pages->setContentSize({ 2000, 300 });
    pages->setPagingEnabled(true);
    struct Case {
        double from, to, seconds, page;
    } cases[] = {
        { 300, 250, 0.5, 0 }, // a short slow drag falls back
        { 300, 40, 0.6, 1 }, // past half a page
        { 300, 250, 0.05, 1 }, // a quick flick turns the page
        { 300, 10, 0.05, 1 }, // never more than one page per flick
    };
    for (auto& c : cases) {
        // The empty point resets each case to the first page.
        pages->setContentOffset({});
        env.advance(inject.drag({ c.from, 150 }, { c.to, 150 }, c.seconds) + 2);
        EXPECT_EQ(pages->contentOffset().x, c.page * 400) << c.from << "->" << c.to << " in " << c.seconds;
    }
}

TEST_F(Scrolling, WheelScrollsUnderThePointerAndSnapsLikeADrag)
{
    auto strip = ScrollView::create(Rect(50, 100, 300, 60));
    // The strip sits inside the list this time, so wheel events over it can reach either scroller.
    list->addSubview(strip);
    strip->setContentSize({ 320, 60 });
    strip->setContentInset({ 0, 130, 0, 130 });
    strip->setContentOffset({ -130, 0 });
    auto stripDelegate = std::make_shared<Recorder>();
    stripDelegate->snap = true;
    strip->setDelegate(stripDelegate);
    // Vertical notches over a horizontal strip scroll the list behind it.
    EXPECT_TRUE(inject.wheel({ 200, 130 }, { 0, 3 }));
    EXPECT_EQ(list->contentOffset().y, 120);
    EXPECT_EQ(strip->contentOffset().x, -130);
    env.advance(1);
    // The list is put back at the top after the clock has let any motion from the notches end.
    list->setContentOffset({});
    // Sideways trackpad movement scrolls the strip, which comes to rest on an item.
    for (int i = 0; i < 5; ++i) {
        inject.wheel({ 200, 130 }, { 0.3, 0 });
        env.advance(1.0 / 60);
    }
    // Five horizontal deltas of 0.3 sum to 1.5 and move the strip 60 points, to -70, which is
    // between items: (-70 + 130) / 40 = 1.5.
    EXPECT_NEAR(strip->contentOffset().x, -130 + 60, 1e-9);
    env.advance(2);
    double x = strip->contentOffset().x;
    // x + 130 equals x + 150 - 20, the same grid the delegate snaps to, so after two seconds the
    // strip has moved off -70 onto an item.
    EXPECT_DOUBLE_EQ((x + 130) / 40, std::round((x + 130) / 40));
    EXPECT_GT(x, -130);
    // Wheel scrolling reports to the delegate like a drag: it starts with "begin" and ends with
    // "rest".
    EXPECT_EQ(stripDelegate->events.front(), "begin");
    EXPECT_EQ(stripDelegate->events.back(), "rest");
    // Nothing scrolls where nothing can.
    auto fixed = View::create(Rect(0, 0, 10, 10));
    window->addSubview(fixed);
    // With the list removed, only a plain view lies under 5,5, so the wheel has nothing to scroll
    // and returns false.
    list->removeFromSuperview();
    EXPECT_FALSE(inject.wheel({ 5, 5 }, { 0, 1 }));
}

TEST_F(Scrolling, SettingTheOffsetStopsMotionAndAnimatedOffsetsJoinTheTransaction)
{
    env.advance(inject.drag({ 200, 500 }, { 200, 200 }, 0.1));
    ASSERT_TRUE(list->isDecelerating());
    // An unanimated offset ends the fling at once, and the offset stays put after another second.
    list->setContentOffset({ 0, 42 });
    EXPECT_FALSE(list->isDecelerating());
    env.advance(1);
    EXPECT_EQ(list->contentOffset().y, 42);

    int completions = 0;
    Transaction::begin();
    // The completion is set on the transaction that wraps the animated offset change, so it should
    // run when that animation ends and not at commit.
    Transaction::setCompletionBlock([&] { ++completions; });
    list->setContentOffset({ 0, 1042 }, true);
    Transaction::commit();
    env.advance(0.15);
    double mid = list->contentOffset().y;
    EXPECT_GT(mid, 42);
    EXPECT_LT(mid, 1042);
    EXPECT_EQ(completions, 0);
    // 0.65 seconds in all is enough for the animation to finish: the offset is exact, the
    // completion has run once and the delegate heard "animated".
    env.advance(0.5);
    EXPECT_EQ(list->contentOffset().y, 1042);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(delegate->events.back(), "animated");
}

TEST_F(Scrolling, NestedScrollersKeepTheirOwnPans)
{
    auto strip = ScrollView::create(Rect(0, 100, 400, 60));
    list->addSubview(strip);
    strip->setContentSize({ 2000, 60 });
    // A mostly sideways drag starting on the strip moves the strip and leaves the list at 0
    // despite its 5 vertical points.
    env.advance(inject.drag({ 300, 130 }, { 100, 135 }, 0.4) + 2);
    EXPECT_GT(strip->contentOffset().x, 150);
    EXPECT_EQ(list->contentOffset().y, 0);
    strip->setContentOffset({});
    // This drag starts at y 400, below the strip, and ends over it; only the list moves, so the
    // pan stays with the scroller under the first touch.
    env.advance(inject.drag({ 300, 400 }, { 295, 130 }, 0.4) + 3);
    EXPECT_EQ(strip->contentOffset().x, 0);
    EXPECT_GT(list->contentOffset().y, 200);
}

TEST_F(Scrolling, ContentSizeFollowsConstrainedContent)
{
    auto pane = ScrollView::create(Rect(0, 0, 400, 300));
    window->addSubview(pane);
    auto content = View::create();
    pane->addSubview(content);
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({ content->topAnchor().constraintEqualTo(pane->topAnchor()),
        content->leadingAnchor().constraintEqualTo(pane->leadingAnchor()), content->widthAnchor().constraintEqualToConstant(400),
        content->heightAnchor().constraintEqualToConstant(900) });
    // Layout must run before the content size reflects the constrained 400 by 900 content.
    window->layoutIfNeeded();
    EXPECT_EQ(pane->contentSize(), (Size { 400, 900 }));
    // Scrolled, the content stays where its constraints put it in content coordinates.
    pane->setContentOffset({ 0, 250 });
    window->layoutIfNeeded();
    EXPECT_EQ(content->frame().origin, (Point { 0, 0 }));
    // The maximum vertical offset is the content height less the pane's: 900 - 300 = 600.
    EXPECT_EQ(pane->maximumContentOffset().y, 600);
}
