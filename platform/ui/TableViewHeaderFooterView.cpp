#include "platform/ui/TableViewHeaderFooterView.h"

#include "platform/ui/Label.h"

std::shared_ptr<TableViewHeaderFooterView> TableViewHeaderFooterView::create(std::string reuseIdentifier)
{
    return std::shared_ptr<TableViewHeaderFooterView>(new TableViewHeaderFooterView(std::move(reuseIdentifier)));
}

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier, const Rect& frame)
    : View(frame), m_reuseIdentifier(std::move(reuseIdentifier)), m_contentView(View::create(Rect(Point {}, frame.size)))
{
    addSubview(m_contentView);
}

Label& TableViewHeaderFooterView::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = Label::create();
        m_textLabel->setTextColor(Color::whiteColor());
        m_contentView->addSubview(m_textLabel);
        setNeedsLayout();
    }
    return *m_textLabel;
}

void TableViewHeaderFooterView::layoutSubviews()
{
    View::layoutSubviews();
    Rect b = bounds();
    if (m_contentView->translatesAutoresizingMaskIntoConstraints())
        m_contentView->setFrame(Rect(Point {}, b.size));
    if (m_textLabel)
        m_textLabel->setFrame(Rect(15, 0, std::max(0.0, b.width() - 30), b.height()));
}
