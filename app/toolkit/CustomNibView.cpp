/*
 * Builds a view whose content comes from the builder registered under its class name. create
 * constructs the view and loads the content before returning it. loadContentFromNib asks
 * ViewBuilders for the content, turns off its autoresizing-mask constraints and pins its four
 * edges to this view through pin.
 */
#include "app/toolkit/CustomNibView.h"

#include "platform/ui/ViewBuilders.h"

std::shared_ptr<CustomNibView> CustomNibView::create(const std::string& className, const Rect& frame)
{
    auto view = std::shared_ptr<CustomNibView>(new CustomNibView(className, frame));
    view->loadContentFromNib();
    return view;
}

CustomNibView::CustomNibView(std::string className, const Rect& frame) : View(frame), m_className(std::move(className)) { }

void CustomNibView::loadContentFromNib()
{
    // A second call keeps the first content instead of adding another subview and another set of
    // edge constraints.
    if (m_contentView)
        return;
    m_contentView = ViewBuilders::build(m_className);
    // With no builder registered the view stays empty and contentView stays null.
    if (!m_contentView)
        return;
    m_contentView->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_contentView);
    for (auto attribute : { LayoutAttribute::Top, LayoutAttribute::Left, LayoutAttribute::Bottom, LayoutAttribute::Right })
        addConstraint(pin(m_contentView, attribute));
}

std::shared_ptr<LayoutConstraint> CustomNibView::pin(const std::shared_ptr<View>& view, LayoutAttribute attribute)
{
    return LayoutConstraint::create(shared_from_this(), attribute, LayoutRelation::Equal, view, attribute, 1, 0);
}
