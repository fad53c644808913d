// One frame of the interface at full HD: a full-window picture layer that
// changes every frame (the camera preview) under 50 small views that animate
// their position, alpha and transform, laid out and drawn with Cairo on one
// core.  The budget is 4 ms a frame; there is no outside peer for this, so the
// figure is reported beside the time as `budget_ms`.
#include "platform/foundation/Clock.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <limits>

static void BM_FullHDFrameWithPreviewAnd50AnimatingViews(benchmark::State& state)
{
    auto clock = std::make_shared<VirtualClock>();
    Clock::setCurrent(clock);
    RunLoop::main().bindToCurrentThread();
    Screen::main().setBounds(Rect(0, 0, 1920, 1080));
    Screen::main().setScale(1);

    auto window = Window::create(Rect(0, 0, 1920, 1080));
    window->makeKeyAndVisible();
    auto preview = View::create(Rect(0, 0, 1920, 1080));
    window->addSubview(preview);
    std::shared_ptr<PixelBuffer> frames[2] = { PixelBuffer::create(PixelFormat::BGRA32, 1920, 1080),
        PixelBuffer::create(PixelFormat::BGRA32, 1920, 1080) };
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < 1080; ++y)
            std::memset(frames[f]->row<std::uint8_t>(0, y), f ? 0x60 : 0x90, 1920 * 4);

    for (int i = 0; i < 50; ++i) {
        auto v = View::create(Rect(40 + (i % 10) * 180.0, 80 + (i / 10) * 180.0, 64, 40));
        v->setBackgroundColor(Color::white(0.1, 0.6));
        v->layer().setCornerRadius(6);
        if (i % 5 == 0) {
            auto label = Label::create(Rect(0, 0, 64, 40));
            label->setText("ISO");
            label->setTextColor(Color::whiteColor());
            label->setTextAlignment(TextAlignment::Center);
            v->addSubview(label);
        }
        window->addSubview(v);
        ViewAnimationOptions forever;
        forever.repeat = true;
        forever.autoreverse = true;
        View::animate(1.0 + i * 0.01, 0, forever, [v, i] {
            v->setCenter({ v->center().x + 60, v->center().y + 30 });
            v->setAlpha(0.4);
            v->setTransform(AffineTransform::rotation(0.2 * (i % 3)));
        });
    }

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cairo_t* cr = cairo_create(target);
    GraphicsContext g(cr, 1);
    int frame = 0;
    for (auto _ : state) {
        clock->advance(Clock::fromSeconds(1.0 / 60));
        preview->layer().setContentsPixelBuffer(frames[frame++ % 2]);
        window->layoutIfNeeded();
        LayerRenderer::render(g, window->layer(), mediaTime());
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    state.counters["budget_ms"] = 4;
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    Clock::setCurrent(nullptr);
}
BENCHMARK(BM_FullHDFrameWithPreviewAnd50AnimatingViews)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
