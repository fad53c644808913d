#pragma once
// CollectionViewFlowLayout: places the items of a collection's one section
// in lines.  Vertical: items fill a row across the width, rows stack
// downwards (a grid; items as large as the view make full-size pages).
// Horizontal: items fill a column down the height, columns follow to the
// right (one row of view-high items makes a strip).  Each item's size comes
// from the delegate when it gives one, else `itemSize`.
// Threading: main thread only.

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class CollectionView;

enum class CollectionViewScrollDirection { Vertical, Horizontal };

class CollectionViewFlowLayout {
public:
    static std::shared_ptr<CollectionViewFlowLayout> create() { return std::shared_ptr<CollectionViewFlowLayout>(new CollectionViewFlowLayout()); }

    CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::Vertical;
    Size itemSize { 50, 50 };
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;

    // Computes every item's frame for the collection as it is now.
    void prepare(CollectionView& collection);
    Size contentSize() const { return m_contentSize; }
    std::int64_t count() const { return std::int64_t(m_frames.size()); }
    Rect frameForItem(std::int64_t item) const;
    std::vector<std::int64_t> itemsInRect(const Rect& rect) const;

private:
    CollectionViewFlowLayout() = default;
    std::vector<Rect> m_frames;
    Size m_contentSize;
};
