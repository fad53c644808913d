#pragma once
// The app's preferences file in a home, read back with plistutil, as a user
// looking at what the app stored would.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

inline std::string preferencesFile(const std::filesystem::path& home)
{
    return (home / "Library" / "Preferences" / "org.skelliper.Skelliper.plist").string();
}

// What a program the test runs on files it made writes to standard output.
inline std::string outputOf(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        text += buffer;
    return text;
}

// The preferences file as plistutil reads it (XML), "" when there is none.
inline std::string preferencesXml(const std::filesystem::path& home)
{
    return outputOf("plistutil -i '" + preferencesFile(home) + "' -f xml -o -");
}

// The integer stored under `key`, or "" when the key is absent.
inline std::string integerIn(const std::string& xml, const std::string& key)
{
    auto at = xml.find("<key>" + key + "</key>");
    if (at == std::string::npos)
        return "";
    auto open = xml.find("<integer>", at);
    auto close = xml.find("</integer>", open);
    if (open == std::string::npos || close == std::string::npos)
        return "";
    return xml.substr(open + 9, close - open - 9);
}
