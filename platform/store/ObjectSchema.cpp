/*
 * Builds a class declaration and checks it. The constructor resolves the primary key's index and
 * precomputes every property's default field. validate checks the rules in a fixed order and
 * reports the first one broken as an InvalidSchema error naming the class.
 */
#include "platform/store/ObjectSchema.h"

#include "platform/store/StoreError.h"

ObjectSchema::ObjectSchema(
    std::string className, std::vector<PropertySchema> properties, std::string primaryKey, Factory factory)
    : m_className(std::move(className))
    , m_properties(std::move(properties))
    , m_primaryKeyName(std::move(primaryKey))
    , m_factory(factory)
{
    // An empty name means no primary key. A name matching no property leaves the index empty,
    // which validate then reports.
    if (!m_primaryKeyName.empty())
        m_primaryKeyIndex = indexOfProperty(m_primaryKeyName);
    for (const auto& property : m_properties)
        m_defaultFields.push_back(property.defaultField());
}

std::optional<size_t> ObjectSchema::indexOfProperty(std::string_view name) const
{
    // A linear scan by name; with duplicate names the first one wins, and validate rejects
    // duplicates anyway.
    for (size_t i = 0; i < m_properties.size(); ++i) {
        if (m_properties[i].name == name)
            return i;
    }
    return std::nullopt;
}

// Our own tables and indexes are named with '.' and ':' joining a class and a
// property, and our own columns start with '_', so declared names may not.
static bool isValidName(const std::string& name)
{
    if (name.empty() || name[0] == '_')
        return false;
    for (char c : name) {
        if (c == '.' || c == ':' || c == '\0')
            return false;
    }
    return true;
}

ErrorOr<void> ObjectSchema::validate() const
{
    auto invalid = [&](const std::string& why) {
        return storeError(StoreErrorCode::InvalidSchema, "The class \"" + m_className + "\" cannot be stored: " + why);
    };
    if (!isValidName(m_className))
        return invalid("its name is empty or holds '.', ':' or a leading '_'.");
    if (!m_factory)
        return invalid("it has no factory.");
    for (size_t i = 0; i < m_properties.size(); ++i) {
        const auto& p = m_properties[i];
        if (!isValidName(p.name))
            return invalid("the property name \"" + p.name + "\" is empty or holds '.', ':' or a leading '_'.");
        // Each name is compared only with those before it, so a duplicate is caught at its second
        // declaration.
        for (size_t j = 0; j < i; ++j) {
            if (m_properties[j].name == p.name)
                return invalid("the property \"" + p.name + "\" is declared twice.");
        }
        if (p.isRelationship() && p.targetClass.empty())
            return invalid("the property \"" + p.name + "\" links to no class.");
        // Links and lists carry no default, and a null default passes here even for non-optional
        // kinds; defaultField later turns such a default into zero.
        if (!p.isRelationship() && !p.defaultValue.isNull() && p.fieldFromValue(p.defaultValue).isError())
            return invalid("the default of \"" + p.name + "\" is of the wrong kind.");
    }
    if (!m_primaryKeyName.empty()) {
        if (!m_primaryKeyIndex)
            return invalid("its primary key \"" + m_primaryKeyName + "\" is not a property.");
        // Only integer and string keys pass; bool, float, double, date, link and list keys are
        // refused.
        auto type = m_properties[*m_primaryKeyIndex].type;
        if (type != PropertyType::Integer && type != PropertyType::String)
            return invalid("its primary key must be an integer or a string.");
    }
    return {};
}
