/*
 * Turns a function's sequence, memory-slot values, memory-slot marks and current values into keyed
 * archives and back. Every read goes through unarchive with the same allowed-class list, then
 * checks the root's shape and the header's size bounds. Any mismatch becomes a ReadCorrupt error
 * built by malformed. The writing methods add no checks of their own; the bounds apply only on
 * reading.
 */
#include "app/core/model/FunctionStateArchive.h"

#include "app/core/model/SequenceMarker.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>

namespace {

const std::vector<KeyedUnarchiver::AllowedClass>& allowedClasses()
{
    // A function-local static, built once and then shared by every read.
    static const std::vector<KeyedUnarchiver::AllowedClass> classes {
        KeyedUnarchiver::allowClass<FunctionValues>(),
        KeyedUnarchiver::allowClass<SequenceStep>(),
        KeyedUnarchiver::allowClass<SequenceMarker>(),
        KeyedUnarchiver::allowClass<MemoryMarker>(),
    };
    return classes;
}

Error malformed(const std::string& why)
{
    return Error(PlatformErrorDomain, KeyedUnarchiver::ReadCorrupt, "Unreadable function archive: " + why);
}

// Slot keys are slot indexes written in decimal ("1", "2", ...).
bool isSlotKey(const std::string& key)
{
    // At most nine ASCII digits: "0" and "42" pass, while "", "-1", "1.5" and ten-digit keys fail.
    return !key.empty() && key.size() <= 9
        && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ErrorOr<ArchiveObject> unarchive(const Data& archive)
{
    return KeyedUnarchiver::unarchivedObject(archive, allowedClasses());
}

template <typename T> std::optional<Error> checkSlots(const std::map<std::string, T>& slots)
{
    // The count is checked before any key, so an oversized map fails with the count error even if
    // its keys are also bad.
    if (slots.size() > FunctionStateArchive::maximumMemorySlots)
        return malformed("too many memory slots");
    for (const auto& [key, value] : slots) {
        if (!isSlotKey(key))
            return malformed("slot key \"" + key + "\"");
    }
    return std::nullopt;
}

}

ErrorOr<Data> FunctionStateArchive::archiveSequenceSteps(const Steps& steps)
{
    return KeyedArchiver::archivedDataWithRootObject(ArchiveObject::array(steps));
}

ErrorOr<Data> FunctionStateArchive::archiveMemorySlotValues(const SlotValues& values)
{
    return KeyedArchiver::archivedDataWithRootObject(ArchiveObject::dictionary(values));
}

ErrorOr<Data> FunctionStateArchive::archiveMemorySlotMarkers(const SlotMarkers& markers)
{
    ArchiveObject::Dictionary dictionary;
    // Each slot's marks become an archive array, so the root is a dictionary of arrays, the shape
    // unarchiveMemorySlotMarkers expects.
    for (const auto& [key, slotMarkers] : markers)
        dictionary.emplace(key, ArchiveObject::array(slotMarkers));
    return KeyedArchiver::archivedDataWithRootObject(dictionary);
}

ErrorOr<Data> FunctionStateArchive::archiveFunctionValues(const std::shared_ptr<FunctionValues>& values)
{
    return KeyedArchiver::archivedDataWithRootObject(values);
}

ErrorOr<FunctionStateArchive::Steps> FunctionStateArchive::unarchiveSequenceSteps(const Data& archive)
{
    auto root = unarchive(archive);
    if (root.isError())
        return root.error();
    auto steps = root->arrayOf<SequenceStep>();
    if (!steps)
        return malformed("the sequence is not an array of steps");
    // Runs after the whole array is decoded, so the bound limits what is returned, not what the
    // unarchiver reads.
    if (steps->size() > maximumSequenceSteps)
        return malformed("too many sequence steps");
    return std::move(*steps);
}

ErrorOr<FunctionStateArchive::SlotValues> FunctionStateArchive::unarchiveMemorySlotValues(const Data& archive)
{
    auto root = unarchive(archive);
    if (root.isError())
        return root.error();
    auto values = root->dictionaryOf<FunctionValues>();
    if (!values)
        return malformed("the memory slots are not a dictionary of values");
    if (auto error = checkSlots(*values))
        return *error;
    return std::move(*values);
}

ErrorOr<FunctionStateArchive::SlotMarkers> FunctionStateArchive::unarchiveMemorySlotMarkers(const Data& archive)
{
    auto root = unarchive(archive);
    if (root.isError())
        return root.error();
    auto* entries = root->dictionary();
    if (!entries)
        return malformed("the memory-slot marks are not a dictionary");
    SlotMarkers markers;
    // Each entry is type-checked and bounded on its own, and the first bad slot ends the read with
    // no partial result.
    for (const auto& [key, entry] : *entries) {
        auto slotMarkers = entry.arrayOf<MemoryMarker>();
        if (!slotMarkers)
            return malformed("the marks of slot \"" + key + "\" are not memory marks");
        if (slotMarkers->size() > maximumMarkersPerSlot)
            return malformed("too many marks in slot \"" + key + "\"");
        markers.emplace(key, std::move(*slotMarkers));
    }
    // The slot-count and key checks come after the loop, so a map of 150 well-formed slots fails
    // only here.
    if (auto error = checkSlots(markers))
        return *error;
    return markers;
}

ErrorOr<std::shared_ptr<FunctionValues>> FunctionStateArchive::unarchiveFunctionValues(const Data& archive)
{
    auto root = unarchive(archive);
    if (root.isError())
        return root.error();
    // A root of any other kind fails here rather than returning a null pointer as success.
    auto values = root->as<FunctionValues>();
    if (!values)
        return malformed("the current values are not function values");
    return values;
}
