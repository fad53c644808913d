/*
 * Fills the header with its content view and insets the text label 15 on each side.
 */
#include "platform/ui/TableViewHeaderFooterView.h"

#include "platform/ui/Label.h"

std::shared_ptr<TableViewHeaderFooterView> TableViewHeaderFooterView::create(std::string reuseIdentifier)
{
    return std::shared_ptr<TableViewHeaderFooterView>(new TableViewHeaderFooterView(std::move(reuseIdentifier)));
}

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier, const Rect& frame)
    : ReusableContentView(std::move(reuseIdentifier), frame)
{
}

void TableViewHeaderFooterView::layoutSubviews()
{
    View::layoutSubviews();
    Rect b = bounds();
    // Under constraints the content view's frame is left to them.
    if (contentView().translatesAutoresizingMaskIntoConstraints())
        contentView().setFrame(Rect(Point {}, b.size));
    if (Label* label = textLabelIfMade())
        label->setFrame(Rect(15, 0, std::max(0.0, b.width() - 30), b.height()));
}
