#pragma once
// Helpers for the property-list, preferences and archive tests: small file
// reads and writes, and running an outside program (python3, plistutil) with
// its output captured.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/Value.h"

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs `command` through the shell; the tests only pass paths they made themselves.
inline CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

inline bool hasProgram(const std::string& name)
{
    return runCommand("command -v " + name + " >/dev/null").status == 0;
}

inline void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline void writeFile(const std::filesystem::path& path, const Data& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline Data readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
