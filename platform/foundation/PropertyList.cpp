/*
 * Converts between `Value` trees and property-list bytes through libplist. `read` lets libplist
 * decide between binary and XML, then runs a pre-scan (`checkBinary` or `checkXml`) that bounds
 * nesting and size and refuses NUL characters in keys. Only then does it parse, and `fromNode`
 * converts the resulting node tree. `write` builds libplist nodes with `toNode`, which refuses
 * nulls, text that is not UTF-8 and dates outside int32 seconds, then serializes them as binary or
 * XML. Each node tree is owned by a `Node`, so returning an error partway through frees whatever
 * was built.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Lets `unique_ptr` free libplist trees. A child added to a parent is first released from its own
// `Node`, so only the root is freed, along with everything attached to it.
struct NodeDeleter {
    void operator()(plist_t node) const
    {
        if (node)
            plist_free(node);
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

Error corrupt(const std::string& why)
{
    // `ReadCorrupt` marks input that cannot be read; `invalid` below uses `WriteInvalid` for
    // values that cannot be written. `Preferences` reports both codes.
    return Error(PlatformErrorDomain, PropertyList::ReadCorrupt, "The property list could not be read: " + why + ".");
}

Error invalid(const std::string& why)
{
    return Error(
        PlatformErrorDomain, PropertyList::WriteInvalid, "The property list could not be written: " + why + ".");
}

// Reads `length` bytes, most significant first. For example, {0x01, 0x02} with length 2 gives
// 0x0102 = 258. Every caller passes at most 8 bytes, so the result fits in 64 bits.
std::uint64_t bigEndian(const std::uint8_t* p, size_t length)
{
    std::uint64_t v = 0;
    for (size_t i = 0; i < length; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist parses every reference to a shared object anew and recurses per
// nesting level, so a small hostile binary list could expand exponentially or
// overflow the stack.  Walk the object graph first: references in range, no
// cycles, bounded depth and bounded expanded size.
std::optional<Error> checkBinary(const Data& bytes)
{
    const std::uint8_t* p = bytes.data();
    size_t n = bytes.size();
    constexpr size_t trailerSize = 32;
    // The binary format ends in a 32-byte trailer. The smallest acceptable input is the 8-byte
    // header, one object byte and the trailer: 41 bytes.
    if (n < 8 + 1 + trailerSize || std::memcmp(p, "bplist00", 8) != 0)
        return corrupt("the binary header or trailer is missing");
    const std::uint8_t* trailer = p + n - trailerSize;
    // Trailer bytes 6 and 7 give the width of the offset-table entries and of object references.
    // The three 8-byte fields after them hold the object count, the top object's index and the
    // table's offset.
    size_t offsetSize = trailer[6];
    size_t refSize = trailer[7];
    std::uint64_t objectCount = bigEndian(trailer + 8, 8);
    std::uint64_t topObject = bigEndian(trailer + 16, 8);
    std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
    size_t tableEnd = n - trailerSize;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return corrupt("the binary trailer has invalid sizes");
    // The table must lie between the header and the trailer. The count is bounded by division so
    // the product cannot overflow. For example, with tableEnd 100, tableOffset 90 and offsetSize
    // 2, at most 5 objects fit.
    if (tableOffset < 9 || tableOffset > tableEnd || objectCount == 0 || topObject >= objectCount
        || objectCount > (tableEnd - tableOffset) / offsetSize)
        return corrupt("the binary offset table is out of range");

    auto offsetOf = [&](std::uint64_t object) { return bigEndian(p + tableOffset + object * offsetSize, offsetSize); };
    // Each object must start after the header and before the table, so every later read of a
    // marker byte stays in the buffer.
    for (std::uint64_t i = 0; i < objectCount; ++i) {
        std::uint64_t offset = offsetOf(i);
        if (offset < 8 || offset >= tableOffset)
            return corrupt("an object offset is out of range");
    }

    // An object's element count (low nibble of its marker, or an integer object
    // after it) and where its contents start.
    struct Extent {
        size_t position = 0;
        std::uint64_t count = 0;
    };
    // A low nibble of 0xF means the count follows as an integer object: a marker with high nibble
    // 1, whose low nibble is the log2 of its byte length. For example, 0x11 followed by 0x01 0x2C
    // gives a count of 300, and the contents start 3 bytes after the marker.
    auto extentOf = [&](std::uint64_t object) -> ErrorOr<Extent> {
        size_t position = offsetOf(object);
        std::uint64_t count = p[position] & 0xF;
        ++position;
        if (count == 0xF) {
            if (position >= tableOffset || (p[position] >> 4) != 1)
                return corrupt("an object's count is malformed");
            size_t length = size_t(1) << (p[position] & 0xF);
            // Refuses integers wider than 8 bytes and any integer that would run into the offset
            // table.
            if (length > 8 || length > tableOffset - position - 1)
                return corrupt("an object's count is malformed");
            count = bigEndian(p + position + 1, length);
            position += 1 + length;
        }
        return Extent { position, count };
    };
    // libplist asserts (aborts) on a dictionary key holding a NUL character,
    // so keys must be strings without one.
    auto checkKey = [&](std::uint64_t object) -> std::optional<Error> {
        unsigned type = p[offsetOf(object)] >> 4;
        if (type != 0x5 && type != 0x6)
            return corrupt("a dictionary key is not a string");
        auto extent = extentOf(object);
        if (extent.isError())
            return extent.error();
        size_t unit = type == 0x5 ? 1 : 2;
        // Bounded by division so that count times unit cannot overflow.
        if (extent->count > (tableOffset - extent->position) / unit)
            return corrupt("a string runs past the end of the objects");
        for (std::uint64_t i = 0; i < extent->count; ++i) {
            const std::uint8_t* c = p + extent->position + i * unit;
            // A unit whose bytes are all zero is a NUL character.
            if (c[0] == 0 && (unit == 1 || c[1] == 0))
                return corrupt("a dictionary key holds a NUL character");
        }
        return std::nullopt;
    };
    // The references held by a container object, or none.
    using Children = Extent;
    auto childrenOf = [&](std::uint64_t object) -> ErrorOr<Children> {
        unsigned type = p[offsetOf(object)] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD)
            return Children {};
        auto extent = extentOf(object);
        if (extent.isError())
            return extent.error();
        std::uint64_t count = extent->count;
        size_t position = extent->position;
        // A dictionary (0xD) holds `count` key references followed by `count` value references, so
        // it needs twice the room.
        if (count > (tableOffset - position) / refSize
            || (type == 0xD && count * 2 > (tableOffset - position) / refSize))
            return corrupt("a container runs past the end of the objects");
        // Only the first half of the references, the keys, is checked here. Values are reached by
        // the walk through the doubled count returned below.
        if (type == 0xD) {
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint64_t key = bigEndian(p + position + i * refSize, refSize);
                if (key >= objectCount)
                    return corrupt("an object reference is out of range");
                if (auto error = checkKey(key))
                    return *error;
            }
        }
        return Children { position, type == 0xD ? count * 2 : count };
    };

    // An iterative depth-first walk. `Visiting` means the object is on the stack, so meeting it
    // again is a cycle. `Done` objects are shared, and their totals are reused instead of being
    // walked again.
    enum : std::uint8_t { Unvisited, Visiting, Done };
    std::vector<std::uint8_t> state(objectCount, Unvisited);
    // `expanded` is the number of nodes an object becomes when every reference is parsed anew:
    // itself plus its children's totals. `height` counts its levels, itself included. For example,
    // if A references leaf B twice, B is 1 and A is 1 + 1 + 1 = 3.
    std::vector<std::uint64_t> expanded(objectCount, 0);
    std::vector<std::uint32_t> height(objectCount, 0);
    struct Frame {
        std::uint64_t object;
        Children children;
        std::uint64_t next = 0;
        std::uint64_t size = 1;
        std::uint32_t height = 1;
    };
    // An explicit stack rather than recursion, so the check cannot itself overflow the call stack
    // on deep input.
    std::vector<Frame> stack;
    auto push = [&](std::uint64_t object) -> std::optional<Error> {
        if (stack.size() >= PropertyList::maximumDepth)
            return corrupt("it is nested too deeply");
        auto children = childrenOf(object);
        if (children.isError())
            return children.error();
        state[object] = Visiting;
        stack.push_back(Frame { object, *children });
        return std::nullopt;
    };
    if (auto error = push(topObject))
        return error;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.count) {
            std::uint64_t child = bigEndian(p + frame.children.position + frame.next * refSize, refSize);
            ++frame.next;
            if (child >= objectCount)
                return corrupt("an object reference is out of range");
            if (state[child] == Visiting)
                return corrupt("an object contains itself");
            if (state[child] == Done) {
                // A finished subtree reached again from a deeper place is checked at that depth.
                // For example, a stack of 3 plus a height of 2 makes 5 levels.
                if (stack.size() + height[child] > PropertyList::maximumDepth)
                    return corrupt("it is nested too deeply");
                // The whole subtree size is added at each reference. A chain in which each object
                // references the next twice therefore doubles at every level and reaches
                // `maximumNodes` long before libplist would expand it.
                frame.size += expanded[child];
                frame.height = std::max(frame.height, height[child] + 1);
                if (frame.size > PropertyList::maximumNodes)
                    return corrupt("it holds too many objects");
                continue;
            }
            if (auto error = push(child))
                return error;
            continue;
        }
        // Copied before `pop_back`, which would leave the reference dangling.
        Frame done = frame;
        stack.pop_back();
        state[done.object] = Done;
        expanded[done.object] = done.size;
        height[done.object] = done.height;
        if (!stack.empty()) {
            Frame& parent = stack.back();
            // The finished subtree's totals flow up to its parent, which is checked against the
            // node limit in its turn.
            parent.size += done.size;
            parent.height = std::max(parent.height, done.height + 1);
            if (parent.size > PropertyList::maximumNodes)
                return corrupt("it holds too many objects");
        }
    }
    return std::nullopt;
}

// libplist's XML reader is not recursive, but freeing and converting its tree
// are; bound the nesting and the number of elements before parsing.
std::optional<Error> checkXml(const Data& bytes)
{
    // `depth` counts open `array` and `dict` elements. `elements` counts every opening tag,
    // `<key>` included.
    size_t depth = 0;
    size_t elements = 0;
    size_t n = bytes.size();
    // The name must be followed by a delimiter, so "<dictx" does not match. A name that ends at
    // the last byte does not match either, which keeps `bytes[at + length]` in range.
    auto nameIs = [&](size_t at, const char* name) {
        size_t length = std::strlen(name);
        if (at + length >= n || std::memcmp(bytes.data() + at, name, length) != 0)
            return false;
        char next = static_cast<char>(bytes[at + length]);
        return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r';
    };
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] == 0)
            return corrupt("it holds a NUL character");
        // The last byte cannot start a tag or a character reference, and stopping here keeps
        // `bytes[i + 1]` in range.
        if (i + 1 == n)
            break;
        // Skips leading zeros and refuses when a ';' follows. So "&#0;", "&#000;" and "&#x0;" are
        // refused, while "&#10;" stops at the '1' and is allowed.
        if (bytes[i] == '&' && bytes[i + 1] == '#') {
            // libplist aborts on a key holding a NUL character; refuse "&#0;" and its kin.
            size_t k = i + 2;
            bool hex = k < n && (bytes[k] == 'x' || bytes[k] == 'X');
            if (hex)
                ++k;
            while (k < n && bytes[k] == '0')
                ++k;
            if (k < n && bytes[k] == ';')
                return corrupt("it holds a NUL character");
            continue;
        }
        if (bytes[i] != '<')
            continue;
        char next = static_cast<char>(bytes[i + 1]);
        if (next == '/') {
            // Only closing `array` and `dict` tags lower the depth, and never below zero.
            if ((nameIs(i + 2, "array") || nameIs(i + 2, "dict")) && depth > 0)
                --depth;
            continue;
        }
        // Processing instructions, comments and declarations are neither counted nor nested.
        if (next == '?' || next == '!')
            continue;
        if (++elements > 2 * PropertyList::maximumNodes)
            return corrupt("it holds too many objects");
        if (nameIs(i + 1, "array") || nameIs(i + 1, "dict")) {
            // Finds the end of the opening tag. A self-closing "<array/>" adds no depth. `end`
            // lies past the element name, so `end - 1` is in range.
            const void* close = std::memchr(bytes.data() + i, '>', n - i);
            if (!close)
                return corrupt("an element is not closed");
            size_t end = static_cast<const std::uint8_t*>(close) - bytes.data();
            if (bytes[end - 1] != '/' && ++depth > PropertyList::maximumDepth)
                return corrupt("it is nested too deeply");
        }
    }
    return std::nullopt;
}

ErrorOr<Value> fromNode(plist_t node, size_t depth)
{
    // Checked again on the parsed tree, so the conversion's recursion stays bounded whichever
    // pre-scan ran.
    if (depth > PropertyList::maximumDepth)
        return corrupt("it is nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // A negative integer is written by `toNode` as its 64-bit two's-complement pattern, and
        // this cast restores it; for example, -1 round-trips.
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        // The explicit length keeps every byte libplist reports. A null pointer gives an empty
        // string.
        return Value(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // libplist 2.2 gives the fraction of a time before the reference date
        // without its sign (-100.5 comes as -100 and +500000).
        if (seconds < 0 && microseconds > 0)
            microseconds = -microseconds;
        // Times after the reference date need no sign fix. For example, 100 and 500000 give 100.5.
        return Value(Date { seconds + microseconds / 1e6 });
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return Value(bytes ? Data(begin, begin + length) : Data());
    }
    case PLIST_UID: {
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        // Refused because `PropertyList::uid` takes a 32-bit index.
        if (u > std::numeric_limits<std::uint32_t>::max())
            return corrupt("a UID is out of range");
        return PropertyList::uid(static_cast<std::uint32_t>(u));
    }
    case PLIST_ARRAY: {
        ValueArray array;
        std::uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (item.isError())
                return item.error();
            array.push_back(item.releaseValue());
        }
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        ValueDictionary dictionary;
        // Both the iterator and each key are allocated by libplist and released with `free`. A
        // null item ends the walk.
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::optional<Error> failure;
        while (iterator) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto converted = fromNode(item, depth + 1);
            // Stops at the first failure, but the key and the iterator are still freed before the
            // error is returned.
            if (converted.isError()) {
                failure = converted.error();
            } else if (key) {
                dictionary[key] = converted.releaseValue();
            }
            std::free(key);
            if (failure)
                break;
        }
        std::free(iterator);
        if (failure)
            return *failure;
        return Value(std::move(dictionary));
    }
    default:
        return corrupt("it holds an unknown type");
    }
}

bool isValidUtf8(const std::string& s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        std::uint32_t code;
        // ASCII advances one byte. Lead bytes of 2, 3 and 4 byte sequences set `extra` and their
        // payload bits. Continuation bytes and 0xF8 or higher cannot start a sequence.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the string without reading past it.
        if (extra > n - i - 1)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        static constexpr std::uint32_t minimum[] = { 0, 0x80, 0x800, 0x10000 };
        // Refuses overlong forms, values above U+10FFFF and surrogates. For example, C0 80 decodes
        // to 0 with extra 1, below the minimum of 0x80, so it is refused.
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

ErrorOr<Node> toNode(const Value& value, bool encodeUIDs, size_t depth)
{
    if (depth > PropertyList::maximumDepth)
        return invalid("it is nested too deeply");
    switch (value.type()) {
    case Value::Type::Null:
        return invalid("a property list cannot hold null");
    case Value::Type::Bool:
        return Node(plist_new_bool(value.toBool()));
    case Value::Type::Integer:
        // Negative integers are stored as their 64-bit pattern, which `fromNode` casts back.
        return Node(plist_new_uint(static_cast<std::uint64_t>(value.toInteger())));
    case Value::Type::Double:
        return Node(plist_new_real(value.toDouble()));
    case Value::Type::String: {
        const std::string& s = *value.string();
        // NUL is checked separately because `isValidUtf8` accepts it as ASCII, and `c_str` would
        // cut the string there.
        if (s.find('\0') != std::string::npos || !isValidUtf8(s))
            return invalid("a string is not valid UTF-8 text");
        return Node(plist_new_string(s.c_str()));
    }
    case Value::Type::Data: {
        const Data& d = value.toData();
        return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Type::Date: {
        double t = value.toDate().secondsSinceReferenceDate;
        double whole = std::trunc(t);
        if (!std::isfinite(t) || whole < std::numeric_limits<std::int32_t>::min()
            || whole > std::numeric_limits<std::int32_t>::max())
            return invalid("a date is out of range");
        // For example, t = -100.5 gives whole -100 and microseconds -500000. t = 1.9999996 gives
        // whole 1 and lround(999999.6) = 1000000, which the carry below turns into 2 and 0.
        auto microseconds = static_cast<std::int32_t>(std::lround((t - whole) * 1e6));
        auto seconds = static_cast<std::int32_t>(whole);
        if (microseconds >= 1'000'000 || microseconds <= -1'000'000) {
            // Rounding carried into the next second; stay inside int32 at the edges.
            if (microseconds > 0 && seconds < std::numeric_limits<std::int32_t>::max())
                seconds += 1, microseconds = 0;
            else if (microseconds < 0 && seconds > std::numeric_limits<std::int32_t>::min())
                seconds -= 1, microseconds = 0;
            else
                microseconds = microseconds > 0 ? 999'999 : -999'999;
        }
        return Node(plist_new_date(seconds, microseconds));
    }
    case Value::Type::Array: {
        Node array(plist_new_array());
        for (auto& item : value.toArray()) {
            auto node = toNode(item, encodeUIDs, depth + 1);
            if (node.isError())
                return node.error();
            // Ownership passes to the array. If a later item fails, `array` frees everything
            // appended so far.
            plist_array_append_item(array.get(), node->release());
        }
        return array;
    }
    case Value::Type::Dictionary: {
        if (encodeUIDs) {
            // Only a one-entry dictionary whose `uidKey` holds an integer in the uint32 range
            // becomes a UID. Every other dictionary is written as a dictionary.
            if (auto index = PropertyList::uidIndex(value))
                return Node(plist_new_uid(*index));
        }
        Node dictionary(plist_new_dict());
        for (auto& [key, item] : value.toDictionary()) {
            // Keys get the same text check as strings, so `setObject`'s trial write refuses a bad
            // key too.
            if (key.find('\0') != std::string::npos || !isValidUtf8(key))
                return invalid("a key is not valid UTF-8 text");
            auto node = toNode(item, encodeUIDs, depth + 1);
            if (node.isError())
                return node.error();
            plist_dict_set_item(dictionary.get(), key.c_str(), node->release());
        }
        return dictionary;
    }
    }
    // Reached only for a type outside the cases above.
    return invalid("unknown value type");
}

}

std::optional<std::uint32_t> PropertyList::uidIndex(const Value& value)
{
    if (!value.isDictionary() || value.count() != 1)
        return std::nullopt;
    // For example, a dictionary holding only `uidKey` = 7 gives 7. A value of -1, a second entry
    // or a non-integer gives nullopt.
    auto index = value[uidKey].integer();
    if (!index || *index < 0 || *index > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*index);
}

ErrorOr<Value> PropertyList::read(const Data& bytes)
{
    // Empty input is refused before libplist sees it.
    if (bytes.empty())
        return corrupt("it is empty");
    if (bytes.size() > maximumSize)
        return corrupt("it is too large");
    auto* chars = reinterpret_cast<const char*>(bytes.data());
    auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    // The pre-scan matching the detected format runs first, so libplist is only given input whose
    // depth, size and keys have been checked.
    if (plist_is_binary(chars, length)) {
        if (auto error = checkBinary(bytes))
            return *error;
        plist_from_bin(chars, length, &root);
    } else {
        if (auto error = checkXml(bytes))
            return *error;
        plist_from_xml(chars, length, &root);
    }
    // Either parser leaves `root` null when it cannot make a tree.
    if (!root)
        return corrupt("it is neither a binary nor an XML property list");
    // Frees the libplist tree once conversion ends, on error too.
    Node owner(root);
    return fromNode(root, 0);
}

ErrorOr<Data> PropertyList::write(const Value& value, WriteOptions options)
{
    auto node = toNode(value, options.encodeUIDs, 0);
    if (node.isError())
        return node.error();
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (options.format == Format::Binary)
        plist_to_bin(node->get(), &bytes, &length);
    else
        plist_to_xml(node->get(), &bytes, &length);
    // A null buffer means the encoder failed.
    if (!bytes)
        return invalid("the encoder failed");
    // The bytes are copied, then the buffer is released with the free function that matches the
    // encoder that made it.
    Data result(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
    if (options.format == Format::Binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    return result;
}
