/*
 * Declares single properties and converts between the loose Value a caller hands in and the
 * FieldValue kept in memory. fieldFromValue checks a value and narrows it to the property's kind;
 * valueFromField turns a field back into a Value of that kind. defaultField applies the declared
 * default through the same conversion.
 */
#include "platform/store/PropertySchema.h"

#include "platform/store/StoreError.h"

#include <cmath>

// Each factory fills name, type, target class and default. Only link and list get a target class,
// and only the other kinds get a default.
PropertySchema PropertySchema::int64(std::string name, std::int64_t defaultValue)
{
    return { std::move(name), PropertyType::Integer, {}, Value(static_cast<long long>(defaultValue)) };
}

PropertySchema PropertySchema::boolean(std::string name, bool defaultValue)
{
    return { std::move(name), PropertyType::Bool, {}, Value(defaultValue) };
}

PropertySchema PropertySchema::float32(std::string name, float defaultValue)
{
    return { std::move(name), PropertyType::Float, {}, Value(defaultValue) };
}

PropertySchema PropertySchema::float64(std::string name, double defaultValue)
{
    return { std::move(name), PropertyType::Double, {}, Value(defaultValue) };
}

PropertySchema PropertySchema::string(std::string name, std::optional<std::string> defaultValue)
{
    return { std::move(name), PropertyType::String, {}, defaultValue ? Value(*defaultValue) : Value() };
}

PropertySchema PropertySchema::date(std::string name, std::optional<Date> defaultValue)
{
    return { std::move(name), PropertyType::Date, {}, defaultValue ? Value(*defaultValue) : Value() };
}

PropertySchema PropertySchema::link(std::string name, std::string targetClass)
{
    return { std::move(name), PropertyType::Link, std::move(targetClass), {} };
}

PropertySchema PropertySchema::list(std::string name, std::string targetClass)
{
    return { std::move(name), PropertyType::List, std::move(targetClass), {} };
}

// Only these three kinds accept null. A list refuses null, and its default is an empty vector.
bool PropertySchema::isOptional() const
{
    return type == PropertyType::String || type == PropertyType::Date || type == PropertyType::Link;
}

FieldValue PropertySchema::defaultField() const
{
    // Any other default that fails to convert becomes null if the property is optional and zero
    // otherwise; a Bool with a null default stores 0.
    if (type == PropertyType::List)
        return std::vector<std::shared_ptr<StoredObject>> {};
    auto field = fieldFromValue(defaultValue);
    if (field.isError())
        return isOptional() ? FieldValue {} : fieldFromValue(Value(0)).value();
    return field.releaseValue();
}

ErrorOr<FieldValue> PropertySchema::fieldFromValue(const Value& value, bool acceptIdentity) const
{
    auto wrongKind = [&] {
        return storeError(StoreErrorCode::InvalidProperty,
            "The value " + value.description() + " cannot be stored in the property \"" + name + "\".");
    };
    if (value.isNull()) {
        if (isOptional())
            return FieldValue {};
        return wrongKind();
    }
    switch (type) {
    case PropertyType::Integer:
        if (value.isInteger() || value.isBool())
            return FieldValue(value.toInteger());
        if (value.isDouble()) {
            // A whole 3.0 stores 3, while 3.5 is refused. The upper bound equals 2^63 as a double
            // and is excluded, since it exceeds the largest int64; -2^63 fits and is kept.
            double d = value.toDouble();
            // Only whole numbers inside the 64-bit range convert without loss.
            if (std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
                return FieldValue(static_cast<std::int64_t>(d));
        }
        return wrongKind();
    case PropertyType::Bool:
        if (value.isBool())
            return FieldValue(std::int64_t(value.toBool() ? 1 : 0));
        // Only the integers 0 and 1 pass for a Bool; 2 is refused rather than read as true.
        if (value.isInteger() && (value.toInteger() == 0 || value.toInteger() == 1))
            return FieldValue(value.toInteger());
        return wrongKind();
    case PropertyType::Float:
        // Any number but a bool. The round trip through float stores exactly what a float property
        // can hold: 0.1 is kept as 0.100000001490116….
        if (value.isNumber() && !value.isBool())
            return FieldValue(static_cast<double>(static_cast<float>(value.toDouble())));
        return wrongKind();
    case PropertyType::Double:
        if (value.isNumber() && !value.isBool())
            return FieldValue(value.toDouble());
        return wrongKind();
    case PropertyType::String:
        if (auto s = value.string())
            return FieldValue(*s);
        return wrongKind();
    case PropertyType::Date:
        if (value.isDate())
            return FieldValue(value.toDate().secondsSinceReferenceDate);
        return wrongKind();
    case PropertyType::Link:
        // A link accepts a bare integer identity only when acceptIdentity is set, as
        // MigrationObject::setValue does. Otherwise every non-null value is refused here, as it is
        // for a list.
        if (acceptIdentity && value.isInteger())
            return FieldValue(value.toInteger());
        return wrongKind();
    case PropertyType::List:
        return wrongKind();
    }
    return wrongKind();
}

Value PropertySchema::valueFromField(const FieldValue& field) const
{
    // A field of the wrong alternative falls back to zero for numbers, false for bools, and null
    // for strings, dates and links.
    switch (type) {
    case PropertyType::Integer:
        if (auto i = std::get_if<std::int64_t>(&field))
            return Value(static_cast<long long>(*i));
        return Value(0);
    case PropertyType::Bool:
        if (auto i = std::get_if<std::int64_t>(&field))
            return Value(*i != 0);
        return Value(false);
    case PropertyType::Float:
    case PropertyType::Double:
        if (auto d = std::get_if<double>(&field))
            return Value(*d);
        return Value(0.0);
    case PropertyType::String:
        if (auto s = std::get_if<std::string>(&field))
            return Value(*s);
        return {};
    case PropertyType::Date:
        if (auto d = std::get_if<double>(&field))
            return Value(Date { *d });
        return {};
    case PropertyType::Link:
        // A link field holding an identity gives that integer; one holding the record itself, or
        // nothing, gives null.
        if (auto i = std::get_if<std::int64_t>(&field))
            return Value(static_cast<long long>(*i));
        return {};
    case PropertyType::List:
        return {};
    }
    return {};
}
