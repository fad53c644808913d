#pragma once
// CollectionViewController: a screen whose view is a collection and which
// is that collection's data source and delegate; subclasses answer the items.
// Ownership: the controller owns its collection; the collection refers back weakly.
// Threading: main thread only.

#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

class CollectionViewController : public ViewController, public CollectionViewDataSource, public CollectionViewDelegate {
public:
    static std::shared_ptr<CollectionViewController> create(std::shared_ptr<CollectionViewFlowLayout> layout = nullptr);

    std::shared_ptr<CollectionView> collectionView();
    void loadView() override;

    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return 0; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath) override { return nullptr; }
    std::string className() const override { return "CollectionViewController"; }

protected:
    explicit CollectionViewController(std::shared_ptr<CollectionViewFlowLayout> layout) : m_layout(std::move(layout)) { }

private:
    std::shared_ptr<CollectionViewFlowLayout> m_layout;
};
