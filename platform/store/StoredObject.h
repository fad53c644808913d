#pragma once
// StoredObject: the base of every record class.  A record is made empty by
// its class's `create()`, filled, and then added to a store in a write
// transaction; from then on it is live: reading a property reads what the
// database holds now (including commits made later by other threads), and
// setting one writes it, which must happen inside a write transaction of its
// handle.  A record that is deleted, or whose add was cancelled, becomes
// invalidated and reads as its defaults.
//
// Subclasses name their properties by declaration index and expose typed
// getters and setters over the protected accessors below.  Optional kinds
// (strings, dates, links) read as empty when unset.
//
// Threading: a record not yet stored may be built on one thread and handed to
// another; a stored record belongs to the thread of its store handle.
// Ownership: a record keeps its store handle alive.  Records not yet stored
// that link to each other in a cycle keep each other alive until stored.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/store/FieldValue.h"
#include "platform/store/ObjectSchema.h"
#include "platform/store/StoredList.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Store;

class StoredObject : public std::enable_shared_from_this<StoredObject> {
public:
    virtual ~StoredObject() = default;
    StoredObject(const StoredObject&) = delete;
    StoredObject& operator=(const StoredObject&) = delete;

    const ObjectSchema& objectSchema() const { return *m_schema; }
    bool isManaged() const { return m_store != nullptr; }
    bool isInvalidated() const;
    // The record's identity in its table; 0 while not stored.
    std::int64_t identity() const { return m_identity; }
    const std::shared_ptr<Store>& store() const { return m_store; }
    // Both are the same stored row (or the same object while not stored).
    bool isSameObject(const StoredObject& other) const;

    // Access by property name, for generic code.  Links read as the linked
    // record's identity (stored records) or null; lists read as null.
    Value value(std::string_view property) const;
    // Sets a property from an outside value; links accept only null and
    // lists nothing.  For a stored record this writes the database and needs
    // a write transaction.
    ErrorOr<void> setValue(std::string_view property, const Value& value);

protected:
    explicit StoredObject(const ObjectSchema& schema);

    std::int64_t integerValue(size_t property) const;
    bool boolValue(size_t property) const;
    float floatValue(size_t property) const;
    double doubleValue(size_t property) const;
    std::optional<std::string> stringValue(size_t property) const;
    std::optional<Date> dateValue(size_t property) const;
    template <typename T> std::shared_ptr<T> linkValue(size_t property) const
    {
        return std::static_pointer_cast<T>(linkedObject(property));
    }
    template <typename T> StoredList<T> listValue(size_t property)
    {
        return StoredList<T>(shared_from_this(), property);
    }

    // Setters of a stored record outside a write transaction (or of an
    // invalidated one) change nothing and say so on stderr; a setter that
    // fails inside a transaction makes the commit fail and roll back.
    void setInteger(size_t property, std::int64_t value);
    void setBool(size_t property, bool value);
    void setFloat(size_t property, float value);
    void setDouble(size_t property, double value);
    void setString(size_t property, std::optional<std::string> value);
    void setDate(size_t property, std::optional<Date> value);
    // A linked record not yet stored is added with this one.
    void setLink(size_t property, std::shared_ptr<StoredObject> object);

private:
    friend class Store;
    friend class StoredListBase;

    const FieldValue& field(size_t property) const;
    std::shared_ptr<StoredObject> linkedObject(size_t property) const;
    ErrorOr<void> setField(size_t property, FieldValue value);
    void setFieldReportingFailure(size_t property, FieldValue value);

    const ObjectSchema* m_schema;
    mutable std::vector<FieldValue> m_fields;
    std::shared_ptr<Store> m_store;
    std::int64_t m_identity = 0;
    // The file generation the fields were read at.
    mutable std::uint64_t m_generation = 0;
    mutable bool m_invalidated = false;
};
