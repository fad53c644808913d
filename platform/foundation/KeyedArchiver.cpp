/*
 * Builds a keyed archive by walking an ArchiveObject tree depth first. Each node is appended to
 * one flat object table, and the returned table indexes become UID references.
 * archivedDataWithRootObject seeds the table and encodeNode dispatches on the kind of node. A
 * Coding object writes its own keys back through the encode methods, which store them in the
 * innermost frame of m_encoding. Strings, class entries and Coding objects are looked up in maps
 * first, so each is stored once. The first failure is kept and later steps return early, so the
 * result is either a whole archive or that error.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>

namespace {
// Class chains for containers and dates; encodeClass caches entries by the first name.
const std::vector<std::string> arrayClasses { "NSArray", "NSObject" };
const std::vector<std::string> dictionaryClasses { "NSDictionary", "NSObject" };
const std::vector<std::string> dateClasses { "NSDate", "NSObject" };
}

ErrorOr<Data> KeyedArchiver::archivedDataWithRootObject(const ArchiveObject& root)
{
    KeyedArchiver archiver;
    // Slot 0 holds the "$null" marker, so the index 0 returned for a null node, or after a
    // failure, reads back as no object.
    archiver.m_objects.push_back(Value("$null"));
    std::uint32_t rootIndex = archiver.encodeNode(root);
    // Failures are recorded rather than thrown, and the partial table is dropped here.
    if (archiver.m_error)
        return *archiver.m_error;
    Value archive = ValueDictionary {
        { "$archiver", "NSKeyedArchiver" },
        { "$version", 100000 },
        { "$top", ValueDictionary { { "root", PropertyList::uid(rootIndex) } } },
        { "$objects", std::move(archiver.m_objects) },
    };
    // The table is written as a binary property list; a failure from the writer is rewrapped as
    // InvalidValue, keeping its description.
    auto bytes = PropertyList::write(archive, { PropertyList::Format::Binary, true });
    if (bytes.isError())
        return Error(PlatformErrorDomain, InvalidValue,
            "The object could not be archived. " + bytes.error().localizedDescription);
    return bytes;
}

void KeyedArchiver::failWithError(Error error)
{
    // Only the first error is kept, so the message describes the earliest problem.
    if (!m_error)
        m_error = std::move(error);
}

std::uint32_t KeyedArchiver::append(Value object)
{
    m_objects.push_back(std::move(object));
    return static_cast<std::uint32_t>(m_objects.size() - 1);
}

std::uint32_t KeyedArchiver::encodeClass(const std::vector<std::string>& names)
{
    auto found = m_classes.find(names.front());
    if (found != m_classes.end())
        return found->second;
    ValueArray classes(names.begin(), names.end());
    // A chain that does not end at NSObject gets it appended: {"Foo"} is written with classes
    // {"Foo", "NSObject"}.
    if (names.back() != "NSObject")
        classes.push_back("NSObject");
    auto index = append(ValueDictionary { { "$classname", names.front() }, { "$classes", std::move(classes) } });
    m_classes.emplace(names.front(), index);
    return index;
}

std::uint32_t KeyedArchiver::encodeNode(const ArchiveObject& node)
{
    if (m_error || node.isNull())
        return 0;
    // The limit is the unarchiver's own, so any graph that is written can also be read back.
    if (m_depth >= KeyedUnarchiver::maximumDepth) {
        failWithError(Error(PlatformErrorDomain, InvalidValue, "The object graph is nested too deeply to archive."));
        return 0;
    }
    // The guard lowers the depth again on every return path below, the early error returns
    // included.
    struct Nesting {
        size_t& depth;
        explicit Nesting(size_t& d)
            : depth(d)
        {
            ++depth;
        }
        ~Nesting() { --depth; }
    } nesting(m_depth);

    if (auto* value = node.value()) {
        if (auto* string = value->string()) {
            // Equal texts share one table entry; dictionary keys come through here too.
            auto found = m_strings.find(*string);
            if (found != m_strings.end())
                return found->second;
            auto index = append(*value);
            m_strings.emplace(*string, index);
            return index;
        }
        if (value->isDouble() && !std::isfinite(value->toDouble())) {
            failWithError(Error(PlatformErrorDomain, InvalidValue, "A number that is not finite cannot be archived."));
            return 0;
        }
        if (value->isDate()) {
            double time = value->toDate().secondsSinceReferenceDate;
            if (!std::isfinite(time)) {
                failWithError(
                    Error(PlatformErrorDomain, InvalidValue, "A date that is not finite cannot be archived."));
                return 0;
            }
            // Dates are wrapped as NSDate instances holding seconds in NS.time rather than written
            // as plain date values.
            return append(
                ValueDictionary { { "$class", PropertyList::uid(encodeClass(dateClasses)) }, { "NS.time", time } });
        }
        return append(*value);
    }

    if (auto* array = node.array()) {
        if (array->size() > KeyedUnarchiver::maximumCount) {
            failWithError(Error(PlatformErrorDomain, InvalidValue, "An array is too long to archive."));
            return 0;
        }
        // The container's slot is reserved before its elements are encoded, so its index is lower
        // than those of its children. The placeholder is overwritten once the references are
        // known.
        auto index = append(Value());
        ValueArray references;
        references.reserve(array->size());
        for (auto& element : *array)
            references.push_back(PropertyList::uid(encodeNode(element)));
        m_objects[index] = ValueDictionary { { "$class", PropertyList::uid(encodeClass(arrayClasses)) },
            { "NS.objects", std::move(references) } };
        return index;
    }

    if (auto* dictionary = node.dictionary()) {
        if (dictionary->size() > KeyedUnarchiver::maximumCount) {
            failWithError(Error(PlatformErrorDomain, InvalidValue, "A dictionary is too large to archive."));
            return 0;
        }
        auto index = append(Value());
        ValueArray keys, objects;
        for (auto& [key, entry] : *dictionary) {
            // Each key is encoded as its own string node, sharing entries with equal strings
            // elsewhere in the graph.
            keys.push_back(PropertyList::uid(encodeNode(ArchiveObject(Value(key)))));
            objects.push_back(PropertyList::uid(encodeNode(entry)));
        }
        m_objects[index] = ValueDictionary {
            { "$class", PropertyList::uid(encodeClass(dictionaryClasses)) },
            { "NS.keys", std::move(keys) },
            { "NS.objects", std::move(objects) },
        };
        return index;
    }

    const Coding* object = node.object().get();
    if (auto found = m_encodedObjects.find(object); found != m_encodedObjects.end()) {
        // An object already mapped but still in progress is an ancestor of this node, so reaching
        // it again is a cycle; a finished one is simply referenced again.
        if (m_inProgress.count(object)) {
            failWithError(
                Error(PlatformErrorDomain, InvalidValue, "An object that contains itself cannot be archived."));
            return 0;
        }
        return found->second;
    }
    auto names = object->archivedClassNames();
    if (names.empty() || names.front().empty()) {
        failWithError(Error(PlatformErrorDomain, InvalidValue, "An object without a class name cannot be archived."));
        return 0;
    }
    auto index = append(Value());
    // Registering the index before encodeWithCoder runs is what lets a nested reference back to
    // this object be recognised as a cycle.
    m_encodedObjects.emplace(object, index);
    m_inProgress.insert(object);
    m_encoding.emplace_back();
    object->encodeWithCoder(*this);
    ValueDictionary keys = std::move(m_encoding.back());
    m_encoding.pop_back();
    m_inProgress.erase(object);
    // The class reference is set after the object's own keys, and checkKey refuses keys starting
    // with "$", so a class cannot overwrite it.
    keys["$class"] = PropertyList::uid(encodeClass(names));
    m_objects[index] = std::move(keys);
    return index;
}

bool KeyedArchiver::checkKey(const std::string& key)
{
    if (m_error)
        return false;
    // The encode methods are only valid while encodeWithCoder runs for some object.
    if (m_encoding.empty()) {
        failWithError(Error(PlatformErrorDomain, InvalidValue, "A key was encoded outside an object."));
        return false;
    }
    if (key.empty() || key.front() == '$' || key == PropertyList::uidKey) {
        failWithError(
            Error(PlatformErrorDomain, InvalidValue, "The key \"" + key + "\" is reserved by the archive format."));
        return false;
    }
    return true;
}

void KeyedArchiver::setKey(const std::string& key, Value value)
{
    if (checkKey(key))
        m_encoding.back()[key] = std::move(value);
}

void KeyedArchiver::encodeObject(const ArchiveObject& object, const std::string& key)
{
    // Checking the key first keeps a rejected key from adding its object to the table.
    if (!checkKey(key))
        return;
    auto index = encodeNode(object);
    setKey(key, PropertyList::uid(index));
}

void KeyedArchiver::encodeString(const std::string& string, const std::string& key)
{
    // Strings given here become shared table entries behind a UID rather than inline values.
    encodeObject(ArchiveObject(Value(string)), key);
}

void KeyedArchiver::encodeBool(bool value, const std::string& key)
{
    setKey(key, value);
}

void KeyedArchiver::encodeInteger(std::int64_t value, const std::string& key)
{
    setKey(key, value);
}

void KeyedArchiver::encodeFloat(float value, const std::string& key)
{
    // The float is widened to double and goes through the same finiteness check.
    encodeDouble(value, key);
}

void KeyedArchiver::encodeDouble(double value, const std::string& key)
{
    if (!std::isfinite(value)) {
        // The key is checked first, so a reserved key is reported for that reason rather than for
        // the number.
        if (checkKey(key))
            failWithError(Error(PlatformErrorDomain, InvalidValue, "The number under \"" + key + "\" is not finite."));
        return;
    }
    setKey(key, value);
}
