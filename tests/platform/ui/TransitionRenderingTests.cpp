/*
 * Runs each sliding transition kind for half of its one-second duration over a 100-point view at
 * the left edge of a 200-point white window, then samples a snapshot at x 25, x 75 and x 150. The
 * red picture passed to create is the old content and the blue background set afterwards is the
 * new one, so each case states which half shows which colour.
 */
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

// Halfway through a red-to-blue transition of a 100 x 100 view at the
// window's left edge: which colour shows at a left and a right probe.
TEST(TransitionAnimation, SlidingKindsMoveThePicturesAlongTheirDirection)
{
    TestEnvironment env;
    Screen::main().setScale(1);
    Screen::main().setBounds(Rect(0, 0, 200, 100));
    using T = TransitionAnimation::Type;
    using S = TransitionAnimation::Subtype;
    const Color red = Color::rgb(1, 0, 0), blue = Color::rgb(0, 0, 1), white = Color::whiteColor();
    struct Case {
        T type;
        S subtype;
        Color left, right, outside; // at x 25, x 75, and x 150 (beyond the view: always the window)
    };
    for (auto c : { Case { T::MoveIn, S::FromRight, red, blue, white },
             Case { T::MoveIn, S::FromLeft, blue, red, white }, Case { T::Push, S::FromRight, red, blue, white },
             Case { T::Reveal, S::FromRight, red, blue, white }, Case { T::Reveal, S::FromLeft, blue, red, white } }) {
        // The trace number is type times ten plus subtype, identifying the failing case.
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + static_cast<int>(c.subtype));
        auto window = Window::create(Rect(0, 0, 200, 100));
        window->setBackgroundColor(white);
        window->makeKeyAndVisible();
        auto card = View::create(Rect(0, 0, 100, 100));
        window->addSubview(card);
        auto transition = TransitionAnimation::create(Image::filled({ 100, 100 }, red, 1));
        transition->duration = 1;
        transition->type = c.type;
        transition->subtype = c.subtype;
        card->layer().addAnimation(transition, "crossfade");
        // The background changes after the animation is added, so blue is what the transition
        // reveals.
        card->setBackgroundColor(blue);
        env.advance(0.5);
        auto picture = window->snapshot();
        // Only red and blue are compared, within 0.05. White has both at 1, so it matches neither
        // red nor blue.
        auto same = [](Color a, Color b) { return std::abs(a.red - b.red) < 0.05 && std::abs(a.blue - b.blue) < 0.05; };
        EXPECT_TRUE(same(picture->pixelAt(25, 50), c.left));
        EXPECT_TRUE(same(picture->pixelAt(75, 50), c.right));
        EXPECT_TRUE(same(picture->pixelAt(150, 50), c.outside)) << "clipped to the view";
        window->setHidden(true);
    }
}
