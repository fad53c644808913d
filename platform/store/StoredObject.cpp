/*
 * Implements record property access over the m_fields vector. A record not yet stored reads and
 * writes that vector directly. A stored record refreshes it through its store whenever the store's
 * generation differs from m_generation, and sends its writes to the store. Every typed getter and
 * setter leads to field or setField. The void setters also log failures and, inside a write
 * transaction, fail that transaction.
 */
#include "platform/store/StoredObject.h"

#include "platform/store/Store.h"
#include "platform/store/StoreError.h"

// Fields start as the schema's defaults.
StoredObject::StoredObject(const ObjectSchema& schema)
    : m_schema(&schema)
    , m_fields(schema.defaultFields())
{
}

const FieldValue& StoredObject::field(size_t property) const
{
    // A stored record asks its store to reload it only when the generation its fields were read at
    // differs from the store's. This is why m_fields and m_generation are mutable and can change
    // inside const getters.
    if (m_store && m_generation != m_store->generation())
        m_store->reloadObject(*this);
    return m_fields[property];
}

bool StoredObject::isInvalidated() const
{
    // Invalidation is found only through a reload, so a deletion committed elsewhere shows here at
    // the first check after the generation changes.
    if (m_store && m_generation != m_store->generation())
        m_store->reloadObject(*this);
    return m_invalidated;
}

bool StoredObject::isSameObject(const StoredObject& other) const
{
    // A record not yet stored equals only itself. Stored records match when identity, schema and
    // the store's file path agree, so two handles on one file see the same row as one record.
    if (this == &other)
        return true;
    return m_store && other.m_store && m_identity == other.m_identity && m_schema == other.m_schema
        && m_store->configuration().filePath == other.m_store->configuration().filePath;
}

Value StoredObject::value(std::string_view property) const
{
    auto index = m_schema->indexOfProperty(property);
    if (!index)
        return {};
    const auto& schema = m_schema->property(*index);
    const auto& current = field(*index);
    // A link reads as the target's identity only when the target is stored; an empty link or a
    // target not yet stored gives a null Value.
    if (auto target = std::get_if<std::shared_ptr<StoredObject>>(&current))
        return *target && (*target)->isManaged() ? Value(static_cast<long long>((*target)->identity())) : Value();
    return schema.valueFromField(current);
}

ErrorOr<void> StoredObject::setValue(std::string_view property, const Value& value)
{
    auto index = m_schema->indexOfProperty(property);
    if (!index)
        return storeError(StoreErrorCode::InvalidProperty,
            "The class \"" + m_schema->className() + "\" has no property \"" + std::string(property) + "\".");
    // The property's schema converts the outside value, and any conversion error is returned
    // before anything is written.
    auto field = m_schema->property(*index).fieldFromValue(value);
    if (field.isError())
        return field.error();
    return setField(*index, field.releaseValue());
}

std::int64_t StoredObject::integerValue(size_t property) const
{
    // An unset field, or one holding another kind, reads as 0; boolValue builds on this, so any
    // non-zero integer reads as true.
    auto i = std::get_if<std::int64_t>(&field(property));
    return i ? *i : 0;
}

bool StoredObject::boolValue(size_t property) const
{
    return integerValue(property) != 0;
}

float StoredObject::floatValue(size_t property) const
{
    return static_cast<float>(doubleValue(property));
}

double StoredObject::doubleValue(size_t property) const
{
    auto d = std::get_if<double>(&field(property));
    return d ? *d : 0;
}

std::optional<std::string> StoredObject::stringValue(size_t property) const
{
    if (auto s = std::get_if<std::string>(&field(property)))
        return *s;
    return std::nullopt;
}

std::optional<Date> StoredObject::dateValue(size_t property) const
{
    if (auto d = std::get_if<double>(&field(property)))
        return Date { *d };
    return std::nullopt;
}

std::shared_ptr<StoredObject> StoredObject::linkedObject(size_t property) const
{
    const auto& current = field(property);
    // A link field may hold the record object itself or only the target's integer identity; the
    // identity is looked up through the store in the target class's table.
    if (auto object = std::get_if<std::shared_ptr<StoredObject>>(&current))
        return *object;
    auto identity = std::get_if<std::int64_t>(&current);
    // An empty field, or an identity with no store to look it up in, gives null.
    if (!identity || !m_store)
        return nullptr;
    auto target = m_store->classInfo(m_schema->property(property).targetClass);
    return target ? m_store->objectWithIdentity(*target, *identity) : nullptr;
}

ErrorOr<void> StoredObject::setField(size_t property, FieldValue value)
{
    // A record not yet stored changes in memory with no checks, so it can be filled before any
    // transaction exists.
    if (!m_store) {
        m_fields[property] = std::move(value);
        return {};
    }
    // A deleted row is reported as InvalidObject here instead of being handed to the store.
    if (isInvalidated())
        return storeError(StoreErrorCode::InvalidObject, "The record was deleted.");
    return m_store->updateField(*this, property, std::move(value));
}

void StoredObject::setFieldReportingFailure(size_t property, FieldValue value)
{
    auto set = setField(property, std::move(value));
    if (!set.isError())
        return;
    logStoreError(set.error());
    // Outside a write transaction the failure is only logged; inside one it also marks the
    // transaction failed, so the commit fails rather than saving part of the change.
    if (m_store && m_store->isInWriteTransaction())
        m_store->failTransaction(set.error());
}

void StoredObject::setInteger(size_t property, std::int64_t value)
{
    setFieldReportingFailure(property, value);
}

void StoredObject::setBool(size_t property, bool value)
{
    // Bools are stored as the integers 0 and 1, which matches the non-zero test in boolValue.
    setFieldReportingFailure(property, std::int64_t(value ? 1 : 0));
}

void StoredObject::setFloat(size_t property, float value)
{
    setFieldReportingFailure(property, static_cast<double>(value));
}

void StoredObject::setDouble(size_t property, double value)
{
    setFieldReportingFailure(property, value);
}

void StoredObject::setString(size_t property, std::optional<std::string> value)
{
    setFieldReportingFailure(property, value ? FieldValue(std::move(*value)) : FieldValue());
}

void StoredObject::setDate(size_t property, std::optional<Date> value)
{
    // Dates are kept in a double field as seconds since the reference date, which dateValue reads
    // back; an empty optional clears the field.
    setFieldReportingFailure(property, value ? FieldValue(value->secondsSinceReferenceDate) : FieldValue());
}

void StoredObject::setLink(size_t property, std::shared_ptr<StoredObject> object)
{
    // A link to a record of the wrong class is logged and the field left unchanged. Unlike a
    // failure in setField, this does not fail an open transaction.
    if (object && object->objectSchema().className() != m_schema->property(property).targetClass) {
        logStoreError(storeError(StoreErrorCode::InvalidProperty,
            "The property \"" + m_schema->property(property).name + "\" links to \""
                + m_schema->property(property).targetClass + "\" records."));
        return;
    }
    setFieldReportingFailure(property, object ? FieldValue(std::move(object)) : FieldValue());
}
