/*
 * Checks the loading indicator of three hexagons and the gradient helper. The indicator is made
 * from a registered builder, sized by one number and centred in a host view. It animates in waves
 * in which the hexagons grow and shrink, and the tests step the clock through a wave to see when a
 * hide takes effect. A hide waits for the running wave to finish before it removes the view and
 * calls its completion, and no new wave starts after it. The gradient test checks a layer added
 * under a view's existing layers.
 */
#include "app/toolkit/LoadingIndicator.h"

#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/ViewGradient.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewBuilders.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

struct Indicator : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 800, 450));
    // The host is offset inside the window, so the centre of its bounds and the centre of its
    // frame are different points.
    std::shared_ptr<View> host = View::create(Rect(100, 50, 300, 200));

    Indicator()
    {
        LoadingIndicator::registerNib();
        window->addSubview(host);
        window->makeKeyAndVisible();
    }
    // Builders are global and are cleared after each test.
    ~Indicator() override { ViewBuilders::reset(); }
};

} // namespace

TEST_F(Indicator, SizedByOneNumberWithItsHexagonsCollapsed)
{
    auto indicator = LoadingIndicator::loadingIndicatorOfSize(20);
    ASSERT_TRUE(indicator);
    // Size 20 gives a frame three sizes wide and one high: 60 by 20.
    EXPECT_EQ(indicator->frame(), Rect(0, 0, 60, 20));
    // All six hexagon size constraints start at zero, so nothing shows until a wave grows them.
    for (auto* constraint : { indicator->hex1Width(), indicator->hex1Height(), indicator->hex2Width(),
             indicator->hex2Height(), indicator->hex3Width(), indicator->hex3Height() })
        EXPECT_EQ(constraint->constant(), 0);
    EXPECT_EQ(indicator->hexView3()->frame().size, Size(0, 0));
    ViewBuilders::reset();
    // Once the builders are cleared the factory returns null.
    EXPECT_FALSE(LoadingIndicator::loadingIndicatorOfSize(20));
}

TEST_F(Indicator, CentredOnTheMiddleOfTheHostsOwnBounds)
{
    auto indicator = LoadingIndicator::loadingIndicatorOfSize(20);
    indicator->showInView(host);
    EXPECT_EQ(indicator->superview(), host.get());
    // 150, 100 is the middle of the host's 300 by 200 bounds; the middle of its frame in the
    // window would be 250, 150.
    EXPECT_EQ(indicator->center(), Point(150, 100));
}

TEST_F(Indicator, AHideWaitsForTheWholeWaveAndCallsBackOnce)
{
    // Runs once with a completion and once with none; a hide with no completion must still remove
    // the view.
    for (bool withCompletion : { true, false }) {
        auto indicator = LoadingIndicator::loadingIndicatorOfSize(20);
        indicator->showInView(host);
        int completions = 0;
        env.advance(0.1);
        // During the first hexagon's growth.
        indicator->hideWithCompletion(withCompletion ? std::function<void()>([&] { ++completions; }) : nullptr);
        env.advance(0.8); // 0.9 s: the third hexagon is still growing
        EXPECT_EQ(indicator->hexView3()->frame().size, Size(20, 20));
        EXPECT_EQ(indicator->hexView1()->frame().size, Size(0, 0)) << "the first is shrinking";
        env.advance(0.78); // 1.68 s
        // Still up at 1.68 s and gone by 1.76 s, so the wave ends between the two.
        EXPECT_EQ(indicator->superview(), host.get());
        EXPECT_EQ(completions, 0);
        env.advance(0.08); // 1.76 s
        EXPECT_EQ(indicator->superview(), nullptr);
        // Four more seconds would span two more waves had the hide not stopped them; the
        // completion still runs only once.
        env.advance(4);
        EXPECT_EQ(completions, withCompletion ? 1 : 0);
        EXPECT_EQ(indicator->hex1Width()->constant(), 0) << "no wave after the hide";
    }
}

TEST_F(Indicator, WavesRepeatATenthOfASecondApart)
{
    auto indicator = LoadingIndicator::loadingIndicatorOfSize(20);
    indicator->showInView(host);
    env.advance(1.76);
    EXPECT_EQ(indicator->hex1Width()->constant(), 0);
    // The gap between waves: at 1.76 s the first hexagon is back at zero, and 0.1 s later the next
    // wave has grown it to the full 20.
    env.advance(0.1); // 1.86 s: the second wave has begun
    EXPECT_EQ(indicator->hex1Width()->constant(), 20);
    EXPECT_EQ(indicator->superview(), host.get());
}

TEST(ViewGradient, RunsAcrossTheViewFromRedToYellowBeneathItsOtherLayers)
{
    TestEnvironment env;
    auto view = View::create(Rect(0, 0, 300, 20));
    view->layer().addSublayer(Layer::create());
    auto gradient = ViewGradient::addGradient(*view);
    // The gradient goes in first among the sublayers, below the layer added before it.
    ASSERT_EQ(view->layer().sublayers().front(), gradient);
    EXPECT_EQ(gradient->frame(), Rect(0, 0, 300, 20));
    EXPECT_EQ(gradient->colors(),
        (std::vector<Color> { AppearanceHelper::spectrumColorRed(), AppearanceHelper::spectrumColorYellow() }));
    // Equal y and rising x make the gradient run horizontally, left to right.
    EXPECT_EQ(gradient->startPoint().y, gradient->endPoint().y);
    EXPECT_LT(gradient->startPoint().x, gradient->endPoint().x);
}
