/*
 * Drives a force-sensitive button with injected touches and checks what it tells its delegate
 * against ordinary tap events. The fixture puts the button in a visible window, sets a Recorder as
 * its delegate and counts touch-up-inside taps. press scales force ratios by a maximum, injects
 * one touch and moves the clock past it.
 */
#include "app/toolkit/Touch3DButton.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class Recorder : public Touch3DButtonDelegate {
public:
    std::vector<std::string> events;
    // Each callback appends its name and force as text, so one expectation can compare the whole
    // ordered sequence.
    void touch3DButtonTouchBeganWithForce(Touch3DButton&, double f) override { events.push_back("began " + text(f)); }
    void touch3DButtonTouchChangedWithForce(Touch3DButton&, double f) override { events.push_back("changed " + text(f)); }
    void touch3DButtonTouchEndedWithForce(Touch3DButton&, double f) override { events.push_back("ended " + text(f)); }
    void touch3DButtonTouchCancelled(Touch3DButton&) override { events.push_back("cancelled"); }
    void touch3DButtonDidReachCommitForce(Touch3DButton&) override { events.push_back("commit"); }

private:
    static std::string text(double f)
    {
        char b[16];
        // Two decimals keep expectations exact despite rounding: a ratio of 0.21 normalises to
        // 0.42 and prints as 0.42.
        std::snprintf(b, sizeof b, "%.2f", f);
        return b;
    }
};

class Touch3D : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window::create(Rect(0, 0, 300, 200));
        button = Touch3DButton::create(Rect(50, 50, 100, 60));
        window->addSubview(button);
        window->makeKeyAndVisible();
        inject = TouchInjector(window);
        button->setDelegate(delegate);
        button->addTarget(ControlEventTouchUpInside, [this](Control&, const Event*) { ++taps; });
    }
    // Presses with the given force ratios (of a maximum of 1) and lifts.
    void press(const std::vector<double>& ratios, double maximum = 1)
    {
        std::vector<double> forces;
        for (double r : ratios)
            forces.push_back(r * maximum);
        // The extra tenth of a second past the injected gesture lets the lift and its callbacks
        // arrive before the test checks.
        env.advance(inject.pressWithForce({ 100, 80 }, forces, maximum) + 0.1);
    }
    TestEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<Touch3DButton> button;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
    TouchInjector inject { nullptr };
    int taps = 0;
};

} // namespace

TEST(Touch3DButtonForce, NormalisedOverTheLowerHalf)
{
    // The force is divided by half the maximum and clamped at 1: 3 of 6 and 5 of 6 both give 1.0,
    // and 1.5 of 6 gives 0.5.
    EXPECT_DOUBLE_EQ(Touch3DButton::normalizeForce(3, 6), 1.0);
    EXPECT_DOUBLE_EQ(Touch3DButton::normalizeForce(5, 6), 1.0);
    EXPECT_DOUBLE_EQ(Touch3DButton::normalizeForce(1.5, 6), 0.5);
    // A device without force measurement: no NaN.
    EXPECT_EQ(Touch3DButton::normalizeForce(0, 0), 0.0);
    EXPECT_EQ(Touch3DButton::forceRatio(0, 0), 0.0);
    EXPECT_FALSE(std::isnan(Touch3DButton::forceRatio(1, 0)));
}

TEST_F(Touch3D, LightPressIsAnOrdinaryTap)
{
    // Ratios up to 0.2 never start a pressure gesture, so the delegate hears nothing and the press
    // counts as one tap.
    press({ 0.1, 0.2, 0.2 });
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(taps, 1);
}

TEST_F(Touch3D, PressureGestureReportsAndNeverTaps)
{
    // The lifting touch carries no force any more.
    press({ 0.1, 0.21, 0.3, 0.4 });
    // 0.21 of the maximum starts the gesture at 0.21 / 0.5 = 0.42, and later samples are doubled
    // the same way.
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "began 0.42", "changed 0.60", "changed 0.80", "ended 0.00" }));
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(button->isTracking3D());
}

TEST_F(Touch3D, CommitComesOnTheMoveAfterTheBeginning)
{
    press({ 0.1, 0.8, 0.9, 0.9 });
    // 0.8 normalises to 1.6 and is clamped to 1.00. Commit comes on the next move, and after it
    // neither changed nor ended is reported.
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "began 1.00", "commit" }));
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(Touch3D, WithoutForceMeasurementOnlyTaps)
{
    // A force and maximum of 0 stand for a device that measures no force.
    inject.down(1, { 100, 80 }, 0, 0);
    inject.move(1, { 101, 80 }, 0, 0);
    inject.up(1, { 101, 80 });
    env.runUntilIdle();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(taps, 1);
}

TEST_F(Touch3D, CancelTellsTheDelegateButQuietCancelDoesNot)
{
    inject.down(1, { 100, 80 }, 0.1, 1);
    inject.move(1, { 100, 80 }, 0.5, 1);
    inject.cancel(1, { 100, 80 });
    env.runUntilIdle();
    EXPECT_EQ(delegate->events.back(), "cancelled");
    delegate->events.clear();
    inject.down(2, { 100, 80 }, 0.1, 1);
    env.runUntilIdle();
    // cancelTracking stops tracking without a delegate call, unlike a cancelled touch, which
    // reports cancelled.
    button->cancelTracking();
    EXPECT_FALSE(button->isTracking());
    EXPECT_TRUE(delegate->events.empty());
}
