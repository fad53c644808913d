#pragma once
// The collection's data source (its items and cells) and delegate
// (selection, display, item sizes for the flow layout; the scroll events
// too).  Every operation of the delegate is optional.
// Threading: main thread only.

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"

#include <memory>
#include <optional>

class CollectionView;
class CollectionViewCell;
class CollectionViewFlowLayout;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath indexPath) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // Nothing: the layout's item size.
    virtual std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&, IndexPath) { return std::nullopt; }
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) { }
    virtual void didSelectItemAtIndexPath(CollectionView&, IndexPath) { }
    virtual void didDeselectItemAtIndexPath(CollectionView&, IndexPath) { }
};
