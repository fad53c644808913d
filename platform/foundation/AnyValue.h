#pragma once
// AnyValue: a plain `Value` or a reference to an object.  It carries the old
// and new values of an observed change and the object of a notification, so
// that "object = a file URL string" and "object = the clip" both fit.
// Values compare by equality, objects by identity (or by `==` for values of
// other types that were boxed, see `from`).
//
// A plain value like `Value`: copy it freely across threads.  Holding an
// object keeps it alive; `identityOnly()` keeps just its identity.

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

class ObservableObject;

// What converts to a Value; raw pointers other than C strings are left out,
// as they would silently become bools.
template <typename T>
inline constexpr bool isCString
    = std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;
template <typename T>
concept MakesValue = std::is_constructible_v<Value, T> &&(isCString<T> || !std::is_pointer_v<std::decay_t<T>>);

class AnyValue {
public:
    AnyValue() = default;

    template <MakesValue T>
    AnyValue(T&& value)
        : m_value(std::forward<T>(value))
    {
    }

    template <typename T> AnyValue(std::shared_ptr<T> object)
    {
        if (!object)
            return;
        using U = std::remove_cv_t<T>;
        auto mutableObject = std::const_pointer_cast<U>(std::move(object));
        if constexpr (std::is_base_of_v<ObservableObject, U>)
            m_observable = mutableObject;
        m_identity = mutableObject.get();
        m_type = &typeid(U);
        m_object = std::move(mutableObject);
    }

    // Any property type: shared pointers as objects; enumerations as integers;
    // an empty optional as null; what makes a Value as that Value; anything
    // else is boxed as a copy, readable with `object<T>()`.
    template <typename T> static AnyValue from(const T& value)
    {
        using U = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<U, AnyValue>)
            return value;
        else if constexpr (IsSharedPtr<U>::value)
            return AnyValue(value);
        else if constexpr (std::is_enum_v<U>)
            return AnyValue(Value(static_cast<std::int64_t>(value)));
        else if constexpr (IsOptional<U>::value)
            return value ? from(*value) : AnyValue();
        else if constexpr (std::is_constructible_v<AnyValue, const U&>)
            return AnyValue(value);
        else {
            static_assert(!std::is_pointer_v<U>, "raw pointers have no owner; use a shared_ptr");
            AnyValue boxed(std::make_shared<U>(value));
            if constexpr (std::equality_comparable<U>)
                boxed.m_equal = [](const void* a, const void* b) {
                    return *static_cast<const U*>(a) == *static_cast<const U*>(b);
                };
            return boxed;
        }
    }

    bool isNull() const { return m_value.isNull() && !m_identity; }
    bool isObject() const { return m_identity != nullptr; }

    // The plain value; null when this holds an object.
    const Value& value() const { return m_value; }

    // The object when it is a T (exactly, or an observable object derived
    // from T); null otherwise.
    template <typename T> std::shared_ptr<T> object() const
    {
        if (m_object && m_type && *m_type == typeid(std::remove_cv_t<T>))
            return std::static_pointer_cast<T>(m_object);
        if constexpr (std::is_base_of_v<ObservableObject, T>)
            return std::dynamic_pointer_cast<T>(m_observable);
        return nullptr;
    }

    // The object as an observable object, for following key paths.
    const std::shared_ptr<ObservableObject>& observable() const { return m_observable; }

    const void* identity() const { return m_identity; }

    // The same identity or value without keeping an object alive; such a
    // copy still compares equal to the original.
    AnyValue identityOnly() const;

    std::string description() const;

    bool operator==(const AnyValue& other) const;
    bool operator!=(const AnyValue& other) const { return !(*this == other); }

private:
    template <typename T> struct IsSharedPtr : std::false_type {
    };
    template <typename T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    };
    template <typename T> struct IsOptional : std::false_type {
    };
    template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
    };

    Value m_value;
    std::shared_ptr<void> m_object;
    std::shared_ptr<ObservableObject> m_observable;
    const void* m_identity = nullptr;
    const std::type_info* m_type = nullptr;
    bool (*m_equal)(const void*, const void*) = nullptr; // boxed values with ==
};
