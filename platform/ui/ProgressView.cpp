/*
 * Fills a bar subview across the view's width in proportion to the progress: setProgress clamps
 * and asks for layout, layoutSubviews sizes the bar, and the tint and track colors go straight to
 * the bar and to the view's background.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>

std::shared_ptr<ProgressView> ProgressView::create(const Rect& frame)
{
    auto v = std::shared_ptr<ProgressView>(new ProgressView(frame));
    v->addSubview(v->m_bar);
    return v;
}

ProgressView::ProgressView(const Rect& frame) : View(frame), m_bar(View::create())
{
    setBackgroundColor(m_track);
    m_bar->setBackgroundColor(m_tint);
    setUserInteractionEnabled(false);
}

void ProgressView::setProgress(double p, bool animated)
{
    m_progress = std::clamp(p, 0.0, 1.0);
    setNeedsLayout();
    // Laying out inside an animation block makes the bar's new frame animate over 0.25 s;
    // otherwise the bar changes at the next layout pass.
    if (animated)
        View::animate(0.25, [this] { layoutIfNeeded(); });
}

void ProgressView::setProgressTintColor(const Color& c)
{
    m_tint = c;
    m_bar->setBackgroundColor(c);
}

void ProgressView::setTrackTintColor(const Color& c)
{
    m_track = c;
    setBackgroundColor(c);
}

void ProgressView::layoutSubviews()
{
    View::layoutSubviews();
    Rect b = bounds();
    // Example: a 200-point-wide view at 0.4 progress gets an 80-point bar starting at its left
    // edge.
    m_bar->setFrame(Rect(b.x(), b.y(), b.width() * m_progress, b.height()));
}
