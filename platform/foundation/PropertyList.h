#pragma once
// PropertyList: reads and writes `Value`s as property lists, binary or XML
// (libplist underneath).  Reading takes either format.  Dates are seconds since
// the 2001 reference date; binary dates keep microseconds, XML dates whole
// seconds.  A property list has no null: writing one is an error.
//
// Keyed archives need the format's UID type, which `Value` does not have.  A
// UID is carried the way XML property lists spell it: a dictionary whose only
// entry is "CF$UID" with the integer.  Reading always turns UIDs into such
// dictionaries; writing turns them back into UIDs only when asked to.
//
// Input is untrusted: size, nesting depth and the number of nodes a binary
// list expands to (objects may be shared) are bounded before parsing, so a
// hostile file gives an Error instead of exhausting memory or the stack.
//
// Threading: stateless; call from any thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstddef>

class PropertyList {
public:
    enum class Format { Binary, Xml };

    // Limits applied to everything read.
    static constexpr size_t maximumSize = 64 * 1024 * 1024;
    static constexpr size_t maximumDepth = 128;
    static constexpr size_t maximumNodes = 1'000'000;

    static ErrorOr<Value> read(const Data& bytes);

    struct WriteOptions {
        Format format = Format::Binary;
        // Dictionaries of the single key "CF$UID" become UIDs.
        bool encodeUIDs = false;
    };
    static ErrorOr<Data> write(const Value& value, WriteOptions options);
    static ErrorOr<Data> write(const Value& value, Format format = Format::Binary)
    {
        return write(value, WriteOptions { format, false });
    }

    static constexpr const char* uidKey = "CF$UID";
    static Value uid(std::uint32_t index) { return ValueDictionary { { uidKey, Value(index) } }; }
    // The index when `value` is a UID dictionary.
    static std::optional<std::uint32_t> uidIndex(const Value& value);

    // Error codes in PlatformErrorDomain.
    enum ErrorCode : long long {
        ReadCorrupt = 3840,
        WriteInvalid = 3851,
    };
};
