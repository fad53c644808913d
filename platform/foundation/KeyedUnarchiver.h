#pragma once
// KeyedUnarchiver: reads the keyed archives `KeyedArchiver` writes (and those
// other writers of the same property-list shape make) back into objects.
//
// Archives are outside input.  The caller names the classes it accepts; arrays,
// dictionaries, strings, numbers, data and dates are always accepted.  Every
// key is read with a type check, numbers must be finite, containers hold at
// most `maximumCount` elements, nesting is bounded, a reference cycle is
// refused, and an object referenced twice decodes to one shared instance.  Any
// fault makes the whole result an Error (and no object), never a crash.
//
// Threading: one unarchiver per call, on the calling thread.

#include "platform/foundation/ArchiveObject.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KeyedUnarchiver {
public:
    enum ErrorCode : long long { ReadCorrupt = 4864 };

    static constexpr size_t maximumCount = 10'000;
    static constexpr size_t maximumDepth = 100;

    struct AllowedClass {
        std::string name;
        std::function<std::shared_ptr<Coding>(KeyedUnarchiver&)> make;
    };
    template <std::derived_from<Coding> T> static AllowedClass allowClass()
    {
        return { T::archivedClassName,
            [](KeyedUnarchiver& coder) -> std::shared_ptr<Coding> { return T::initWithCoder(coder); } };
    }

    static ErrorOr<ArchiveObject> unarchivedObject(const Data& archive, const std::vector<AllowedClass>& allowed);

    // For `initWithCoder`: each reads one key of the object being decoded.  An
    // absent key gives 0, false, nullopt or nothing; a present key of the wrong
    // type fails the whole archive.
    bool containsValue(const std::string& key) const;
    bool decodeBool(const std::string& key);
    std::int64_t decodeInteger(const std::string& key);
    float decodeFloat(const std::string& key);
    double decodeDouble(const std::string& key);
    std::optional<std::string> decodeString(const std::string& key);
    ArchiveObject decodeObject(const std::string& key);

    // The object under `key` must be a T (or absent).
    template <std::derived_from<Coding> T> std::shared_ptr<T> decodeObjectOfClass(const std::string& key)
    {
        auto object = decodeObject(key);
        auto typed = object.as<T>();
        if (!object.isNull() && !typed)
            failWrongType(key, T::archivedClassName);
        return typed;
    }
    // The object under `key` must be an array of T (or absent).
    template <std::derived_from<Coding> T>
    std::optional<std::vector<std::shared_ptr<T>>> decodeArrayOfObjectsOfClass(const std::string& key)
    {
        auto object = decodeObject(key);
        auto typed = object.arrayOf<T>();
        if (!object.isNull() && !typed)
            failWrongType(key, std::string("an array of ") + T::archivedClassName);
        return typed;
    }

    // Lets a class refuse what it decoded; the whole archive then fails.
    void failWithError(Error error);
    bool hasFailed() const { return m_error.has_value(); }

    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

private:
    KeyedUnarchiver(const ValueArray& objects, const std::vector<AllowedClass>& allowed);
    ArchiveObject decodeReference(const Value& reference, const std::string& where);
    ArchiveObject decodeAt(std::uint32_t index);
    ArchiveObject decodeInstance(const ValueDictionary& instance);
    std::optional<std::vector<std::uint32_t>> references(const Value& list, const std::string& where);
    const Value* valueForKey(const std::string& key) const;
    std::optional<double> number(const std::string& key, const char* expected);
    void fail(const std::string& why);
    void failWrongType(const std::string& key, const std::string& expected);

    enum class State : std::uint8_t { Unvisited, Decoding, Done };

    const ValueArray& m_objects;
    const std::vector<AllowedClass>& m_allowed;
    std::vector<State> m_states;
    std::vector<ArchiveObject> m_decoded;
    std::vector<const ValueDictionary*> m_decoding; // objects whose initWithCoder is running, innermost last
    size_t m_depth = 0;
    std::optional<Error> m_error;
};
