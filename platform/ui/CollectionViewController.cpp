/*
 * Implements a controller whose view is a collection it builds itself, serving as both that
 * collection's data source and its delegate.
 */
#include "platform/ui/CollectionViewController.h"

std::shared_ptr<CollectionViewController> CollectionViewController::create(std::shared_ptr<CollectionViewFlowLayout> layout)
{
    return std::shared_ptr<CollectionViewController>(new CollectionViewController(std::move(layout)));
}

std::shared_ptr<CollectionView> CollectionViewController::collectionView()
{
    return std::static_pointer_cast<CollectionView>(view());
}

void CollectionViewController::loadView()
{
    auto collection = CollectionView::create({}, m_layout);
    auto self = shared_from_this();
    // Aliasing pointers share the controller's ownership, so the collection's weak references
    // expire with the controller rather than at once.
    collection->setDataSource(std::shared_ptr<CollectionViewDataSource>(self, static_cast<CollectionViewDataSource*>(this)));
    collection->setCollectionDelegate(std::shared_ptr<CollectionViewDelegate>(self, static_cast<CollectionViewDelegate*>(this)));
    setView(collection);
}
