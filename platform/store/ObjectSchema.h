#pragma once
// ObjectSchema: the declaration of one record class — its class name (the
// table's name), its properties in declaration order, an optional primary key
// and the factory that makes an empty record of the class.  A record class
// declares its schema once, as a function-local static:
//
//   const ObjectSchema& Preset::objectSchema()
//   {
//       static const ObjectSchema schema = ObjectSchema::make<Preset>("Preset",
//           { PropertySchema::string("name"), PropertySchema::int64("order") }, "name");
//       return schema;
//   }
//
// Threading: immutable once made; read it from any thread.

#include "platform/foundation/Error.h"
#include "platform/store/PropertySchema.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class StoredObject;

class ObjectSchema {
public:
    using Factory = std::shared_ptr<StoredObject> (*)();

    // T provides `static std::shared_ptr<T> create()`.
    template <typename T>
    static ObjectSchema make(std::string className, std::vector<PropertySchema> properties, std::string primaryKey = {})
    {
        return ObjectSchema(std::move(className), std::move(properties), std::move(primaryKey),
            []() -> std::shared_ptr<StoredObject> { return T::create(); });
    }

    const std::string& className() const { return m_className; }
    const std::vector<PropertySchema>& properties() const { return m_properties; }
    const PropertySchema& property(size_t index) const { return m_properties[index]; }
    std::optional<size_t> indexOfProperty(std::string_view name) const;
    std::optional<size_t> primaryKeyIndex() const { return m_primaryKeyIndex; }
    // Every property's default, in declaration order: what a new record holds.
    const std::vector<FieldValue>& defaultFields() const { return m_defaultFields; }

    // A new empty record of this class, not in any store.
    std::shared_ptr<StoredObject> makeObject() const { return m_factory(); }

    // Checks what can be checked without the other classes: names a table can
    // carry, no duplicates, a primary key of integer or string kind, defaults
    // of the right kind.
    ErrorOr<void> validate() const;

private:
    ObjectSchema(
        std::string className, std::vector<PropertySchema> properties, std::string primaryKey, Factory factory);

    std::string m_className;
    std::vector<PropertySchema> m_properties;
    std::string m_primaryKeyName;
    std::optional<size_t> m_primaryKeyIndex;
    std::vector<FieldValue> m_defaultFields;
    Factory m_factory;
};
