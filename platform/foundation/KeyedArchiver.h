#pragma once
// KeyedArchiver: turns an object graph into a keyed archive, the property list
// with "$archiver" "NSKeyedArchiver", "$version" 100000, "$top" {"root": UID}
// and "$objects" (with "$null" first) in which every object is a dictionary of
// its keys, references are UIDs and "$class" points at a {"$classname",
// "$classes"} entry.  Arrays and dictionaries are written as NSArray and
// NSDictionary, strings and numbers as plain property-list values.  A `Coding`
// object referenced twice is written once.
//
// Anything `KeyedUnarchiver` would refuse (a non-finite number, a cycle, too
// deep or too long a graph, a key beginning with "$", text that is not UTF-8)
// makes the whole archive an Error.
//
// Threading: one archiver per call, on the calling thread.

#include "platform/foundation/ArchiveObject.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

class KeyedArchiver {
public:
    enum ErrorCode : long long { InvalidValue = 4866 };

    static ErrorOr<Data> archivedDataWithRootObject(const ArchiveObject& root);

    // For `Coding::encodeWithCoder`: each writes one key of the object being encoded.
    void encodeObject(const ArchiveObject& object, const std::string& key);
    void encodeString(const std::string& string, const std::string& key);
    void encodeBool(bool value, const std::string& key);
    void encodeInteger(std::int64_t value, const std::string& key);
    void encodeFloat(float value, const std::string& key);
    void encodeDouble(double value, const std::string& key);

    // Lets a class refuse to be archived.
    void failWithError(Error error);

    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

private:
    KeyedArchiver() = default;
    std::uint32_t encodeNode(const ArchiveObject& node);
    std::uint32_t encodeClass(const std::vector<std::string>& names);
    std::uint32_t append(Value object);
    bool checkKey(const std::string& key);
    void setKey(const std::string& key, Value value);

    ValueArray m_objects;
    std::map<const Coding*, std::uint32_t> m_encodedObjects;
    std::set<const Coding*> m_inProgress;
    std::map<std::string, std::uint32_t> m_strings;
    std::map<std::string, std::uint32_t> m_classes;
    std::vector<ValueDictionary> m_encoding; // keys of the objects being encoded, innermost last
    size_t m_depth = 0;
    std::optional<Error> m_error;
};
