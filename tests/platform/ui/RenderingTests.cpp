#include "platform/ui/GradientLayer.h"
#include "platform/ui/Image.h"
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
        Screen::main().setScale(1);
        Screen::main().setBounds(Rect(0, 0, 200, 100));
        window = Window::create(Rect(0, 0, 200, 100));
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
    }
    static bool near(const Color& a, const Color& b, double tolerance = 0.03)
    {
        return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance
            && std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
    }
    TestEnvironment env;
    std::shared_ptr<Window> window;
};

class SquareView : public View {
public:
    static std::shared_ptr<SquareView> create(const Rect& f) { return std::shared_ptr<SquareView>(new SquareView(f)); }
    int draws = 0;
    void drawRect(GraphicsContext& g, const Rect& rect) override
    {
        ++draws;
        g.setFillColor(Color::rgb(0, 0, 1));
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
    auto inner = View::create(Rect(5, 5, 10, 10));
    inner->setBackgroundColor(Color::rgb(0, 1, 0));
    red->addSubview(inner);
    auto faded = View::create(Rect(100, 10, 40, 40));
    faded->setBackgroundColor(Color::rgb(0, 0, 0));
    faded->setAlpha(0.5);
    auto hidden = View::create(Rect(150, 10, 40, 40));
    hidden->setBackgroundColor(Color::rgb(1, 0, 1));
    hidden->setHidden(true);
    auto clipped = View::create(Rect(10, 60, 20, 20));
    clipped->setClipsToBounds(true);
    auto overflow = View::create(Rect(10, 0, 40, 20));
    overflow->setBackgroundColor(Color::rgb(0, 0, 1));
    clipped->addSubview(overflow);
    for (auto& v : { red, faded, hidden, clipped })
        window->addSubview(v);

    auto shot = window->snapshot();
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
    window->snapshot();
    EXPECT_EQ(v->draws, 1);
    v->setNeedsDisplay();
    // A half turn puts the drawn half on the right.
    v->setTransform(AffineTransform::rotation(3.14159265358979));
    shot = window->snapshot();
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
    shape->setFillColor(Color::clearColor());
    shape->setStrokeColor(Color::rgb(1, 0, 0));
    shape->setLineWidth(4);
    shape->setStrokeEnd(0.5); // top and right edges only
    auto gradient = GradientLayer::create();
    gradient->setFrame(Rect(110, 0, 40, 100));
    gradient->setColors({ Color::rgb(0, 0, 0), Color::rgb(1, 1, 1) });
    auto rounded = Layer::create();
    rounded->setFrame(Rect(160, 10, 30, 30));
    rounded->setBackgroundColor(Color::rgb(0, 0, 1));
    rounded->setCornerRadius(15);
    rounded->setBorderWidth(2);
    rounded->setBorderColor(Color::rgb(0, 1, 0));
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
