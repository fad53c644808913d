/*
 * Answers the device questions by reading small text files (the firmware's product name and
 * os-release) and falling back to uname fields when a file is missing or yields nothing.
 * osReleaseValue parses one key out of os-release text; systemName and systemVersion read the file
 * afresh on each call and pass its text through it.
 */
#include "platform/system/DeviceInfo.h"

#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace {

std::string trimmed(std::string text)
{
    // Only space, tab, CR and LF count as space; other whitespace is kept.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return text.substr(start);
}

std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    // At most 4096 bytes are read, and gcount trims the string to what arrived, so a missing or
    // unreadable file gives an empty string.
    text.resize(4096);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::string osRelease()
{
    std::string text = readSmallFile("/etc/os-release");
    // An empty /etc/os-release counts as absent, just like a missing one.
    return text.empty() ? readSmallFile("/usr/lib/os-release") : text;
}

struct utsname unameInfo()
{
    struct utsname info { };
    ::uname(&info);
    return info;
}

} // namespace

std::optional<std::string> DeviceInfo::osReleaseValue(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A prefix test that includes the "=", so key "VERSION" does not match "VERSION_ID=22.04"
        // and "NAME" does not match "PRETTY_NAME=...".
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string value = trimmed(line.substr(key.size() + 1));
        // Only matching quotes are stripped: "\"Fedora\"" becomes Fedora, while a lone leading
        // quote is kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped += value[i];
        }
        // The first matching line decides: if its value is empty the answer is nullopt, and
        // callers fall back to uname.
        if (unescaped.empty())
            return std::nullopt;
        return unescaped;
    }
    return std::nullopt;
}

std::string DeviceInfo::modelIdentifier()
{
    std::string product = trimmed(readSmallFile("/sys/class/dmi/id/product_name"));
    if (!product.empty())
        return product;
    return unameInfo().machine;
}

std::string DeviceInfo::systemName()
{
    if (auto name = osReleaseValue(osRelease(), "NAME"))
        return *name;
    return unameInfo().sysname;
}

std::string DeviceInfo::systemVersion()
{
    if (auto version = osReleaseValue(osRelease(), "VERSION_ID"))
        return *version;
    return unameInfo().release;
}
