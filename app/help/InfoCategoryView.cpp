/*
 * Builds the row's labels, divider and constraints in code, then fills them from a category item.
 * The factory calls build before setInfoItem, so the labels exist when the item restyles them:
 * headings are capitalised, recoloured and shortened, while categories get their number. A tap
 * asks the delegate whether to select and tells it a selection is coming. The row's anchor then
 * moves to its top-right corner, and it runs two chained animations of PressDuration each. Finally
 * the centre anchor is restored and didSelect is reported.
 */
#include "app/help/InfoCategoryView.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cctype>

InfoCategoryView::InfoCategoryView()
    : View(Rect(0, 0, RowWidth, RowHeight))
{
}

std::shared_ptr<InfoCategoryView> InfoCategoryView::infoCategoryViewWithInfoItem(
    std::shared_ptr<InfoCategoryItem> item, std::weak_ptr<InfoCategoryViewDelegate> delegate)
{
    auto view = std::shared_ptr<InfoCategoryView>(new InfoCategoryView());
    // Must come before setInfoItem, which writes into the labels and the height constraint created
    // here.
    view->build();
    view->setDelegate(std::move(delegate));
    view->setInfoItem(std::move(item));
    return view;
}

// The layout the row's nib holds; every part is placed against the row itself.
void InfoCategoryView::build()
{
    setBackgroundColor(Color::clearColor());
    setTranslatesAutoresizingMaskIntoConstraints(false);
    m_indexLabel = Label::create();
    m_indexLabel->setFont(AppearanceHelper::boldFontOfSize(24).value_or(Font::boldSystemFont(24)));
    m_indexLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_indexLabel->setTextAlignment(TextAlignment::Right);
    m_titleLabel = Label::create();
    m_titleLabel->setFont(AppearanceHelper::thinExtFontOfSize(21).value_or(Font::systemFont(21)));
    m_titleLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_divider = View::create();
    m_divider->setBackgroundColor(AppearanceHelper::orangeColor());
    for (auto& view : { std::static_pointer_cast<View>(m_indexLabel), std::static_pointer_cast<View>(m_titleLabel), m_divider }) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(view);
    }
    // The height constraint is kept so that setInfoItem can change a heading's height from 46 to
    // 40.
    m_heightConstraint = heightAnchor().constraintEqualToConstant(RowHeight);
    // Horizontal layout: the index label spans 0–44, the 1-point divider sits at 56, and the title
    // runs from 71 to the trailing edge of the 440-wide row.
    LayoutConstraint::activate({ widthAnchor().constraintEqualToConstant(RowWidth), m_heightConstraint,
        m_indexLabel->leadingAnchor().constraintEqualTo(leadingAnchor()),
        m_indexLabel->widthAnchor().constraintEqualToConstant(44),
        m_indexLabel->centerYAnchor().constraintEqualTo(centerYAnchor()),
        m_divider->leadingAnchor().constraintEqualTo(leadingAnchor(), 56),
        m_divider->widthAnchor().constraintEqualToConstant(1),
        m_divider->heightAnchor().constraintEqualToConstant(24),
        m_divider->centerYAnchor().constraintEqualTo(centerYAnchor()),
        m_titleLabel->leadingAnchor().constraintEqualTo(leadingAnchor(), 71),
        m_titleLabel->trailingAnchor().constraintEqualTo(trailingAnchor()),
        m_titleLabel->centerYAnchor().constraintEqualTo(centerYAnchor()) });
    // The recognizer is owned by the row and holds it only weakly, so no ownership cycle forms.
    auto weak = weakFrom(this);
    addGestureRecognizer(TapGestureRecognizer::create(
        bindWeak(weak, [](InfoCategoryView& self, GestureRecognizer&) { self.tapGesuture(); })));
}

void InfoCategoryView::setTitle(std::string title)
{
    assertMainThread();
    m_title = std::move(title);
    m_titleLabel->setText(m_title);
}

void InfoCategoryView::setIndex(long index)
{
    m_index = index;
    m_indexLabel->setText(std::to_string(index));
}

bool InfoCategoryView::isHeading() const
{
    return m_infoItem && m_infoItem->infoCategoryType() == InfoCategoryTypeHeading;
}

void InfoCategoryView::setInfoItem(std::shared_ptr<InfoCategoryItem> item)
{
    assertMainThread();
    m_infoItem = std::move(item);
    if (!m_infoItem)
        return;
    if (isHeading()) {
        std::string upper = m_infoItem->title();
        // Letters are converted byte by byte, so only single-byte letters change case. Casting to
        // unsigned char keeps std::toupper defined for bytes above 127.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        m_titleLabel->setFont(AppearanceHelper::lightExtFontOfSize(21).value_or(Font::systemFont(21)));
        m_titleLabel->setTextColor(AppearanceHelper::orangeTextColor());
        setTitle(upper);
        m_indexLabel->setHidden(true);
        m_divider->setHidden(true);
        m_heightConstraint->setConstant(HeadingHeight);
    } else {
        setTitle(m_infoItem->title());
        setIndex(m_infoItem->index());
    }
    // A category at index 3 gets "help.category.3"; every heading shares "help.heading".
    setAccessibilityIdentifier(isHeading() ? "help.heading" : "help.category." + std::to_string(m_infoItem->index()));
}

// Shifts the position by the transformed offset between the old and new anchor points, so the
// frame stays in place. Example: with 440x46 bounds and an identity transform, moving the anchor
// from (0.5,0.5) to (1,0) maps to (440,0) against (220,23), so the position moves by (+220,-23).
void InfoCategoryView::setAnchorPoint(Point anchor, View& view)
{
    Layer& layer = view.layer();
    Rect bounds = layer.bounds();
    Point oldAnchor = layer.anchorPoint();
    AffineTransform transform = layer.transform();
    auto mapped = [&](Point a) {
        Size s = transform.applyToSize(Size { bounds.size.width * a.x, bounds.size.height * a.y });
        return Point { s.width, s.height };
    };
    Point newPoint = mapped(anchor);
    Point oldPoint = mapped(oldAnchor);
    Point position = layer.position();
    position.x += newPoint.x - oldPoint.x;
    position.y += newPoint.y - oldPoint.y;
    layer.setPosition(position);
    layer.setAnchorPoint(anchor);
}

void InfoCategoryView::tapGesuture()
{
    assertMainThread();
    if (isHeading())
        return;
    auto delegate = m_delegate.lock();
    // With no delegate, or a refusal, there is no will-select call, no animation and no did-select
    // call.
    if (!delegate || !delegate->shouldSelectInfoCategoryView(*this))
        return;
    delegate->willSelectInfoCategoryView(*this);
    // The animation closures hold the row strongly, so it survives until the last completion has
    // run.
    auto self = std::static_pointer_cast<InfoCategoryView>(shared_from_this());
    // Moving the anchor to the top-right corner makes the 0.85 scale shrink the row towards that
    // corner.
    setAnchorPoint(Point { 1, 0 }, *this);
    View::animate(
        PressDuration,
        [self] {
            self->setTransform(AffineTransform::scale(PressScale));
            self->setAlpha(0.5);
        },
        [self](bool) {
            // The finished flag is ignored, so the return animation and the report run even if the
            // first animation was cut short.
            View::animate(
                PressDuration,
                [self] {
                    self->setAlpha(1);
                    self->setTransform(AffineTransform::identity());
                },
                [self](bool) {
                    // The centre anchor is restored before reporting. The delegate is locked again
                    // because it may have gone away during the roughly 0.3 s of animation.
                    setAnchorPoint(Point { 0.5, 0.5 }, *self);
                    if (auto delegate = self->m_delegate.lock())
                        delegate->didSelectInfoCategoryView(*self);
                });
        });
}
