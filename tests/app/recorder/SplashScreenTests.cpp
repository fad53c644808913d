/*
 * Tests the splash screen's 25-frame list and that playing the animation ends in one delegate call
 * about 2.05 s after start, with the last frame shown and both views faded out. The Listener
 * counts calls and stamps each one with the test clock; the fixture records the start time only
 * after the window is shown.
 */
#include "app/recorder/SplashScreenViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class Listener : public SplashScreenViewControllerDelegate {
public:
    int finished = 0;
    // Stays -1 until the delegate is called.
    double at = -1;
    TestEnvironment* env = nullptr;
    void spashScreenViewControllerDidFinishAnimation(SplashScreenViewController&) override
    {
        ++finished;
        at = Clock::toSeconds(env->clock().now());
    }
};

class Splash : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener->env = &env;
        window = Window::create(Rect(0, 0, 480, 270));
        splash = SplashScreenViewController::create();
        splash->setDelegate(listener);
        window->setRootViewController(splash);
        window->makeKeyAndVisible();
        start = Clock::toSeconds(env.clock().now());
    }
    TestEnvironment env;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<Window> window;
    std::shared_ptr<SplashScreenViewController> splash;
    double start = 0;
};

} // namespace

TEST(SplashFrames, TwentyFiveInOrderAndAllPresent)
{
    auto names = SplashScreenViewController::animationImageNames();
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(names[0], "transparent");
    // Frames 0 to 2 are transparent and Intro_1 to Intro_22 fill indices 3 to 24.
    EXPECT_EQ(names[2], "transparent");
    EXPECT_EQ(names[3], "Intro_1");
    EXPECT_EQ(names[24], "Intro_22");
    for (auto& name : names)
        EXPECT_NE(Image::named(name), nullptr) << name;
}

TEST_F(Splash, FadesAndTellsTheDelegateOnceAfterAboutTwoSeconds)
{
    splash->playAnimation();
    ASSERT_TRUE(splash->animationImageView()->isAnimating());
    // Playing again while the frames run changes nothing.
    splash->playAnimation();
    env.advance(1.0);
    EXPECT_EQ(listener->finished, 0);
    // By 4 s in, exactly one call has arrived.
    env.advance(3.0);
    EXPECT_EQ(listener->finished, 1);
    EXPECT_NEAR(listener->at - start, 2.05, 0.05);
    EXPECT_EQ(splash->animationImageView()->image(), Image::named("Intro_22"));
    EXPECT_EQ(splash->animationImageView()->alpha(), 0);
    EXPECT_EQ(splash->backgroundView()->alpha(), 0);
}

TEST_F(Splash, RotationRestartStillEndsOnce)
{
    splash->playAnimation();
    env.advance(0.5);
    // Pausing hides the frames; playing again afterwards must still finish only once.
    splash->pauseAnimation();
    EXPECT_TRUE(splash->animationImageView()->isHidden());
    splash->playAnimation();
    env.advance(5);
    EXPECT_EQ(listener->finished, 1);
}
