/*
 * Builds a content view filling the frame at construction and creates the white text label only
 * when textLabel is first asked for.
 */
#include "platform/ui/ReusableContentView.h"

#include "platform/ui/Label.h"

ReusableContentView::ReusableContentView(std::string reuseIdentifier, const Rect& frame)
    : View(frame)
    , m_reuseIdentifier(std::move(reuseIdentifier))
    , m_contentView(View::create(Rect(Point {}, frame.size)))
{
    addSubview(m_contentView);
}

Label& ReusableContentView::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = Label::create();
        m_textLabel->setTextColor(Color::whiteColor());
        m_contentView->addSubview(m_textLabel);
        // Requests layout so the newly added label is placed on the next pass.
        setNeedsLayout();
    }
    return *m_textLabel;
}
