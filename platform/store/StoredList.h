#pragma once
// StoredList<T>: a typed view of one list property; see StoredListBase.
// Threading: the thread of the owner's store handle.

#include "platform/store/StoredListBase.h"

template <typename T> class StoredList : public StoredListBase {
public:
    StoredList(std::shared_ptr<StoredObject> owner, size_t property)
        : StoredListBase(std::move(owner), property)
    {
    }

    // Null when the index is out of range.
    std::shared_ptr<T> objectAtIndex(size_t index) const
    {
        return std::static_pointer_cast<T>(objectAtIndexBase(index));
    }
    std::shared_ptr<T> operator[](size_t index) const { return objectAtIndex(index); }

    // A member not yet in a store is added with it when the owner is stored.
    ErrorOr<void> addObject(std::shared_ptr<T> object)
    {
        return insertObjectBase(std::move(object), static_cast<size_t>(-1));
    }
    ErrorOr<void> insertObject(std::shared_ptr<T> object, size_t index)
    {
        return insertObjectBase(std::move(object), index);
    }

    ObjectIterator<T> begin() const { return ObjectIterator<T>(snapshot(), 0); }
    ObjectIterator<T> end() const
    {
        auto items = snapshot();
        return ObjectIterator<T>(items, items->size());
    }
};
