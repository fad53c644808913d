/*
 * Draws small view and layer trees into a 200 by 100 white window and checks single pixels of the
 * snapshot against the colours the frames, layers and animations should give. The fixture sets the
 * main screen to scale 1 before making the window, so a pixel coordinate passed to pixelAt is the
 * same number as a point in window coordinates. Each test builds its views, adds them to the
 * window, takes window->snapshot() and reads pixels. Colours are compared per channel within a
 * tolerance rather than exactly. Tests that depend on time move the TestEnvironment clock with
 * advance and sample at chosen moments.
 */
#include "platform/foundation/PixelBuffer.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class Rendering : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scale 1 makes one snapshot pixel one point, which every pixelAt coordinate in this file
        // relies on.
        Screen::main().setScale(1);
        Screen::main().setBounds(Rect(0, 0, 200, 100));
        window = Window::create(Rect(0, 0, 200, 100));
        // White is what the checks expect wherever nothing is drawn: hidden, clipped, trimmed or
        // rounded-off areas.
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
    }
    // True only when all four channels are within tolerance; with the default 0.03, a red of 0.98
    // against 1 passes and 0.96 fails.
    static bool near(const Color& a, const Color& b, double tolerance = 0.03)
    {
        return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance
            && std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
    }
    // Declared before window, so by C++ member order the window is destroyed first and the
    // environment outlives it.
    TestEnvironment env;
    std::shared_ptr<Window> window;
};

// Fills only the left half of the rect it is given, so a rotation shows up as the blue half
// changing sides, and counts drawRect calls so tests can tell a cached drawing from a redraw.
class SquareView : public View {
public:
    // The constructor is private through the using-declaration, so std::make_shared cannot reach
    // it and the object is wrapped with new instead.
    static std::shared_ptr<SquareView> create(const Rect& f) { return std::shared_ptr<SquareView>(new SquareView(f)); }
    int draws = 0;
    void drawRect(GraphicsContext& g, const Rect& rect) override
    {
        ++draws;
        g.setFillColor(Color::rgb(0, 0, 1));
        // With the 40 by 40 view this fills x 0 to 20 of the view; at frame origin 20 that is
        // window x 20 to 40, so pixel 25 reads blue and 55 white.
        g.fillRect(Rect(0, 0, rect.width() / 2, rect.height()));
    }

private:
    using View::View;
};

} // namespace

TEST_F(Rendering, ComposedViewsLandWhereTheirFramesSay)
{
    auto red = View::create(Rect(10, 10, 50, 40));
    red->setBackgroundColor(Color::rgb(1, 0, 0));
    // Subview frames are in the parent's coordinates: 5,5 inside the red view at 10,10 puts the
    // green square at window 15 to 25, which is why 17,17 reads green.
    auto inner = View::create(Rect(5, 5, 10, 10));
    inner->setBackgroundColor(Color::rgb(0, 1, 0));
    red->addSubview(inner);
    auto faded = View::create(Rect(100, 10, 40, 40));
    faded->setBackgroundColor(Color::rgb(0, 0, 0));
    // Black at half alpha over the white window blends to 0.5 on each colour channel, the value
    // checked at 120,30.
    faded->setAlpha(0.5);
    auto hidden = View::create(Rect(150, 10, 40, 40));
    hidden->setBackgroundColor(Color::rgb(1, 0, 1));
    hidden->setHidden(true);
    // clipped has no background of its own, so only its subview can show inside it.
    auto clipped = View::create(Rect(10, 60, 20, 20));
    clipped->setClipsToBounds(true);
    // overflow starts 10 points into clipped and is 40 wide, reaching window x 60 while clipped
    // ends at x 30; 25,65 is inside both, 35,65 only inside the overflow and must stay white.
    auto overflow = View::create(Rect(10, 0, 40, 20));
    overflow->setBackgroundColor(Color::rgb(0, 0, 1));
    clipped->addSubview(overflow);
    for (auto& v : { red, faded, hidden, clipped })
        window->addSubview(v);

    auto shot = window->snapshot();
    // ASSERT stops the test here if there is no snapshot, since every later check dereferences it.
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near(shot->pixelAt(12, 12), Color::rgb(1, 0, 0)));
    EXPECT_TRUE(near(shot->pixelAt(17, 17), Color::rgb(0, 1, 0)));
    EXPECT_TRUE(near(shot->pixelAt(120, 30), Color::white(0.5)));
    EXPECT_TRUE(near(shot->pixelAt(170, 30), Color::whiteColor()));
    EXPECT_TRUE(near(shot->pixelAt(25, 65), Color::rgb(0, 0, 1)));
    EXPECT_TRUE(near(shot->pixelAt(35, 65), Color::whiteColor())) << "the overflow is clipped";
}

TEST_F(Rendering, ViewDrawingIsCachedUntilMarkedDirtyAndTransformsApply)
{
    auto v = SquareView::create(Rect(20, 20, 40, 40));
    window->addSubview(v);
    auto shot = window->snapshot();
    EXPECT_TRUE(near(shot->pixelAt(25, 40), Color::rgb(0, 0, 1)));
    EXPECT_TRUE(near(shot->pixelAt(55, 40), Color::whiteColor()));
    // A second snapshot with nothing marked dirty must reuse the cached drawing, so draws stays at
    // 1.
    window->snapshot();
    EXPECT_EQ(v->draws, 1);
    v->setNeedsDisplay();
    // A half turn puts the drawn half on the right.
    v->setTransform(AffineTransform::rotation(3.14159265358979));
    shot = window->snapshot();
    // The redraw requested by setNeedsDisplay makes draws 2; the checks expect the rotated view to
    // stay in place with its halves swapped, blue now at 55 and white at 25.
    EXPECT_EQ(v->draws, 2);
    EXPECT_TRUE(near(shot->pixelAt(55, 40), Color::rgb(0, 0, 1)));
    EXPECT_TRUE(near(shot->pixelAt(25, 40), Color::whiteColor()));
}

TEST_F(Rendering, LayersDrawShapesGradientsBordersAndCorners)
{
    auto host = View::create(Rect(0, 0, 200, 100));
    window->addSubview(host);
    auto shape = ShapeLayer::create();
    shape->setFrame(Rect(0, 0, 100, 100));
    shape->setPath(BezierPath::rect(Rect(10, 10, 80, 80)));
    // A clear fill leaves the inside of the rectangle white, so only the stroke can colour pixels.
    shape->setFillColor(Color::clearColor());
    shape->setStrokeColor(Color::rgb(1, 0, 0));
    // The checks sample on the path's own lines, y 10 for the top and x 90 for the right, which
    // the 4-point stroke covers.
    shape->setLineWidth(4);
    shape->setStrokeEnd(0.5); // top and right edges only
    auto gradient = GradientLayer::create();
    gradient->setFrame(Rect(110, 0, 40, 100));
    // The checks expect black at the top of the 100-point layer fading to white at the bottom: red
    // under 0.1 at y 5, over 0.9 at y 95.
    gradient->setColors({ Color::rgb(0, 0, 0), Color::rgb(1, 1, 1) });
    auto rounded = Layer::create();
    rounded->setFrame(Rect(160, 10, 30, 30));
    rounded->setBackgroundColor(Color::rgb(0, 0, 1));
    // A radius of 15 on a 30 by 30 layer rounds it to a circle, so 161,11, one point inside the
    // frame's corner, falls outside the shape and reads white; 175,11 is one point below the
    // middle of the top edge, inside the 2-point green border.
    rounded->setCornerRadius(15);
    rounded->setBorderWidth(2);
    rounded->setBorderColor(Color::rgb(0, 1, 0));
    // The sublayers are added inside Transaction::withoutActions and the snapshot follows with no
    // clock advance, so the checks read them as set.
    Transaction::withoutActions([&] {
        host->layer().addSublayer(shape);
        host->layer().addSublayer(gradient);
        host->layer().addSublayer(rounded);
    });
    auto shot = window->snapshot();
    EXPECT_TRUE(near(shot->pixelAt(50, 10), Color::rgb(1, 0, 0))) << "top edge stroked";
    EXPECT_TRUE(near(shot->pixelAt(90, 50), Color::rgb(1, 0, 0))) << "right edge stroked";
    EXPECT_TRUE(near(shot->pixelAt(50, 90), Color::whiteColor())) << "bottom edge trimmed away";
    EXPECT_LT(shot->pixelAt(130, 5).red, 0.1);
    EXPECT_GT(shot->pixelAt(130, 95).red, 0.9);
    EXPECT_TRUE(near(shot->pixelAt(161, 11), Color::whiteColor())) << "corner rounded off";
    EXPECT_TRUE(near(shot->pixelAt(175, 25), Color::rgb(0, 0, 1)));
    EXPECT_TRUE(near(shot->pixelAt(175, 11), Color::rgb(0, 1, 0))) << "border on top";
}

TEST_F(Rendering, PatternsPixelBuffersAndBlurredBackdrops)
{
    auto hatch = View::create(Rect(0, 0, 40, 40));
    hatch->setBackgroundColor(Color::pattern(Image::named("crop_movie_pattern")));
    window->addSubview(hatch);
    // BGRA32 stores each pixel as four bytes in the order blue, green, red, alpha, so setting byte
    // 2 to 255 makes a pixel red.
    auto frame = PixelBuffer::create(PixelFormat::BGRA32, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // row gives a byte pointer to the start of row y; each pixel takes four bytes, so
            // adding x * 4 reaches pixel x.
            auto* p = frame->row<std::uint8_t>(0, y) + x * 4;
            p[0] = 0, p[1] = 0, p[2] = x < 2 ? 255 : 0, p[3] = 255; // left half red, right half black
        }
    auto preview = View::create(Rect(50, 0, 40, 40));
    // The 4 by 4 buffer is shown across the 40-point view: columns 0 and 1 cover window x 50 to 70
    // and are red, columns 2 and 3 cover 70 to 90 and are black, hence the probes at 55 and 85.
    preview->layer().setContentsPixelBuffer(frame);
    window->addSubview(preview);
    // A sharp black and white edge, blurred where the effect view covers it.
    auto edge = View::create(Rect(100, 0, 50, 100));
    edge->setBackgroundColor(Color::blackColor());
    window->addSubview(edge);
    // The blur covers x 130 to 170 and y 50 to 100, straddling the black edge at x 150 in its
    // lower half only.
    auto blur = VisualEffectView::create(BlurEffectStyle::Light, Rect(130, 50, 40, 50));
    window->addSubview(blur);

    auto shot = window->snapshot();
    // The hatch repeats: every 8 points the same pixel comes back.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(near(shot->pixelAt(3 + 8 * k, 5), shot->pixelAt(3, 5)));
    // The pattern is compared against white, so a red channel under 0.7 shows that dark hatching
    // was drawn at all.
    EXPECT_LT(shot->pixelAt(3, 5).red, 0.7) << "dark hatching over white";
    EXPECT_TRUE(near(shot->pixelAt(55, 20), Color::rgb(1, 0, 0), 0.05));
    EXPECT_TRUE(near(shot->pixelAt(85, 20), Color::blackColor(), 0.05));
    // 148,20 is above the blur's top at y 50, so the black view is read unblurred.
    EXPECT_TRUE(near(shot->pixelAt(148, 20), Color::blackColor())) << "outside the blur the edge is sharp";
    // 148,75 is inside the blur and two points from the edge, so white from the right mixes in and
    // red lands strictly between black and white.
    double blurred = shot->pixelAt(148, 75).red;
    EXPECT_GT(blurred, 0.2) << "inside it, white bleeds over the edge";
    EXPECT_LT(blurred, 0.9);
}

TEST_F(Rendering, ShadowsFollowWhatTheLayerDrawsUnlessGivenAPath)
{
    // Opaque black with radius 0 gives a hard-edged shadow, so a probe is either fully dark or
    // untouched; the offset alone decides where it falls.
    auto castShadow = [](Layer& layer, Size offset) {
        layer.setShadowColor(Color::blackColor());
        layer.setShadowOpacity(1);
        layer.setShadowRadius(0);
        layer.setShadowOffset(offset);
    };
    // White text on the white window is itself invisible, so any dark pixel near the glyph can
    // only come from a shadow.
    auto whiteText = [](const Rect& frame) {
        auto label = Label::create(frame);
        label->setText("W");
        label->setFont(Font::boldSystemFont(24));
        label->setTextColor(Color::whiteColor());
        return label;
    };
    // White text on white: only a shadow shows.
    auto text = whiteText(Rect(0, 0, 100, 40));
    // This shadow is set on the label's layer, while ownShadow below uses the label's own text
    // shadow properties.
    castShadow(text->layer(), { 2, 2 });
    auto ownShadow = whiteText(Rect(110, 50, 90, 50));
    ownShadow->setShadowColor(Color::blackColor());
    ownShadow->setShadowOffset({ 2, 2 });
    auto opaque = View::create(Rect(110, 0, 30, 30));
    opaque->setBackgroundColor(Color::rgb(1, 0, 0));
    // The 30 by 30 view at y 0 with offset 0,10 casts onto y 10 to 40; only y 30 to 40 shows below
    // it, where the probe at y 32 to 38 sits.
    castShadow(opaque->layer(), { 0, 10 });
    auto withPath = View::create(Rect(150, 0, 30, 30));
    withPath->setBackgroundColor(Color::rgb(1, 0, 0));
    // The path is 10 by 10 at the layer's origin, so with offset 0,30 the shadow covers window x
    // 150 to 160, y 30 to 40, and none of the layer's other 20 points of width casts.
    withPath->layer().setShadowPath(BezierPath::rect(Rect(0, 0, 10, 10)));
    castShadow(withPath->layer(), { 0, 30 });
    // Off the left edge, shadowing onto the screen.
    auto offscreen = View::create(Rect(-30, 50, 30, 20));
    offscreen->setBackgroundColor(Color::rgb(0, 0, 1));
    castShadow(offscreen->layer(), { 20, 0 });
    // clearParent has no background, so only the green child at window 40 to 50, 50 to 60 casts;
    // offset 0,20 puts its shadow at y 70 to 80, and the rest of the parent casts nothing.
    auto clearParent = View::create(Rect(40, 50, 60, 40));
    auto child = View::create(Rect(0, 0, 10, 10));
    child->setBackgroundColor(Color::rgb(0, 1, 0));
    clearParent->addSubview(child);
    castShadow(clearParent->layer(), { 0, 20 });
    for (auto& v : std::vector<std::shared_ptr<View>> { text, ownShadow, opaque, withPath, offscreen, clearParent })
        window->addSubview(v);

    auto shot = window->snapshot();
    // Returns the lowest red value over the integer pixels of r, starting from 1; the probed areas
    // hold only white or red content, both with red 1, so a value under 0.2 means the black shadow
    // reached them.
    auto darkest = [&](const Rect& r) {
        double d = 1;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x)
                d = std::min(d, shot->pixelAt(x, y).red);
        return d;
    };
    struct Probe {
        const char* what;
        Rect area;
        bool shadowed;
    };
    // Each probe states whether its area should contain shadow, and the check compares that with
    // darkest below 0.2.
    for (auto& p : std::initializer_list<Probe> {
             { "beside the glyph", Rect(0, 0, 40, 40), true },
             { "in the label's bounds, away from the text", Rect(60, 5, 40, 35), false },
             { "the label's own text shadow", Rect(110, 50, 40, 50), true },
             { "under an opaque background", Rect(120, 32, 10, 6), true },
             { "under the shadow path", Rect(152, 32, 6, 6), true },
             { "beside the shadow path", Rect(165, 32, 10, 6), false },
             { "shadow of a layer off the screen", Rect(0, 55, 8, 10), true },
             { "past that shadow", Rect(22, 55, 10, 10), false },
             { "under a sublayer", Rect(42, 72, 6, 6), true },
             { "under the clear rest of its superlayer", Rect(60, 72, 30, 15), false },
         })
        EXPECT_EQ(darkest(p.area) < 0.2, p.shadowed) << p.what << ": darkest " << darkest(p.area);
}

TEST_F(Rendering, CrossDissolvesBlendOldAndNewAndAlertWindowsStayOnTop)
{
    auto card = View::create(Rect(0, 0, 100, 100));
    card->setBackgroundColor(Color::rgb(1, 0, 0));
    window->addSubview(card);
    // The change to blue happens inside a one-second transition with a linear curve, so the view
    // cross-dissolves from red to blue.
    View::transition(*card, 1.0, { AnimationCurve::Linear, std::nullopt, false, false, true, true },
        [&] { card->setBackgroundColor(Color::rgb(0, 0, 1)); });
    // Half way through a linear dissolve, red and blue each read about 0.5.
    env.advance(0.5);
    Color mid = window->snapshot()->pixelAt(50, 50);
    EXPECT_NEAR(mid.red, 0.5, 0.05);
    EXPECT_NEAR(mid.blue, 0.5, 0.05);
    // 0.5 plus 0.6 seconds is past the one-second end, so the pixel is plain blue.
    env.advance(0.6);
    EXPECT_TRUE(near(window->snapshot()->pixelAt(50, 50), Color::rgb(0, 0, 1)));

    auto alert = Window::create(Rect(0, 0, 200, 100));
    alert->setWindowLevel(WindowLevelAlert);
    auto box = View::create(Rect(150, 50, 20, 20));
    box->setBackgroundColor(Color::rgb(0, 1, 0));
    alert->addSubview(box);
    alert->makeKeyAndVisible();
    window->makeKeyAndVisible(); // shown later, but on a lower level
    // The screen snapshot composites every visible window; the green box at 150 to 170, 50 to 70
    // shows even though the white window was made key after the alert.
    auto screen = Screen::main().snapshot();
    EXPECT_TRUE(near(screen->pixelAt(160, 60), Color::rgb(0, 1, 0)));
    // visibleWindows ends with the alert, which the check expects to stay last despite the other
    // window being shown later.
    EXPECT_EQ(Window::visibleWindows().back(), alert);
}

TEST_F(Rendering, ImageViewsPlayFramesOnTheClockAndThenShowTheirStillImage)
{
    auto red = Image::filled({ 10, 10 }, Color::rgb(1, 0, 0), 1);
    auto green = Image::filled({ 10, 10 }, Color::rgb(0, 1, 0), 1);
    auto blue = Image::filled({ 10, 10 }, Color::rgb(0, 0, 1), 1);
    auto still = Image::filled({ 10, 10 }, Color::whiteColor(), 1);
    // The still image is what the view shows once frame animation ends.
    auto view = ImageView::create(still);
    window->addSubview(view);
    view->setAnimationImages({ red, green, blue });
    // Three frames over 0.3 seconds gives 0.1 seconds each, and two repeats make 0.6 seconds in
    // all.
    view->setAnimationDuration(0.3);
    view->setAnimationRepeatCount(2);
    view->startAnimating();
    std::vector<std::shared_ptr<const Image>> seen;
    env.advance(0.05); // look in the middle of each frame
    // Samples at 0.05, 0.15 through 0.55 seconds fall in the middle of the six frames; the loop
    // leaves the clock at 0.65, past the end, so the view has stopped and shows the still image.
    for (int i = 0; i < 6; ++i) {
        seen.push_back(view->displayedImage());
        env.advance(0.1);
    }
    EXPECT_EQ(seen, (std::vector<std::shared_ptr<const Image>> { red, green, blue, red, green, blue }));
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->displayedImage(), still);
}
