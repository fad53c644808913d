// One frame of the interface at full HD: a full-window picture layer that
// changes every frame (the camera preview) under 50 small views that animate
// their position, alpha and transform, laid out and drawn with Cairo on one
// core.  The budget is 4 ms a frame; there is no outside peer for this, so the
// figure is reported beside the time as `budget_ms`.
//
// One frame of a full-HD window scrolling a table of 10,000 rows (the
// offset moves, cells are reused and laid out, the window is drawn), beside
// the same rows drawn straight with Cairo and Pango, as someone without a
// view toolkit would draw a list.
#include "platform/foundation/Clock.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <limits>

static void BM_FullHDFrameWithPreviewAnd50AnimatingViews(benchmark::State& state)
{
    // A VirtualClock made current means animation time moves only by the 1/60 s step of each
    // iteration, not by how long drawing takes; each iteration is one 60 Hz frame.
    auto clock = std::make_shared<VirtualClock>();
    Clock::setCurrent(clock);
    RunLoop::main().bindToCurrentThread();
    Screen::main().setBounds(Rect(0, 0, 1920, 1080));
    Screen::main().setScale(1);

    auto window = Window::create(Rect(0, 0, 1920, 1080));
    window->makeKeyAndVisible();
    auto preview = View::create(Rect(0, 0, 1920, 1080));
    window->addSubview(preview);
    // Two full-HD buffers of different flat greys, swapped every frame so the preview's contents
    // always change; each is filled row by row through row<>, 1920 * 4 bytes per row.
    std::shared_ptr<PixelBuffer> frames[2] = { PixelBuffer::create(PixelFormat::BGRA32, 1920, 1080),
        PixelBuffer::create(PixelFormat::BGRA32, 1920, 1080) };
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < 1080; ++y)
            std::memset(frames[f]->row<std::uint8_t>(0, y), f ? 0x60 : 0x90, 1920 * 4);

    for (int i = 0; i < 50; ++i) {
        // A 10 by 5 grid at 180-point spacing from (40, 80); for example i = 23 lands at x = 40 +
        // 3 * 180 = 580 and y = 80 + 2 * 180 = 440.
        auto v = View::create(Rect(40 + (i % 10) * 180.0, 80 + (i / 10) * 180.0, 64, 40));
        v->setBackgroundColor(Color::white(0.1, 0.6));
        v->layer().setCornerRadius(6);
        // Every fifth view (0, 5, …, 45) gets a centred label, ten labels in all.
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
        // Durations run from 1.00 s to 1.49 s so the views fall out of step; repeat with
        // autoreverse means no animation ends during the run, and i % 3 gives rotations of 0, 0.2
        // or 0.4.
        View::animate(1.0 + i * 0.01, 0, forever, [v, i] {
            v->setCenter({ v->center().x + 60, v->center().y + 30 });
            v->setAlpha(0.4);
            v->setTransform(AffineTransform::rotation(0.2 * (i % 3)));
        });
    }

    // An image surface at scale 1 is the target; flushing and passing its data to DoNotOptimize
    // keeps the drawing inside the timed work.
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cairo_t* cr = cairo_create(target);
    GraphicsContext g(cr, 1);
    int frame = 0;
    for (auto _ : state) {
        // The clock moves before layout and rendering, so each frame shows the animations at the
        // new time.
        clock->advance(Clock::fromSeconds(1.0 / 60));
        preview->layer().setContentsPixelBuffer(frames[frame++ % 2]);
        window->layoutIfNeeded();
        LayerRenderer::render(g, window->layer(), mediaTime());
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    // A fixed figure reported beside the measured time, not a measurement.
    state.counters["budget_ms"] = 4;
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    Clock::setCurrent(nullptr);
}
BENCHMARK(BM_FullHDFrameWithPreviewAnd50AnimatingViews)->Unit(benchmark::kMillisecond)->MinTime(2.0);

namespace {

// 10,000 rows of 44 points make 440,000 points of content, so the last offset that fills the
// window is 440,000 - 1,080 = 438,920.
constexpr int Rows = 10000;
constexpr double RowHeight = 44;
constexpr double ScrollPerFrame = 37; // about 2,200 points a second at 60 frames

std::string rowText(std::int64_t row)
{
    return "Clip " + std::to_string(row + 1) + "  3840 x 2160  24 fps  HEVC";
}

// Every row asks for the one "row" identifier, so the table reuses the same cells as it scrolls;
// every seventh row has a checkmark, as the direct drawing below.
class TenThousandRows : public TableViewDataSource {
public:
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return Rows; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override
    {
        auto cell = table.dequeueReusableCell("row", p);
        cell->textLabel().setText(rowText(p.row));
        cell->setAccessoryType(
            p.row % 7 == 0 ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
        cell->setSeparatorColor(Color::white(1, 0.1));
        return cell;
    }
};

} // namespace

static void BM_FullHDFrameScrollingTenThousandRowTable(benchmark::State& state)
{
    auto clock = std::make_shared<VirtualClock>();
    Clock::setCurrent(clock);
    RunLoop::main().bindToCurrentThread();
    Screen::main().setBounds(Rect(0, 0, 1920, 1080));
    Screen::main().setScale(1);
    auto window = Window::create(Rect(0, 0, 1920, 1080));
    window->makeKeyAndVisible();
    window->setBackgroundColor(Color::blackColor());
    auto table = TableView::create(Rect(0, 0, 1920, 1080));
    table->setRowHeight(RowHeight);
    // The factory the table calls when dequeueReusableCell has no free "row" cell.
    table->registerCell("row", [] { return TableViewCell::create(); });
    auto rows = std::make_shared<TenThousandRows>();
    table->setDataSource(rows);
    window->addSubview(table);
    // The first layout happens before timing, so the measured frames cover scrolling only.
    window->layoutIfNeeded();

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cairo_t* cr = cairo_create(target);
    GraphicsContext g(cr, 1);
    double y = 0, end = Rows * RowHeight - 1080;
    for (auto _ : state) {
        // The offset returns to 0 once the next step would pass end, keeping it within 0 to
        // 438,920; about 11,863 frames cross the list before it starts over.
        y = y + ScrollPerFrame > end ? 0 : y + ScrollPerFrame;
        table->setContentOffset({ 0, y });
        window->layoutIfNeeded();
        // The target is painted black first, so nothing from the previous frame shows through.
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        LayerRenderer::render(g, window->layer(), mediaTime());
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    state.counters["budget_ms"] = 4;
    // The number of cells the table holds after the run, to set beside the 10,000 rows it
    // presents.
    state.counters["cells"] = double(table->cellsAlive());
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    Clock::setCurrent(nullptr);
}
BENCHMARK(BM_FullHDFrameScrollingTenThousandRowTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The peer: the visible rows of the same list drawn directly, one Pango layout reused.
static void BM_FullHDFrameTenThousandRowsDrawnDirectly(benchmark::State& state)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cairo_t* cr = cairo_create(target);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // One description and one layout serve every row, so each row only changes the layout's text.
    PangoFontDescription* font = pango_font_description_from_string("Nimbus Sans 17px");
    pango_layout_set_font_description(layout, font);
    double y = 0, end = Rows * RowHeight - 1080;
    for (auto _ : state) {
        y = y + ScrollPerFrame > end ? 0 : y + ScrollPerFrame;
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        // The first row is the one the offset falls in; for y = 370 that is row 8 (top at 352 -
        // 370 = -18, partly above the window), and the loop stops at row 32, the last with row *
        // 44 < 1450, so 25 rows are drawn.
        auto first = std::int64_t(y / RowHeight);
        for (std::int64_t row = first; row * RowHeight < y + 1080 && row < Rows; ++row) {
            double top = row * RowHeight - y;
            cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
            // A half-point separator along the bottom of the row, from x = 15 to the right edge.
            cairo_rectangle(cr, 15, top + RowHeight - 0.5, 1905, 0.5);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            pango_layout_set_text(layout, rowText(row).c_str(), -1);
            int w = 0, h = 0;
            pango_layout_get_pixel_size(layout, &w, &h);
            // Centres the text vertically: its top sits (44 - h) / 2 below the row's top.
            cairo_move_to(cr, 15, top + (RowHeight - h) / 2);
            pango_cairo_show_layout(cr, layout);
            // A three-point checkmark near the right edge on every seventh row, matching the data
            // source.
            if (row % 7 == 0) {
                cairo_set_line_width(cr, 2);
                cairo_move_to(cr, 1894, top + 22);
                cairo_line_to(cr, 1899, top + 27);
                cairo_line_to(cr, 1908, top + 16);
                cairo_stroke(cr);
            }
        }
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    state.counters["budget_ms"] = 4;
    // The font description and layout are released before the context that made the layout.
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_FullHDFrameTenThousandRowsDrawnDirectly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Supplies main for the three benchmarks above.
BENCHMARK_MAIN();
