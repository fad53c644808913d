/*
 * Splits a comma-separated key list and trims each piece into an optional key, all with the one
 * direction.
 */
#include "app/toolkit/vlk/VLKSortDescriptor.h"

#include "app/toolkit/vlk/VLKInternalError.h"
#include "app/toolkit/vlk/VLKText.h"

std::vector<VLKSortDescriptor> VLKSortDescriptor::sortDescriptorsWithKeys(std::string_view keys, bool ascending)
{
    std::vector<VLKSortDescriptor> descriptors;
    for (;;) {
        size_t comma = keys.find(',');
        descriptors.push_back({ trimmedSortKey(keys.substr(0, comma)), ascending });
        // Every comma adds one descriptor, so "a,,b" gives three with the middle one keyless, and
        // an empty text gives one keyless descriptor.
        if (comma == std::string_view::npos)
            break;
        keys.remove_prefix(comma + 1);
    }
    return descriptors;
}

std::optional<std::string> VLKSortDescriptor::trimmedSortKey(std::string_view key)
{
    std::string trimmed = VLKText::stringByTrimmingWhitespace(key);
    if (trimmed.empty()) {
        (void)VLKPreconditionError("trimmedSortKey.length", __PRETTY_FUNCTION__);
        return std::nullopt;
    }
    return trimmed;
}
