#pragma once
// Sort descriptors made from a comma-separated key list, one direction for all.
// A key that trims to nothing is reported through VLKInternalError and leaves
// its descriptor without a key.
//
// Threading: any thread; a plain value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VLKSortDescriptor {
    std::optional<std::string> key;
    bool ascending = true;

    bool operator==(const VLKSortDescriptor&) const = default;

    static std::vector<VLKSortDescriptor> sortDescriptorsWithKeys(std::string_view keys, bool ascending);
    // The key without surrounding white space and line breaks; empty gives nothing.
    static std::optional<std::string> trimmedSortKey(std::string_view key);
};
