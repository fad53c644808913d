/*
 * Reads a keyed archive back into ArchiveObjects. unarchivedObject checks the outer property list,
 * then follows UID references from the root through decodeAt. decodeAt decodes each table slot at
 * most once, caches the result, and marks slots in progress to detect cycles. Built-in array,
 * dictionary, string, data and date classes are decoded directly. Any other class name must appear
 * in the allowed list, and its make callback reads keys through the decode methods while its
 * instance sits on m_decoding. Every failure goes through one sticky error; once it is set, each
 * decoder returns an empty or zero result.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include "platform/foundation/PropertyList.h"

#include <cfloat>
#include <cmath>

namespace {

Error corrupt(const std::string& why)
{
    return Error(PlatformErrorDomain, KeyedUnarchiver::ReadCorrupt, "The archive could not be read: " + why + ".");
}

bool isFiniteNumber(const Value& value)
{
    // Only a double can be infinite or NaN; integers and other kinds pass.
    return !value.isDouble() || std::isfinite(value.toDouble());
}

}

ErrorOr<ArchiveObject> KeyedUnarchiver::unarchivedObject(const Data& archive, const std::vector<AllowedClass>& allowed)
{
    auto list = PropertyList::read(archive);
    if (list.isError())
        return corrupt(list.error().localizedDescription);
    const Value& root = *list;
    // The header fields are checked in turn, each mismatch with its own description; the version
    // must equal 100000 exactly.
    if (root["$archiver"].toString() != "NSKeyedArchiver")
        return corrupt("it is not a keyed archive");
    if (root["$version"].integer() != 100000)
        return corrupt("its version is not supported");
    const Value& objects = root["$objects"];
    // Slot 0 must be the "$null" marker, because references to index 0 stand for no object.
    if (!objects.isArray() || objects.count() == 0 || objects[0].toString() != "$null")
        return corrupt("its object table is malformed");
    if (!root["$top"].isDictionary() || !root["$top"].contains("root"))
        return corrupt("it has no root object");

    KeyedUnarchiver unarchiver(objects.toArray(), allowed);
    auto result = unarchiver.decodeReference(root["$top"]["root"], "the root");
    // A recorded error wins over whatever partial result the walk produced.
    if (unarchiver.m_error)
        return *unarchiver.m_error;
    return result;
}

KeyedUnarchiver::KeyedUnarchiver(const ValueArray& objects, const std::vector<AllowedClass>& allowed)
    : m_objects(objects)
    , m_allowed(allowed)
    , m_states(objects.size(), State::Unvisited)
    , m_decoded(objects.size())
{
}

void KeyedUnarchiver::failWithError(Error error)
{
    // Only the first failure is kept, so later checks cannot replace the earliest description.
    if (!m_error)
        m_error = std::move(error);
}

void KeyedUnarchiver::fail(const std::string& why)
{
    failWithError(corrupt(why));
}

void KeyedUnarchiver::failWrongType(const std::string& key, const std::string& expected)
{
    fail("the value under \"" + key + "\" is not " + expected);
}

ArchiveObject KeyedUnarchiver::decodeReference(const Value& reference, const std::string& where)
{
    if (m_error)
        return {};
    auto index = PropertyList::uidIndex(reference);
    if (!index) {
        fail(where + " is not an object reference");
        return {};
    }
    if (*index >= m_objects.size()) {
        fail(where + " refers to a missing object");
        return {};
    }
    return decodeAt(*index);
}

ArchiveObject KeyedUnarchiver::decodeAt(std::uint32_t index)
{
    // Index 0 is the "$null" marker and decodes to a null object without touching the state
    // vectors.
    if (index == 0)
        return {};
    // Finished slots return their cached result, so an object referenced twice comes back as the
    // same decoded value.
    if (m_states[index] == State::Done)
        return m_decoded[index];
    // A slot still being decoded was reached again from inside itself, which is a cycle.
    if (m_states[index] == State::Decoding) {
        fail("an object contains itself");
        return {};
    }
    // Depth rises only around dictionary entries, since plain values cannot refer onward.
    if (m_depth >= maximumDepth) {
        fail("objects are nested too deeply");
        return {};
    }
    const Value& stored = m_objects[index];
    ArchiveObject decoded;
    switch (stored.type()) {
    case Value::Type::Dictionary:
        m_states[index] = State::Decoding;
        ++m_depth;
        decoded = decodeInstance(stored.toDictionary());
        --m_depth;
        break;
    case Value::Type::Double:
        if (!std::isfinite(stored.toDouble())) {
            fail("a number is not finite");
            return {};
        }
        decoded = ArchiveObject(stored);
        break;
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::String:
    case Value::Type::Data:
    case Value::Type::Date:
        decoded = ArchiveObject(stored);
        break;
    // Arrays and other kinds stored directly in the table are refused; collections must appear as
    // class instances.
    default:
        fail("an object of the table has no class");
        return {};
    }
    if (m_error)
        return {};
    // A slot is cached only on success. After an error it stays marked as decoding, which has no
    // effect because the error is sticky.
    m_states[index] = State::Done;
    m_decoded[index] = decoded;
    return decoded;
}

std::optional<std::vector<std::uint32_t>> KeyedUnarchiver::references(const Value& list, const std::string& where)
{
    if (!list.isArray()) {
        fail(where + " is not a list of references");
        return std::nullopt;
    }
    // The count is checked before any element is read. Index 0 passes the check below, so a list
    // may hold null elements.
    if (list.count() > maximumCount) {
        fail(where + " holds more than " + std::to_string(maximumCount) + " elements");
        return std::nullopt;
    }
    std::vector<std::uint32_t> result;
    result.reserve(list.count());
    for (auto& element : list.toArray()) {
        auto index = PropertyList::uidIndex(element);
        if (!index || *index >= m_objects.size()) {
            fail(where + " holds an invalid reference");
            return std::nullopt;
        }
        result.push_back(*index);
    }
    return result;
}

ArchiveObject KeyedUnarchiver::decodeInstance(const ValueDictionary& instance)
{
    auto classReference = instance.find("$class");
    if (classReference == instance.end()) {
        fail("an object has no class");
        return {};
    }
    auto classIndex = PropertyList::uidIndex(classReference->second);
    // Index 0 is refused here, because a class must be a real table entry.
    if (!classIndex || *classIndex == 0 || *classIndex >= m_objects.size()) {
        fail("an object's class reference is invalid");
        return {};
    }
    const Value& classEntry = m_objects[*classIndex];
    const std::string* className = classEntry["$classname"].string();
    // $classes may be absent, but if present it must be an array of strings; only $classname
    // decides how the object is decoded.
    if (!className || (classEntry.contains("$classes") && !classEntry["$classes"].isArray())) {
        fail("a class entry is malformed");
        return {};
    }
    for (auto& name : classEntry["$classes"].toArray()) {
        if (!name.isString()) {
            fail("a class entry is malformed");
            return {};
        }
    }

    // Missing keys yield a static empty Value, so the type checks below report a malformed object
    // without a separate lookup guard.
    auto field = [&](const char* key) -> const Value& {
        static const Value none;
        auto found = instance.find(key);
        return found == instance.end() ? none : found->second;
    };

    if (*className == "NSArray" || *className == "NSMutableArray") {
        auto elements = references(field("NS.objects"), "an array");
        if (!elements)
            return {};
        ArchiveObject::Array array;
        array.reserve(elements->size());
        for (auto element : *elements) {
            array.push_back(decodeAt(element));
            if (m_error)
                return {};
        }
        return array;
    }
    if (*className == "NSDictionary" || *className == "NSMutableDictionary") {
        auto keys = references(field("NS.keys"), "a dictionary's keys");
        // The objects list is read only when the keys were valid, so at most one failure is
        // reported.
        auto objects = keys ? references(field("NS.objects"), "a dictionary's objects") : std::nullopt;
        if (!objects)
            return {};
        if (keys->size() != objects->size()) {
            fail("a dictionary has unequal numbers of keys and objects");
            return {};
        }
        ArchiveObject::Dictionary dictionary;
        for (size_t i = 0; i < keys->size(); ++i) {
            auto key = decodeAt((*keys)[i]);
            const std::string* keyString = key.value() ? key.value()->string() : nullptr;
            // A null or non-string key fails; if decoding the key itself already failed, that
            // earlier error is kept.
            if (!keyString) {
                if (!m_error)
                    fail("a dictionary key is not a string");
                return {};
            }
            auto object = decodeAt((*objects)[i]);
            if (m_error)
                return {};
            // When a key string repeats, the object decoded last is kept.
            dictionary[*keyString] = std::move(object);
        }
        return dictionary;
    }
    if (*className == "NSString" || *className == "NSMutableString") {
        if (!field("NS.string").isString()) {
            fail("a string object holds no text");
            return {};
        }
        // The stored text is returned as a plain value, the same shape the archiver writes for
        // strings.
        return ArchiveObject(field("NS.string"));
    }
    if (*className == "NSData" || *className == "NSMutableData") {
        if (!field("NS.data").isData()) {
            fail("a data object holds no bytes");
            return {};
        }
        return ArchiveObject(field("NS.data"));
    }
    if (*className == "NSDate") {
        // NS.time may be any finite number; the archiver writes it as a double.
        auto time = field("NS.time").number();
        if (!time || !std::isfinite(*time)) {
            fail("a date holds no finite time");
            return {};
        }
        return ArchiveObject(Value(Date { *time }));
    }

    const AllowedClass* allowed = nullptr;
    // Names match exactly, and the first allowed entry with that name is used.
    for (auto& candidate : m_allowed) {
        if (candidate.name == *className) {
            allowed = &candidate;
            break;
        }
    }
    if (!allowed) {
        fail("the class \"" + *className + "\" is not allowed here");
        return {};
    }
    // The instance stays on m_decoding while make runs, so the decode methods it calls read this
    // object's keys; nested make calls push their own instance above it.
    m_decoding.push_back(&instance);
    auto object = allowed->make(*this);
    m_decoding.pop_back();
    if (m_error)
        return {};
    // A null object from make with no error recorded still fails, naming the class.
    if (!object) {
        fail("an object of class \"" + *className + "\" could not be made");
        return {};
    }
    return ArchiveObject(std::move(object));
}

const Value* KeyedUnarchiver::valueForKey(const std::string& key) const
{
    // Outside make there is no instance, so every decode method returns its default.
    if (m_decoding.empty())
        return nullptr;
    auto found = m_decoding.back()->find(key);
    return found == m_decoding.back()->end() ? nullptr : &found->second;
}

bool KeyedUnarchiver::containsValue(const std::string& key) const
{
    return valueForKey(key) != nullptr;
}

std::optional<double> KeyedUnarchiver::number(const std::string& key, const char* expected)
{
    const Value* value = valueForKey(key);
    // A missing key yields no value but is not an error; only a present value of the wrong kind
    // fails.
    if (!value || m_error)
        return std::nullopt;
    if (!value->isNumber()) {
        failWrongType(key, expected);
        return std::nullopt;
    }
    if (!isFiniteNumber(*value)) {
        fail("the number under \"" + key + "\" is not finite");
        return std::nullopt;
    }
    return value->toDouble();
}

bool KeyedUnarchiver::decodeBool(const std::string& key)
{
    const Value* value = valueForKey(key);
    if (!value || m_error)
        return false;
    // Integers are accepted as booleans as well.
    if (!value->isBool() && !value->isInteger()) {
        failWrongType(key, "a boolean");
        return false;
    }
    return value->toBool();
}

std::int64_t KeyedUnarchiver::decodeInteger(const std::string& key)
{
    const Value* value = valueForKey(key);
    if (!value || m_error)
        return 0;
    // Integers and booleans return directly. Other numbers are truncated toward zero below, so 2.9
    // gives 2 and -2.9 gives -2.
    if (value->isInteger() || value->isBool())
        return value->toInteger();
    auto d = number(key, "an integer");
    if (!d)
        return 0;
    // 2^63 itself is out of range; anything below converts.
    if (*d >= 9223372036854775808.0 || *d < -9223372036854775808.0) {
        fail("the number under \"" + key + "\" does not fit an integer");
        return 0;
    }
    return static_cast<std::int64_t>(*d);
}

double KeyedUnarchiver::decodeDouble(const std::string& key)
{
    return number(key, "a number").value_or(0);
}

float KeyedUnarchiver::decodeFloat(const std::string& key)
{
    auto d = number(key, "a number");
    if (!d)
        return 0;
    // Magnitudes beyond FLT_MAX fail, for example 1e39; smaller values are converted to float.
    if (std::fabs(*d) > FLT_MAX) {
        fail("the number under \"" + key + "\" does not fit a float");
        return 0;
    }
    return static_cast<float>(*d);
}

std::optional<std::string> KeyedUnarchiver::decodeString(const std::string& key)
{
    auto object = decodeObject(key);
    // An absent key and a reference to index 0 both give no string, and neither records an error.
    if (object.isNull())
        return std::nullopt;
    const std::string* string = object.value() ? object.value()->string() : nullptr;
    if (!string) {
        failWrongType(key, "a string");
        return std::nullopt;
    }
    return *string;
}

ArchiveObject KeyedUnarchiver::decodeObject(const std::string& key)
{
    const Value* value = valueForKey(key);
    if (!value || m_error)
        return {};
    // Going through decodeReference gives nested objects the same table cache and cycle checks as
    // the root.
    return decodeReference(*value, "the value under \"" + key + "\"");
}
