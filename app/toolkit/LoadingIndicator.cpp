/*
 * Runs the three-hexagon wave. build assembles the cells and hexagons with zero-size constraints,
 * setSize fixes the cell size, and showInView adds the indicator to a host and starts
 * animateConstraints. Each wave animates the hexagons growing with staggered delays. Each grown
 * hexagon's completion calls shrinkHexagon, and the third shrink's completion calls waveDidEnd.
 * waveDidEnd either removes the indicator and runs the stored completion or schedules the next
 * wave. hideWithCompletion only sets the flag that waveDidEnd reads.
 */
#include "app/toolkit/LoadingIndicator.h"

#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/HexagonView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewBuilders.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

LoadingIndicator::LoadingIndicator() = default;

// The layout its nib file would hold: three equal cells, a hexagon centred in each.
std::shared_ptr<LoadingIndicator> LoadingIndicator::build()
{
    auto indicator = std::shared_ptr<LoadingIndicator>(new LoadingIndicator());
    indicator->setUserInteractionEnabled(false);
    for (std::size_t i = 0; i < 3; ++i) {
        auto cell = View::create();
        indicator->addSubview(cell);
        auto hex = HexagonView::create(AppearanceHelper::orangeColor());
        cell->addSubview(hex);
        hex->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Width and height start at 0, so a new indicator shows nothing until a wave grows them.
        // The arrays keep these constraints so their constants can be changed later.
        indicator->m_widths[i] = hex->widthAnchor().constraintEqualToConstant(0);
        indicator->m_heights[i] = hex->heightAnchor().constraintEqualToConstant(0);
        LayoutConstraint::activate({ indicator->m_widths[i], indicator->m_heights[i],
            hex->centerXAnchor().constraintEqualTo(cell->centerXAnchor()),
            hex->centerYAnchor().constraintEqualTo(cell->centerYAnchor()) });
        indicator->m_cells[i] = cell;
        indicator->m_hexViews[i] = hex;
    }
    return indicator;
}

void LoadingIndicator::registerNib()
{
    // The builder makes a new indicator on each call, so each loadingIndicatorOfSize returns a
    // separate instance.
    ViewBuilders::registerBuilder(NibName, [] { return build(); });
}

std::shared_ptr<LoadingIndicator> LoadingIndicator::loadingIndicatorOfSize(double size)
{
    // The cast gives null if some other view is registered under the name, and setSize is then
    // skipped.
    auto indicator = std::dynamic_pointer_cast<LoadingIndicator>(ViewBuilders::build(NibName));
    if (indicator)
        indicator->setSize(size);
    return indicator;
}

void LoadingIndicator::setSize(double size)
{
    m_size = size;
    // E.g. size 20 gives a 60×20 frame, and layoutSubviews then places the cells at x 0, 20 and
    // 40.
    setFrame(Rect(0, 0, 3 * size, size));
    for (std::size_t i = 0; i < 3; ++i) {
        m_widths[i]->setConstant(0);
        m_heights[i]->setConstant(0);
    }
    layoutIfNeeded();
}

void LoadingIndicator::layoutSubviews()
{
    for (std::size_t i = 0; i < 3; ++i)
        m_cells[i]->setFrame(Rect(double(i) * m_size, 0, m_size, m_size));
    View::layoutSubviews();
}

void LoadingIndicator::show()
{
    auto window = Application::shared().mainWindow();
    if (window && window->rootViewController())
        showInView(window->rootViewController()->view());
}

void LoadingIndicator::showInView(const std::shared_ptr<View>& view)
{
    if (!view)
        return;
    // The middle of the host's own bounds: the host's centre is in its
    // superview's coordinates and lands elsewhere when the host is not at
    // that superview's origin.
    setCenter(view->bounds().center());
    view->addSubview(shared_from_this());
    animateConstraints();
}

void LoadingIndicator::hideWithCompletion(std::function<void()> completion)
{
    // A second call replaces the earlier completion, which then never runs. The running wave is
    // not stopped here.
    m_completion = std::move(completion);
    m_shouldHide = true;
}

void LoadingIndicator::animateConstraints()
{
    // Whatever layout is pending happens now, so each cell's animation below
    // moves its own hexagon only.
    layoutIfNeeded();
    for (std::size_t i = 0; i < 3; ++i) {
        // All constants change before any animation starts, and each animation block lays out only
        // its own cell, so each hexagon grows inside its own delayed animation.
        m_widths[i]->setConstant(m_size);
        m_heights[i]->setConstant(m_size);
    }
    auto weak = weakFrom(this);
    for (std::size_t i = 0; i < 3; ++i) {
        auto cell = m_cells[i];
        View::animate(
            GrowDuration, GrowDelays[i], {}, [cell] { cell->layoutIfNeeded(); },
            bindWeak(weak, [i](LoadingIndicator& self, bool) { self.shrinkHexagon(i); }));
    }
}

void LoadingIndicator::shrinkHexagon(std::size_t index)
{
    m_widths[index]->setConstant(0);
    m_heights[index]->setConstant(0);
    auto cell = m_cells[index];
    auto weak = weakFrom(this);
    View::animate(
        ShrinkDuration, [cell] { cell->layoutIfNeeded(); },
        [weak, index](bool) {
            auto self = weak.lock();
            // Only the third hexagon's shrink ends the wave: it starts growing last and all
            // durations are equal, so it finishes last.
            if (self && index == 2)
                self->waveDidEnd();
        });
}

void LoadingIndicator::waveDidEnd()
{
    if (m_shouldHide) {
        // This strong reference keeps the indicator alive through removeFromSuperview, which may
        // drop the host's reference, until the completion has run.
        auto keep = std::static_pointer_cast<LoadingIndicator>(shared_from_this());
        removeFromSuperview();
        // exchange clears the stored completion before calling it, so it runs at most once.
        if (auto completion = std::exchange(m_completion, nullptr))
            completion();
        return;
    }
    auto weak = weakFrom(this);
    // The next wave starts only if the indicator still exists when the pause ends.
    DispatchQueue::main()->after(Clock::fromSeconds(PauseBetweenWaves),
        bindWeak(weak, [](LoadingIndicator& self) { self.animateConstraints(); }));
}
