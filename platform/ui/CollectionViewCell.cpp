/*
 * Implements the collection cell: a content view sized to the cell, and selection and highlight
 * flags that reuse clears.
 */
#include "platform/ui/CollectionViewCell.h"

std::shared_ptr<CollectionViewCell> CollectionViewCell::create(std::string reuseIdentifier)
{
    return std::shared_ptr<CollectionViewCell>(new CollectionViewCell(std::move(reuseIdentifier)));
}

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier, const Rect& frame)
    : View(frame), m_reuseIdentifier(std::move(reuseIdentifier)), m_contentView(View::create(Rect(Point {}, frame.size)))
{
    addSubview(m_contentView);
}

void CollectionViewCell::setSelected(bool selected) { m_selected = selected; }
void CollectionViewCell::setHighlighted(bool highlighted) { m_highlighted = highlighted; }

// Goes through the virtual setters, so subclasses restyle before the cell shows another item.
void CollectionViewCell::prepareForReuse()
{
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::layoutSubviews()
{
    View::layoutSubviews();
    // Only an autoresizing content view follows the cell's bounds; a constraint-placed one keeps
    // its frame.
    if (m_contentView->translatesAutoresizingMaskIntoConstraints())
        m_contentView->setFrame(Rect(Point {}, bounds().size));
}
