/*
 * Implements the list property's reads and writes by branching on the owner's state. An owner not
 * yet stored keeps its members in its own field vector, which is edited in place. A stored owner
 * reads through the LiveRecords cache and writes through its store. Each public method checks
 * isList first, so a property index that is out of range or not a list reads as an empty snapshot
 * and fails writes with InvalidProperty.
 */
#include "platform/store/StoredListBase.h"

#include "platform/store/Store.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoredObject.h"

static Error notAList()
{
    return storeError(StoreErrorCode::InvalidProperty, "The property is not a list.");
}

StoredListBase::StoredListBase(std::shared_ptr<StoredObject> owner, size_t property)
    : m_owner(std::move(owner))
    , m_property(property)
{
}

bool StoredListBase::isList() const
{
    return m_property < m_owner->objectSchema().properties().size()
        && m_owner->objectSchema().property(m_property).type == PropertyType::List;
}

// A non-list property, or a stored owner that was deleted, reads as an empty list rather than an
// error.
StoredListBase::Snapshot StoredListBase::snapshot() const
{
    if (!isList())
        return LiveRecords::make({});
    if (!m_owner->isManaged()) {
        auto members = std::get_if<LiveRecords::Records>(&m_owner->m_fields[m_property]);
        return LiveRecords::make(members ? *members : LiveRecords::Records {});
    }
    auto& store = m_owner->m_store;
    // The loader queries the store handle, and the store's current generation is passed with it so
    // m_live can judge whether a list it already holds is still current.
    return m_live.get(store->generation(), [&]() -> ErrorOr<LiveRecords::Records> {
        // isInvalidated may itself reload the owner, so a row deleted by another commit is seen
        // here and read as having no members instead of being queried.
        if (m_owner->isInvalidated())
            return LiveRecords::Records {};
        return store->listMembers(*m_owner, m_property);
    });
}

size_t StoredListBase::count() const
{
    return snapshot()->size();
}

std::shared_ptr<StoredObject> StoredListBase::objectAtIndexBase(size_t index) const
{
    auto items = snapshot();
    // An out-of-range index gives null rather than an error.
    return index < items->size() ? (*items)[index] : nullptr;
}

ErrorOr<void> StoredListBase::insertObjectBase(std::shared_ptr<StoredObject> object, size_t index)
{
    if (!isList())
        return notAList();
    const auto& property = m_owner->objectSchema().property(m_property);
    // A null member, or one whose class differs from the property's target class, is refused
    // before anything is written; for example, adding a B record to a list that holds A records
    // gives InvalidProperty.
    if (!object || object->objectSchema().className() != property.targetClass)
        return storeError(StoreErrorCode::InvalidProperty,
            "The list \"" + property.name + "\" holds \"" + property.targetClass + "\" records.");
    // A stored owner hands the insert to the store, with the index still possibly the append
    // marker.
    if (m_owner->isManaged())
        return m_owner->m_store->listInsert(*m_owner, m_property, object, index);
    auto members = std::get_if<LiveRecords::Records>(&m_owner->m_fields[m_property]);
    if (!members)
        return notAList();
    // The all-ones index is the append marker used by StoredList::addObject; with 3 members it
    // becomes 3, so the member goes at the end.
    if (index == static_cast<size_t>(-1))
        index = members->size();
    // An index equal to the size appends, and anything larger is refused, so the list never gets
    // gaps.
    if (index > members->size())
        return storeError(StoreErrorCode::InvalidProperty, "The list index is out of range.");
    members->insert(members->begin() + static_cast<std::ptrdiff_t>(index), std::move(object));
    return {};
}

ErrorOr<void> StoredListBase::removeObjectAtIndex(size_t index)
{
    if (!isList())
        return notAList();
    // A stored owner removes through the store; removeAllObjects passes nullopt there instead of
    // an index.
    if (m_owner->isManaged())
        return m_owner->m_store->listRemove(*m_owner, m_property, index);
    auto members = std::get_if<LiveRecords::Records>(&m_owner->m_fields[m_property]);
    if (!members)
        return notAList();
    // Unlike insert, an index equal to the size is out of range here, because there is no member
    // at that position to remove.
    if (index >= members->size())
        return storeError(StoreErrorCode::InvalidProperty, "The list index is out of range.");
    members->erase(members->begin() + static_cast<std::ptrdiff_t>(index));
    return {};
}

ErrorOr<void> StoredListBase::removeAllObjects()
{
    if (!isList())
        return notAList();
    if (m_owner->isManaged())
        return m_owner->m_store->listRemove(*m_owner, m_property, std::nullopt);
    auto members = std::get_if<LiveRecords::Records>(&m_owner->m_fields[m_property]);
    if (!members)
        return notAList();
    members->clear();
    return {};
}
