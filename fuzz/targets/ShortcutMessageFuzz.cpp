// What a peer of the single-instance socket sends: any bytes as its message.
#include "fuzz/FuzzTargets.h"

#include "platform/system/SingleInstance.h"

#include <cstdlib>

int fuzzShortcutMessage(const std::uint8_t* data, std::size_t size)
{
    std::string message(reinterpret_cast<const char*>(data), size);
    auto identifier = SingleInstance::identifierFromMessage(message);
    // Only an identifier that would be accepted on its own is ever handed on.
    if (identifier && !SingleInstance::isAcceptableIdentifier(*identifier))
        std::abort();
    return 0;
}
