#pragma once
// StoredListBase: the untyped core of `StoredList<T>`, an ordered to-many
// list property of one record.  For a record not yet in a store the list is
// the record's own; for a stored record it is read from and written to the
// database (writes inside a write transaction), and it follows later commits.
// Members are held by identity: a member that is deleted leaves the list.
//
// Threading: the thread of the owner's store handle.

#include "platform/foundation/Error.h"
#include "platform/store/LiveRecords.h"
#include "platform/store/ObjectIterator.h"

#include <cstdint>
#include <memory>
#include <vector>

class StoredObject;

class StoredListBase {
public:
    size_t count() const;
    ErrorOr<void> removeObjectAtIndex(size_t index);
    ErrorOr<void> removeAllObjects();

protected:
    using Snapshot = LiveRecords::Snapshot;

    StoredListBase(std::shared_ptr<StoredObject> owner, size_t property);
    std::shared_ptr<StoredObject> objectAtIndexBase(size_t index) const;
    ErrorOr<void> insertObjectBase(std::shared_ptr<StoredObject> object, size_t index);
    Snapshot snapshot() const;

private:
    bool isList() const;

    std::shared_ptr<StoredObject> m_owner;
    size_t m_property;
    LiveRecords m_live;
};
