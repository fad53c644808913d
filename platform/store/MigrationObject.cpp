/*
 * Reads and writes one row's values during a migration. value looks a property up by name.
 * setValue converts a new value to the stored kind, refreshes the readable copy and keeps one
 * pending change per property index for Migration to write.
 */
#include "platform/store/MigrationObject.h"

#include "platform/store/ObjectSchema.h"
#include "platform/store/StoreError.h"

Value MigrationObject::value(std::string_view property) const
{
    auto it = m_values.find(property);
    return it == m_values.end() ? Value() : it->second;
}

void MigrationObject::setValue(std::string_view property, const Value& value)
{
    // After the first error, every later setValue is ignored, so the first failure is the one
    // reported.
    if (m_error)
        return;
    auto index = m_schema->indexOfProperty(property);
    if (!index || m_schema->property(*index).type == PropertyType::List) {
        m_error = storeError(StoreErrorCode::InvalidProperty,
            "The class \"" + m_schema->className() + "\" has no property \"" + std::string(property)
                + "\" that a migration can set.");
        return;
    }
    const auto& schema = m_schema->property(*index);
    auto field = schema.fieldFromValue(value, true);
    if (field.isError()) {
        m_error = field.error();
        return;
    }
    m_values[schema.name] = schema.valueFromField(field.value());
    for (auto& change : m_changes) {
        if (change.first == *index) {
            change.second = field.releaseValue();
            return;
        }
    }
    m_changes.emplace_back(*index, field.releaseValue());
}
