/*
 * Implements the inspection window's display. The constructor builds a hidden, non-interactive,
 * clipping view with a border and a corner info box sized by two constant constraints. The engine
 * lays it out through showModeName, moveToFrame, turn and setModeNameOffset, asks pixelSize how
 * large a picture to render, and hands the picture over through showPicture as the layer's
 * contents.
 */
#include "app/recorder/FocusHelperView.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKLayout.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The duration of the move animation in moveToFrame.
constexpr double ShowAnimationDuration = 0.15;
constexpr double LabelFontSize = 15;
// The padding around the mode name inside its box, used both for the label constraints and for the
// box size.
constexpr double InfoInsetX = 10;
constexpr double InfoInsetY = 5;

// Rejects frames with any NaN or infinite field, and frames with zero or negative width or height.
bool finiteNonEmpty(const Rect& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && r.width() > 0 && r.height() > 0;
}

} // namespace

std::shared_ptr<FocusHelperView> FocusHelperView::create()
{
    return std::shared_ptr<FocusHelperView>(new FocusHelperView());
}

FocusHelperView* FocusHelperView::of(const FocusHelperController& controller)
{
    return dynamic_cast<FocusHelperView*>(controller.display().get());
}

FocusHelperView::FocusHelperView()
{
    m_view = View::create(Rect());
    // Touches pass through to the preview beneath.
    m_view->setUserInteractionEnabled(false);
    // The picture is stretched to fill the view's bounds.
    m_view->layer().setContentsGravity(ContentsGravity::Resize);
    m_view->setClipsToBounds(true);
    // A thin edge sets the magnified picture apart from the preview around it.
    m_view->layer().setBorderWidth(1);
    m_view->layer().setBorderColor(AppearanceHelper::whiteColor().withAlpha(0.7));
    // The view stays hidden until the engine calls setDisplayHidden(false).
    m_view->setHidden(true);

    m_infoView = View::create();
    m_infoView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_infoView->setBackgroundColor(AppearanceHelper::overlayHeaderBackgroundColor());
    m_infoLabel = Label::create();
    m_infoLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_infoLabel->setTextColor(AppearanceHelper::whiteColor());
    m_infoLabel->setFont(AppearanceHelper::romanFontOfSize(LabelFontSize).value_or(Font::systemFont(LabelFontSize)));
    m_infoView->addSubview(m_infoLabel);
    VLKLayout::alignToView(m_infoLabel, m_infoView, InfoInsetY, InfoInsetX, InfoInsetY, InfoInsetX);
    m_view->addSubview(m_infoView);
    m_infoConstraints = VLKLayout::alignTopLeftToView(m_infoView, m_view);
    // The label's box is as large as its text with the insets around it.
    m_infoWidth = m_infoView->widthAnchor().constraintEqualToConstant(0);
    m_infoHeight = m_infoView->heightAnchor().constraintEqualToConstant(0);
    LayoutConstraint::activate({ m_infoWidth, m_infoHeight });
}

void FocusHelperView::showModeName(const std::string& name)
{
    m_infoLabel->setText(name);
    Size text = m_infoLabel->intrinsicContentSize();
    // The negated comparison also treats a NaN width as empty. Example: text measuring 53.2 by
    // 17.9 gives a box of 54 + 20 = 74 by 18 + 10 = 28.
    bool empty = name.empty() || !(text.width > 0);
    m_infoView->setHidden(empty);
    m_infoWidth->setConstant(empty ? 0 : std::ceil(text.width) + 2 * InfoInsetX);
    m_infoHeight->setConstant(empty ? 0 : std::ceil(text.height) + 2 * InfoInsetY);
}

void FocusHelperView::setDisplayHidden(bool hidden)
{
    m_view->setHidden(hidden);
}

void FocusHelperView::moveToFrame(const Rect& frame)
{
    // The block captures its own copy of the shared pointer, so the view stays alive for the
    // block.
    auto view = m_view;
    // By bounds and centre: a turned window keeps its size so.
    View::animate(ShowAnimationDuration, [view, frame] {
        view->setBounds(Rect(0, 0, frame.width(), frame.height()));
        view->setCenter(frame.center());
    });
}

void FocusHelperView::turn(CaptureVideoOrientation orientation, bool mirrored)
{
    // Landscape right is upright; every other orientation turns the view by half a turn.
    auto transform = orientation == CaptureVideoOrientation::LandscapeRight
        ? AffineTransform::identity()
        : AffineTransform::rotation(std::numbers::pi);
    if (mirrored)
        transform = transform.concat(AffineTransform::scale(-1, 1));
    m_view->setTransform(transform);
    m_infoView->setTransform(transform);

    // The old corner constraints are removed before new ones are added, so two corner placements
    // never compete.
    for (auto& constraint : m_infoConstraints)
        m_view->removeConstraint(constraint);
    bool left = orientation == CaptureVideoOrientation::LandscapeLeft;
    bool right = orientation == CaptureVideoOrientation::LandscapeRight;
    // Landscape left goes to the bottom right, or the bottom left when mirrored; mirrored
    // landscape right goes to the top right; every other case goes to the top left.
    if (left && !mirrored)
        m_infoConstraints = VLKLayout::alignBottomRightToView(m_infoView, m_view);
    else if (left)
        m_infoConstraints = VLKLayout::alignBottomLeftToView(m_infoView, m_view);
    else if (right && mirrored)
        m_infoConstraints = VLKLayout::alignTopRightToView(m_infoView, m_view);
    else
        m_infoConstraints = VLKLayout::alignTopLeftToView(m_infoView, m_view);
}

void FocusHelperView::setModeNameOffset(Point offset)
{
    // With fewer than two constraints the offset is not applied; otherwise the first takes the
    // vertical offset and the last the horizontal one.
    if (m_infoConstraints.size() < 2)
        return;
    m_infoConstraints.front()->setConstant(offset.y);
    m_infoConstraints.back()->setConstant(offset.x);
}

Size FocusHelperView::pixelSize() const
{
    // The frame being animated to: the model value.
    Rect frame = m_view->frame();
    if (!finiteNonEmpty(frame))
        return {};
    double scale = Screen::main().scale();
    // Points times scale, rounded, and at least one pixel: a width of 100.3 at scale 3 gives 301,
    // and 0.1 at scale 2 gives 1.
    return { double(std::max(1, int(std::lround(frame.width() * scale)))),
        double(std::max(1, int(std::lround(frame.height() * scale)))) };
}

void FocusHelperView::showPicture(std::shared_ptr<PixelBuffer> picture)
{
    m_view->layer().setContentsPixelBuffer(std::move(picture));
}
