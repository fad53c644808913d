#pragma once
// Errors are values: a domain, a code, a localised description and user info.
// They are handed to completions and delegates; nothing throws across module
// boundaries.  `ErrorOr<T>` is the result of an operation that can fail.

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string domain;
    long long code = 0;
    std::string localizedDescription;
    Value userInfo; // a dictionary or null

    Error() = default;
    Error(std::string domain, long long code, std::string description, Value userInfo = {})
        : domain(std::move(domain))
        , code(code)
        , localizedDescription(std::move(description))
        , userInfo(std::move(userInfo))
    {
    }

    bool operator==(const Error& other) const { return domain == other.domain && code == other.code; }
    // "domain (code): description", for logs and test failures.
    std::string description() const;
};

// The domain of errors made by the platform layer itself (files, archives, stores...).
inline constexpr const char* PlatformErrorDomain = "org.skelliper.platform";

template<typename T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    ErrorOr(Error error) : m_storage(std::in_place_index<1>, std::move(error)) { }

    bool isError() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !isError(); }

    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T releaseValue() { return std::move(std::get<0>(m_storage)); }
    const Error& error() const { return std::get<1>(m_storage); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, Error> m_storage;
};

template<>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error) : m_error(std::move(error)) { }
    bool isError() const { return m_error.has_value(); }
    explicit operator bool() const { return !isError(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};
