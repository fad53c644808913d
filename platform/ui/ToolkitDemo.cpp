/*
 * Builds and runs the toolkit demo: a camera-style screen inside a navigation controller that can
 * push the lists screen. DemoViewController builds the whole view tree in viewDidLoad: a generated
 * scene, blurred header and panel, framing grid, record button, animated step timer, exposure
 * controls and function buttons. Each control's handler captures only the views it updates, plus a
 * weak link back to the controller for navigation. run either renders one screenshot offscreen on
 * a virtual clock or opens an SDL window and hands control to its event loop.
 */
#include "platform/ui/ToolkitDemo.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/OffscreenBackend.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ToolkitDemoLists.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

namespace {

const Color Orange = Color::rgb(0.968, 0.576, 0.118);
const Color OffWhite = Color::white(0.9);

// A calm dusk scene in a camera-sized buffer: sky, sun, hills and water.
std::shared_ptr<PixelBuffer> makeScene(int w, int h)
{
    // Returns null when the buffer cannot be created.
    auto buffer = PixelBuffer::create(PixelFormat::BGRA32, w, h);
    if (!buffer)
        return nullptr;
    for (int y = 0; y < h; ++y) {
        // Bytes are written in B, G, R, A order to match BGRA32; v and u are the row and column as
        // fractions of the height and width.
        auto* row = buffer->row<std::uint8_t>(0, y);
        double v = double(y) / h;
        for (int x = 0; x < w; ++x) {
            double u = double(x) / w;
            double r, g, b;
            // A wavy horizon sits about 62 % of the way down; sky is drawn above it and water
            // below.
            double horizon = 0.62 + 0.06 * std::sin(u * 5.0) + 0.03 * std::sin(u * 13.0 + 1.0);
            if (v < horizon) {
                double t = v / horizon;
                r = 0.16 + 0.80 * t;
                g = 0.22 + 0.42 * t;
                b = 0.42 + 0.02 * t;
                // Distance from the sun's centre with the vertical axis squashed; the glow falls
                // off exponentially with it, and close enough the pixel is the solid sun disc.
                double d = std::hypot(u - 0.68, (v - 0.52) * 0.6);
                double glow = std::exp(-d * 9);
                r += 0.6 * glow;
                g += 0.45 * glow;
                b += 0.2 * glow;
                if (d < 0.035)
                    r = 1, g = 0.93, b = 0.75;
            } else {
                double t = (v - horizon) / (1 - horizon);
                r = 0.10 - 0.06 * t;
                g = 0.09 - 0.05 * t;
                b = 0.12 - 0.06 * t;
                // A streak under the sun, striped by a sine of the row and fading with depth.
                double shimmer = std::exp(-std::abs(u - 0.68) * 14) * (0.5 + 0.5 * std::sin(v * 220));
                r += 0.35 * shimmer * (1 - t);
                g += 0.22 * shimmer * (1 - t);
                b += 0.08 * shimmer * (1 - t);
            }
            // Clamped before scaling because the glow can push a channel past 1; 1.0 maps to 255.
            auto px = [](double c) { return std::uint8_t(std::clamp(c, 0.0, 1.0) * 255); };
            row[x * 4 + 0] = px(b);
            row[x * 4 + 1] = px(g);
            row[x * 4 + 2] = px(r);
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

std::shared_ptr<Label> makeLabel(const std::string& text, const char* face, double size, const Color& color,
    TextAlignment alignment = TextAlignment::Left)
{
    auto label = Label::create();
    label->setText(text);
    // A face fontconfig does not know falls back to the system font at the same size.
    label->setFont(Font::withName(face, size).value_or(Font::systemFont(size)));
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    return label;
}

class DemoViewController : public ViewController {
public:
    void viewDidLoad() override
    {
        auto root = view();
        root->setBackgroundColor(Color::blackColor());
        Rect b = root->bounds();

        // The preview fills the root and resizes with it; aspect-fill crops the 960×540 scene to
        // the view's shape.
        auto preview = View::create(b);
        preview->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        preview->layer().setContentsGravity(ContentsGravity::ResizeAspectFill);
        preview->layer().setContentsPixelBuffer(makeScene(960, 540));
        root->addSubview(preview);

        // Top information strip on a dark blur.
        auto header = VisualEffectView::create(BlurEffectStyle::Dark, Rect(0, 0, b.width(), 44));
        header->setAutoresizingMask(FlexibleWidth);
        root->addSubview(header);
        // Each pair is a value and its caption, laid out in 104-point columns starting at x 16.
        const char* items[][2] = { { "4K", "RESOLUTION" }, { "24", "FPS" }, { "1/48", "SHUTTER" }, { "ISO 400", "GAIN" },
            { "5600K", "WHITE BAL." }, { "HEVC", "CODEC" } };
        double x = 16;
        for (auto& item : items) {
            auto value = makeLabel(item[0], "HelveticaNeueLTStd-MdCn", 17, Color::whiteColor());
            value->setFrame(Rect(x, 5, 90, 20));
            auto caption = makeLabel(item[1], "HelveticaNeueLTStd-LtCn", 10, Color::white(0.7));
            caption->setFrame(Rect(x, 25, 90, 13));
            header->contentView().addSubview(value);
            header->contentView().addSubview(caption);
            x += 104;
        }
        auto battery = makeLabel("87%", "HelveticaNeueLTStd-Roman", 13, OffWhite, TextAlignment::Right);
        // Right-aligned with a 16-point margin from the right edge.
        battery->setFrame(Rect(b.width() - 70, 14, 54, 16));
        header->contentView().addSubview(battery);

        // Framing grid and crop guides as plain layers.
        auto grid = ShapeLayer::create();
        grid->setFrame(b);
        // Two vertical and two horizontal lines split the area below the 44-point header into
        // thirds; with width 900 the verticals sit at 300 and 600.
        BezierPath lines;
        for (int i = 1; i < 3; ++i) {
            lines.moveTo({ b.width() * i / 3, 44 });
            lines.lineTo({ b.width() * i / 3, b.height() });
            lines.moveTo({ 0, 44 + (b.height() - 44) * i / 3 });
            lines.lineTo({ b.width(), 44 + (b.height() - 44) * i / 3 });
        }
        grid->setPath(lines);
        grid->setFillColor(Color::clearColor());
        grid->setStrokeColor(Color::white(0.5, 0.4));
        grid->setLineWidth(1);
        Transaction::withoutActions([&] { preview->layer().addSublayer(grid); });

        // Record counter and record button on the right.
        auto counter = makeLabel("00:01:24", "HelveticaNeueLTStd-LtCn", 22, Color::whiteColor(), TextAlignment::Center);
        counter->setFrame(Rect(b.width() - 130, 60, 110, 26));
        // A half-transparent black shadow one point below the counter lifts it off the bright
        // scene.
        counter->setShadowColor(Color::blackColor().withAlpha(0.5));
        counter->setShadowOffset({ 0, 1 });
        root->addSubview(counter);

        // A 70-point circle near the right edge, centred vertically; the red dot inside has
        // interaction off, so taps reach the button.
        auto record = Button::create(ButtonType::Custom, Rect(b.width() - 110, b.height() / 2 - 35, 70, 70));
        record->layer().setCornerRadius(35);
        record->layer().setBorderWidth(4);
        record->layer().setBorderColor(Color::whiteColor());
        auto dot = View::create(Rect(12, 12, 46, 46));
        dot->setBackgroundColor(Color::rgb(0.92, 0.16, 0.14));
        dot->layer().setCornerRadius(23);
        dot->setUserInteractionEnabled(false);
        record->addSubview(dot);
        // Each tap toggles selection and springs the dot to a smaller rounded square (scale 0.6,
        // radius 8) or back to a circle.
        record->addTarget(ControlEventTouchUpInside, [dot](Control& c, const Event*) {
            c.setSelected(!c.isSelected());
            bool on = c.isSelected();
            View::animateWithSpring(0.4, 0, 0.6, 0, {}, [dot, on] {
                dot->setTransform(on ? AffineTransform::scale(0.6) : AffineTransform());
                dot->layer().setCornerRadius(on ? 8 : 23);
            });
        });
        root->addSubview(record);

        // The step timer: a ring that draws itself around a disc.
        auto timer = View::create(Rect(b.width() - 98, b.height() / 2 + 55, 46, 46));
        auto disc = ShapeLayer::create();
        disc->setFrame(Rect(0, 0, 46, 46));
        disc->setPath(BezierPath::ovalInRect(Rect(5, 5, 36, 36)));
        disc->setFillColor(Color::white(0.65));
        auto ring = ShapeLayer::create();
        ring->setFrame(Rect(0, 0, 46, 46));
        // One full turn starting at the top, so growing strokeEnd draws the ring from there.
        ring->setPath(BezierPath::arc({ 23, 23 }, 23, -std::numbers::pi / 2, 3 * std::numbers::pi / 2, true));
        ring->setFillColor(Color::clearColor());
        ring->setStrokeColor(Orange);
        ring->setLineWidth(3);
        ring->setLineCap(LineCap::Round);
        auto step = makeLabel("2", "HelveticaNeueLTStd-MdCn", 16, Color::blackColor(), TextAlignment::Center);
        step->setFrame(Rect(0, 0, 46, 46));
        Transaction::withoutActions([&] {
            timer->layer().addSublayer(disc);
            timer->layer().addSublayer(ring);
        });
        timer->addSubview(step);
        // strokeEnd runs from 0 to 1 over 2 seconds and repeats without end.
        auto draw = BasicAnimation::create("strokeEnd");
        draw->fromValue = 0.0;
        draw->toValue = 1.0;
        draw->duration = 2.0;
        draw->repeatCount = std::numeric_limits<double>::infinity();
        ring->addAnimation(draw, "outerircle");
        root->addSubview(timer);

        // Bottom function panel on a light blur: mode, slider and values.
        double panelHeight = 118;
        // The panel sits 16 points above the bottom; clipping keeps the blur inside the rounded
        // corners.
        auto panel = VisualEffectView::create(BlurEffectStyle::Dark, Rect(20, b.height() - panelHeight - 16, 620, panelHeight));
        panel->layer().setCornerRadius(10);
        panel->setClipsToBounds(true);
        root->addSubview(panel);
        auto title = makeLabel("EXPOSURE", "HelveticaNeueLTStd-MdCn", 15, Orange);
        title->setFrame(Rect(18, 12, 200, 18));
        panel->contentView().addSubview(title);
        auto value = makeLabel("1/48  ·  ISO 400  ·  EV +0.3", "HelveticaNeueLTStd-Roman", 13, OffWhite, TextAlignment::Right);
        value->setFrame(Rect(260, 12, 342, 18));
        panel->contentView().addSubview(value);

        auto mode = SegmentedControl::create({ "AUTO", "LOCK", "MANUAL" }, Rect(18, 40, 300, 29));
        // Both states share the font; selected titles are red.
        TextAttributes normal { Font::withName("HelveticaNeue-Regular3", 13).value_or(Font::systemFont(13)), Color::whiteColor() };
        TextAttributes selected { normal.font, Color::rgb(1, 0, 0) };
        mode->setTitleTextAttributes(normal, ControlStateNormal);
        mode->setTitleTextAttributes(selected, ControlStateSelected);
        // Clear backgrounds and a thin off-white divider reduce the control to its titles and
        // dividers.
        mode->setBackgroundImage(Image::filled({ 1, 29 }, Color::clearColor()), ControlStateNormal);
        mode->setBackgroundImage(Image::filled({ 1, 1 }, Color::clearColor()), ControlStateSelected);
        mode->setDividerImage(Image::filled({ 1, 1 }, OffWhite));
        // Index 2 selects MANUAL at launch.
        mode->setSelectedSegmentIndex(2);
        panel->contentView().addSubview(mode);

        auto slider = Slider::create(Rect(18, 78, 584, 30));
        // Separate thumbs serve the normal and disabled states; the track is red left of the thumb
        // and light grey right of it.
        slider->setThumbImage(Image::named("sliderThumb"), ControlStateNormal);
        slider->setThumbImage(Image::named("sliderThumbDisabled"), ControlStateDisabled);
        slider->setMinimumTrackImage(Image::filled({ 1, 2 }, Color::rgb(1, 0, 0)), ControlStateNormal);
        slider->setMaximumTrackImage(Image::filled({ 1, 2 }, Color::white(0.8)), ControlStateNormal);
        slider->setValue(0.42);
        // Rewrites the value label on each change: value 0.5 gives shutter 1/124 and EV +0.3.
        slider->addTarget(ControlEventValueChanged, [value](Control& c, const Event*) {
            double v = static_cast<Slider&>(c).value();
            char text[64];
            std::snprintf(text, sizeof text, "1/%d  ·  ISO 400  ·  EV %+.1f", int(24 + v * 200), (v - 0.42) * 4);
            value->setText(text);
        });
        panel->contentView().addSubview(slider);

        // Function buttons along the left edge.
        const char* functions[] = { "EXP", "FOC", "WB", "ZOOM" };
        // Four 64×44 buttons stacked every 56 points from y 64; only the first starts selected,
        // and none has an action.
        for (int i = 0; i < 4; ++i) {
            auto button = Button::create(ButtonType::Custom, Rect(20, 64 + i * 56.0, 64, 44));
            button->setTitle(functions[i], ControlStateNormal);
            button->setTitleColor(Color::whiteColor(), ControlStateNormal);
            button->setTitleColor(Orange, ControlStateSelected);
            button->titleLabel().setFont(Font::withName("HelveticaNeueLTStd-MdCn", 15).value_or(Font::systemFont(15)));
            button->setBackgroundColor(Color::white(0.1, 0.55));
            button->layer().setCornerRadius(6);
            button->setSelected(i == 0);
            root->addSubview(button);
        }

        // The lists screen, pushed over the camera.
        auto lists = Button::create(ButtonType::Custom, Rect(20, 64 + 4 * 56.0, 64, 44));
        lists->setTitle("LISTS", ControlStateNormal);
        lists->setTitleColor(Color::whiteColor(), ControlStateNormal);
        lists->titleLabel().setFont(Font::withName("HelveticaNeueLTStd-MdCn", 15).value_or(Font::systemFont(15)));
        lists->setBackgroundColor(Color::white(0.1, 0.55));
        lists->layer().setCornerRadius(6);
        lists->setAccessibilityIdentifier("demo.lists");
        // Held weakly so the button, which lives in the controller's view, does not keep the
        // controller alive; the push happens only while the controller exists and has a navigation
        // controller.
        std::weak_ptr<ViewController> weak = shared_from_this();
        lists->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
            if (auto self = weak.lock(); self && self->navigationController())
                self->navigationController()->pushViewController(ToolkitDemoLists::makeController(), true);
        });
        root->addSubview(lists);
    }
};

} // namespace

std::shared_ptr<ViewController> ToolkitDemo::makeController()
{
    // The demo screen is the root of a navigation controller so LISTS can push over it.
    return NavigationController::create(std::shared_ptr<ViewController>(new DemoViewController()));
}

int ToolkitDemo::run(int argc, char** argv)
{
    std::string screenshot;
    // Only --screenshot followed by a path is read; a trailing --screenshot with no path leaves
    // the app in interactive mode.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = argv[++i];
    // Binds the main run loop to this thread before the application or any window is made.
    RunLoop::main().bindToCurrentThread();
    auto& app = Application::shared();

    if (!screenshot.empty()) {
        // On the virtual clock, time moves only when the loop below advances it.
        auto clock = std::make_shared<VirtualClock>();
        Clock::setCurrent(clock);
        auto backend = OffscreenBackend::create({});
        auto window = Window::create();
        // The cast holds because makeController returns a NavigationController.
        auto navigation = std::static_pointer_cast<NavigationController>(makeController());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        app.launch();
        app.becomeActive();
        // The picture shows the lists screen over the camera demo.
        navigation->pushViewController(ToolkitDemoLists::makeController(), false);
        // Let the animations run a while on the virtual clock.
        for (int i = 0; i < 80; ++i) {
            // 80 steps of 1/60 s, about 1.33 s of virtual time; after each step, runOnce repeats
            // until it returns false.
            clock->advance(Clock::fromSeconds(1.0 / 60));
            while (RunLoop::main().runOnce()) { }
        }
        auto written = backend->writeScreenshot(screenshot);
        // The global clock is cleared before returning, whether or not the screenshot was written.
        Clock::setCurrent(nullptr);
        if (written.isError()) {
            StandardErrorLog::write("skelliper: " + written.error().description());
            return 1;
        }
        return 0;
    }

    // If the SDL backend cannot be created, the error is written to standard error and run returns
    // 1.
    auto made = SdlBackend::create({});
    if (made.isError()) {
        StandardErrorLog::write("skelliper: " + made.error().description());
        return 1;
    }
    // The backend stays until the process ends; closing the GL driver early
    // only makes its caches look like leaks.
    static SdlBackend* backend = made.releaseValue().release();
    auto window = Window::create();
    window->setRootViewController(makeController());
    window->makeKeyAndVisible();
    app.launch();
    app.becomeActive();
    // Runs the event loop; when it returns, run returns 0.
    backend->run();
    return 0;
}
