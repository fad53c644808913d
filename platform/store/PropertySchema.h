#pragma once
// PropertySchema: one declared property of a record class — its name, kind,
// the class it links to (links and lists) and its default value.
// Numbers and flags are required; strings, dates and links are optional.
// A plain value.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/store/FieldValue.h"

#include <string>

enum class PropertyType { Integer, Bool, Float, Double, String, Date, Link, List };

struct PropertySchema {
    std::string name;
    PropertyType type = PropertyType::Integer;
    std::string targetClass; // links and lists only
    Value defaultValue; // null for optional kinds without a default

    static PropertySchema int64(std::string name, std::int64_t defaultValue = 0);
    static PropertySchema boolean(std::string name, bool defaultValue = false);
    static PropertySchema float32(std::string name, float defaultValue = 0);
    static PropertySchema float64(std::string name, double defaultValue = 0);
    static PropertySchema string(std::string name, std::optional<std::string> defaultValue = {});
    static PropertySchema date(std::string name, std::optional<Date> defaultValue = {});
    static PropertySchema link(std::string name, std::string targetClass);
    static PropertySchema list(std::string name, std::string targetClass);

    bool isOptional() const;
    bool isRelationship() const { return type == PropertyType::Link || type == PropertyType::List; }

    // The in-memory form of the default value.
    FieldValue defaultField() const;
    // Converts an outside value to this property's in-memory form.  Numbers
    // convert among themselves when nothing is lost; a float property keeps
    // the value narrowed to a float.  Links accept only null (or, when
    // `acceptIdentity`, a record identity); lists accept nothing.
    ErrorOr<FieldValue> fieldFromValue(const Value& value, bool acceptIdentity = false) const;
    // The outside form: links as their identity (stored records) or null.
    Value valueFromField(const FieldValue& field) const;
};
