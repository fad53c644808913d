// The preferences file and the property lists under it: any bytes as a file.
#include "fuzz/FuzzTargets.h"

#include "platform/foundation/Preferences.h"
#include "platform/foundation/PropertyList.h"

int fuzzPreferences(const std::uint8_t* data, std::size_t size)
{
    clearFuzzScratchFolder();
    Data bytes(data, data + size);
    if (auto value = PropertyList::read(bytes); !value.isError()) {
        // What reads back must write again in both formats, or be refused with an Error.
        (void)PropertyList::write(value.value(), PropertyList::Format::Binary);
        (void)PropertyList::write(value.value(), PropertyList::Format::Xml);
    }
    auto preferences = Preferences::create(writeFuzzInput("org.skelliper.Skelliper.plist", data, size));
    auto all = preferences->dictionaryRepresentation();
    for (const auto& [key, value] : all) {
        (void)preferences->doubleForKey(key);
        (void)preferences->integerForKey(key);
        (void)preferences->stringForKey(key);
    }
    return 0;
}
