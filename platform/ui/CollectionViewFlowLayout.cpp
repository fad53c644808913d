/*
 * Computes and stores every item's frame and the content size in one pass, so later frame and hit
 * queries only read that cache; prepare must run again after the count, item sizes or bounds
 * change.
 */
#include "platform/ui/CollectionViewFlowLayout.h"

#include "platform/ui/CollectionView.h"

#include <algorithm>

void CollectionViewFlowLayout::prepare(CollectionView& collection)
{
    m_frames.clear();
    std::int64_t count = collection.numberOfItemsInSection(0);
    auto delegate = collection.collectionDelegate().lock();
    bool vertical = scrollDirection == CollectionViewScrollDirection::Vertical;
    Size view = collection.bounds().size;
    // Along a line (across for vertical, down for horizontal) and between lines.
    double lineLength = vertical ? view.width - sectionInset.left - sectionInset.right
                                 : view.height - sectionInset.top - sectionInset.bottom;
    // along is the offset within the current line, lineStart is where that line begins, and
    // lineThickness is its deepest item so far.
    double along = 0, lineStart = vertical ? sectionInset.top : sectionInset.left, lineThickness = 0;
    double extent = 0;
    m_frames.reserve(std::size_t(std::max<std::int64_t>(0, count)));
    for (std::int64_t i = 0; i < count; ++i) {
        Size size = itemSize;
        if (delegate)
            if (auto s = delegate->sizeForItemAtIndexPath(collection, *this, IndexPath::forItem(i, 0)))
                size = *s;
        double length = vertical ? size.width : size.height;
        double thickness = vertical ? size.height : size.width;
        // An item wraps only onto a nonempty line, so an oversized item sits alone. With a width
        // of 320, items of 100 and spacing of 10, the third item starts at 220 and ends at 320, so
        // it fits; the fourth starts at 330 and wraps.
        if (along > 0 && along + length > lineLength + 0.001) {
            lineStart += lineThickness + minimumLineSpacing;
            along = 0;
            lineThickness = 0;
        }
        Rect frame = vertical ? Rect(sectionInset.left + along, lineStart, size.width, size.height)
                              : Rect(lineStart, sectionInset.top + along, size.width, size.height);
        m_frames.push_back(frame);
        along += length + minimumInteritemSpacing;
        lineThickness = std::max(lineThickness, thickness);
        extent = lineStart + lineThickness;
    }
    // The cross axis matches the view; with no items the scroll length is zero, insets included.
    if (vertical)
        m_contentSize = { view.width, count > 0 ? extent + sectionInset.bottom : 0 };
    else
        m_contentSize = { count > 0 ? extent + sectionInset.right : 0, view.height };
}

Rect CollectionViewFlowLayout::frameForItem(std::int64_t item) const
{
    // An out-of-range item gives an empty rect.
    return item >= 0 && item < count() ? m_frames[std::size_t(item)] : Rect();
}

std::vector<std::int64_t> CollectionViewFlowLayout::itemsInRect(const Rect& rect) const
{
    std::vector<std::int64_t> out;
    // Checks every frame in turn.
    for (std::size_t i = 0; i < m_frames.size(); ++i)
        if (m_frames[i].intersects(rect))
            out.push_back(std::int64_t(i));
    return out;
}
