// What a test sets on the screen ends with it: a later test draws at the
// screen's own scale, whatever an earlier backend asked for.
#include "platform/ui/Image.h"
#include "platform/ui/OffscreenBackend.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(Screen, ABackendsSizeAndScaleEndWithTheTestThatSetThem)
{
    {
        TestEnvironment env;
        auto backend = OffscreenBackend::create({ { 800, 450 }, 1 });
        ASSERT_EQ(Window::create(Rect(0, 0, 80, 40))->snapshot()->scale(), 1);
    }
    TestEnvironment env;
    EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 960, 540));
    auto window = Window::create(Rect(0, 0, 80, 40));
    EXPECT_EQ(window->snapshot()->scale(), 2);
    EXPECT_EQ(Image::filled({ 10, 10 }, Color::blackColor())->scale(), 2);
}
