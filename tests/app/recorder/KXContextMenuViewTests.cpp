/*
 * Tests a radial menu that a long press opens over a full-window view. It checks where the items
 * sit, which item is highlighted as the finger moves, and what happens on release, cancel, a touch
 * on the menu, a refusal, or one or zero items. The fixture sends injected touches through a
 * long-press recognizer to `longPressDetected`. It moves the test clock by hand. A `MenuOwner`
 * serves as both data source and delegate: it supplies the item count and the show/wait answers,
 * and it logs each over, out and select call so the order can be compared.
 */
#include "app/recorder/KXContextMenuView.h"

#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Used where the middle item's angle is expected to come out as a full turn rather than zero.
constexpr double TwoPi = 2 * std::numbers::pi;

// A data source and delegate that write down what the menu tells them.
struct MenuOwner : KXContextOverlayViewDataSource, KXContextOverlayViewDelegate {
    // The count the menu reads; `reload` changes it between presses.
    long items = 3;
    // Returned from the select callback; when true the menu stays up, pulsing, until `completion`
    // is called.
    bool wait = false;
    // Returned from `shouldShowMenuAtPoint`; false must keep the menu from opening at all.
    bool allowShow = true;
    std::vector<std::string> log;
    // Kept from the select callback so a test can answer the menu later.
    std::function<void()> completion;
    Point selectedAt;

    long numberOfMenuItemsForContextMenu(KXContextMenuView&) override { return items; }
    std::shared_ptr<const Image> contextMenuImageForItemAtIndex(KXContextMenuView&, long) override { return nullptr; }
    std::shared_ptr<const Image> contextMenuHighlightImageForItemAtIndex(KXContextMenuView&, long) override { return nullptr; }
    bool shouldShowMenuAtPoint(KXContextMenuView&, Point) override { return allowShow; }
    // Logs the index, keeps the point and the completion, and answers with `wait`.
    bool contextMenuDidSelectItemAtIndex(KXContextMenuView&, long index, Point point, std::function<void()> done) override
    {
        log.push_back("select " + std::to_string(index));
        selectedAt = point;
        completion = std::move(done);
        return wait;
    }
    void contextMenuTouchOverItemAtIndex(KXContextMenuView&, long index, Point) override
    {
        log.push_back("over " + std::to_string(index));
    }
    void contextMenuTouchOutItemAtIndex(KXContextMenuView&, long index, Point) override
    {
        log.push_back("out " + std::to_string(index));
    }
};

struct ContextMenu : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> picture;
    std::shared_ptr<LongPressGestureRecognizer> press;
    std::shared_ptr<MenuOwner> owner = std::make_shared<MenuOwner>();
    std::shared_ptr<KXContextMenuView> menu;
    std::unique_ptr<TouchInjector> touch;

    ContextMenu()
    {
        // Screen and window share the 1280x720 bounds, so the edge cases below sit against these
        // numbers.
        Screen::main().setBounds(Rect(0, 0, 1280, 720));
        window = Window::create(Rect(0, 0, 1280, 720));
        window->makeKeyAndVisible();
        picture = View::create(window->bounds());
        window->addSubview(picture);
        menu = KXContextMenuView::create();
        menu->setDataSource(owner);
        menu->setDelegate(owner);
        // The recognizer's action hands every state change to the menu; the fixture owns both, so
        // the captured `this` outlives them.
        press = LongPressGestureRecognizer::create([this](GestureRecognizer& r) { menu->longPressDetected(r); });
        picture->addGestureRecognizer(press);
        // Finger id 7 is used for every touch in these tests.
        touch = std::make_unique<TouchInjector>(window);
    }
    void reload(long items)
    {
        owner->items = items;
        // Setting the data source again after changing the count is how the fixture gets the menu
        // to see the new count.
        menu->setDataSource(owner);
    }
    // Lands a finger at `p` and holds it until the menu has opened.
    void pressAt(Point p)
    {
        touch->down(7, p);
        // Two steps, 1.1 s in all; afterwards the tests treat the menu as open.
        env.advance(0.6);
        env.advance(0.5);
    }
    void moveTo(Point p)
    {
        touch->move(7, p);
        // A short step so the move is handled and the highlight is updated before the next check.
        env.advance(0.02);
    }
    // Index `i` of `itemLocations()` is item `i`.
    Point itemCentre(long i) const { return menu->itemLocations()[std::size_t(i)].position; }
};

// With three items the arc spans two gaps: 2 x 0.795 = 1.591 rad. The middle item, index 1, points
// along the bearing away from the nearest edge. Angles use y growing downward, so 3 pi / 2 points
// up and pi / 4 points toward the bottom right.
TEST_F(ContextMenu, OpensAwayFromTheNearestEdgeAcrossItsArc)
{
    struct Case {
        Point press;
        double bearing; // the direction the arc's middle points to
    } cases[] = {
        { { 640, 360 }, 3 * std::numbers::pi / 2 }, // the middle: upward
        { { 1250, 360 }, std::numbers::pi }, // near the right edge: to the left
        { { 640, 700 }, 3 * std::numbers::pi / 2 }, // near the bottom: upward
        { { 20, 20 }, std::numbers::pi / 4 }, // top left: toward the bottom right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.press.x << "," << c.press.y);
        pressAt(c.press);
        ASSERT_TRUE(menu->isShowing());
        EXPECT_NEAR(menu->arcAngle(), 1.591, 0.001);
        EXPECT_NEAR(menu->angleBetweenItems(), 0.795, 0.001);
        double middle = menu->itemLocations()[1].angle;
        // Compared with `angularDistance`, so that an angle of 0 and one of 2 pi count as the same
        // direction.
        EXPECT_LT(KXContextMenuView::angularDistance(middle, c.bearing), 1e-5);
        for (auto& location : menu->itemLocations())
            EXPECT_NEAR(std::hypot(location.position.x - c.press.x, location.position.y - c.press.y), 90, 0.01);
        touch->up(7, c.press);
        // Two seconds is enough for the menu to close and leave its superview.
        env.advance(2);
        EXPECT_FALSE(menu->isShowing());
        EXPECT_EQ(menu->superview(), nullptr);
    }
    EXPECT_TRUE(owner->log.empty()); // released on no item: nothing chosen
}

// At x = 30 the arc points right, and the middle item's angle is stored as 2 pi. Points 106 away
// at -0.2 rad (about 6.08 after wrapping) and at +0.2 rad must both land on item 1 across the
// wrap.
TEST_F(ContextMenu, AnItemAtTheFullTurnHighlightsFromBothSides)
{
    // Against the left edge the arc points right: its middle item lies at 2 pi.
    Point p { 30, 360 };
    pressAt(p);
    ASSERT_NEAR(menu->itemLocations()[1].angle, TwoPi, 1e-6);
    for (double angle : { -0.2, 0.2 }) {
        SCOPED_TRACE(angle);
        moveTo({ p.x + 106 * std::cos(angle), p.y + 106 * std::sin(angle) });
        EXPECT_EQ(menu->prevIndex(), 1);
    }
    // Back to the press point: nothing is highlighted.
    moveTo(p);
    EXPECT_EQ(menu->prevIndex(), -1);
    touch->up(7, p);
    env.advance(2);
    // The second move stays on item 1, so only one "over" is logged; the return to the press point
    // adds the single "out".
    EXPECT_EQ((std::vector<std::string> { "over 1", "out 1" }), owner->log);
}

// With `wait` set, the menu must keep itself and its pulsing ring on screen until the owner calls
// the completion. Only after that answer does it close and leave its superview.
TEST_F(ContextMenu, ReleasingOnAnItemChoosesItAndWaitsWhenAsked)
{
    owner->wait = true;
    Point p { 640, 400 };
    pressAt(p);
    moveTo(itemCentre(2));
    EXPECT_EQ(menu->prevIndex(), 2);
    // The finger is lifted on item 2's centre, but the point reported below is the original press
    // point.
    touch->up(7, itemCentre(2));
    env.advance(0.05);
    // Closing after a choice tells of no touch-out: what the item showed stays up.
    ASSERT_EQ((std::vector<std::string> { "over 2", "select 2" }), owner->log);
    // The point handed over is the press point in the picture's coordinates.
    EXPECT_NEAR(owner->selectedAt.x, p.x, 1e-9);
    EXPECT_NEAR(owner->selectedAt.y, p.y, 1e-9);
    // The ring pulses for as long as the owner has not answered.
    env.advance(5);
    EXPECT_TRUE(menu->waitingForCallBack());
    EXPECT_NE(menu->superview(), nullptr);
    ASSERT_TRUE(menu->circleLayer());
    EXPECT_TRUE(menu->circleLayer()->animationForKey("circlePulseAnimation"));
    // Answering ends the wait and removes every animation from the ring; the menu then leaves its
    // superview within 0.25 s.
    owner->completion();
    EXPECT_FALSE(menu->waitingForCallBack());
    EXPECT_FALSE(menu->circleLayer()->hasAnimations());
    env.advance(0.25);
    EXPECT_EQ(menu->superview(), nullptr);
}

// A cancel is handled like a release over no item: the highlighted item gets its "out" and nothing
// is selected.
TEST_F(ContextMenu, ACancelledPressClosesTheMenuWithoutAChoice)
{
    pressAt({ 640, 400 });
    moveTo(itemCentre(1));
    touch->cancel(7, itemCentre(1));
    env.advance(2);
    EXPECT_FALSE(menu->isShowing());
    EXPECT_EQ(menu->superview(), nullptr);
    EXPECT_EQ((std::vector<std::string> { "over 1", "out 1" }), owner->log);
    // The next press opens it again.
    pressAt({ 300, 300 });
    EXPECT_TRUE(menu->isShowing());
    touch->up(7, { 300, 300 });
    env.advance(2);
}

TEST_F(ContextMenu, ATouchOnTheMenuItselfClosesIt)
{
    // The action type is set by hand before the menu is touched directly.
    menu->setMenuActionType(0);
    pressAt({ 640, 400 });
    touch->up(7, { 640, 400 });
    // Opened again by hand and touched: it leaves and no longer counts as showing.
    pressAt({ 640, 400 });
    // An empty touch set with a default event is enough; the menu closes at once, without moving
    // the clock.
    menu->touchesBegan({}, Event {});
    EXPECT_FALSE(menu->isShowing());
    EXPECT_EQ(menu->superview(), nullptr);
    touch->up(7, { 640, 400 });
    env.advance(2);
}

// With one item there is no gap to divide the arc into, so the spacing and the item's centre must
// still be finite, and that item must still be selectable. With zero items a press must not open
// the menu.
TEST_F(ContextMenu, OneOrNoItemLaysOutWithoutNaN)
{
    reload(1);
    pressAt({ 640, 400 });
    ASSERT_EQ(menu->itemLocations().size(), 1u);
    EXPECT_TRUE(std::isfinite(menu->angleBetweenItems()));
    EXPECT_TRUE(std::isfinite(itemCentre(0).x) && std::isfinite(itemCentre(0).y));
    moveTo(itemCentre(0));
    EXPECT_EQ(menu->prevIndex(), 0);
    touch->up(7, itemCentre(0));
    env.advance(2);
    EXPECT_EQ(owner->log.back(), "select 0");

    reload(0);
    pressAt({ 640, 400 });
    EXPECT_FALSE(menu->isShowing());
    touch->up(7, { 640, 400 });
    env.advance(1);
}

// A refusal from the data source leaves the menu out of the view tree and calls nothing on the
// delegate.
TEST_F(ContextMenu, TheDataSourceMayKeepItClosed)
{
    owner->allowShow = false;
    pressAt({ 640, 400 });
    EXPECT_FALSE(menu->isShowing());
    EXPECT_EQ(menu->superview(), nullptr);
    touch->up(7, { 640, 400 });
    env.advance(1);
    EXPECT_TRUE(owner->log.empty());
}

} // namespace
