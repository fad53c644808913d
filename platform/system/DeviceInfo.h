#pragma once
// DeviceInfo: what the machine is, for the lines of a feedback mail — its
// model identifier (the firmware's product name, else the processor
// architecture) and the running system's name and version (os-release,
// else the kernel's).
//
// Threading: stateless; any thread.

#include <optional>
#include <string>

class DeviceInfo {
public:
    // /sys/class/dmi/id/product_name where there is one, else uname's machine field.
    static std::string modelIdentifier();
    // os-release NAME and VERSION_ID, else uname's system name and release.
    static std::string systemName();
    static std::string systemVersion();

    // One entry of os-release text (quotes and escapes removed), if present.
    static std::optional<std::string> osReleaseValue(const std::string& text, const std::string& key);
};
