/*
 * Creates a private temporary folder and puts it ahead of the inherited PATH; the destructor
 * restores PATH and deletes the folder. add writes an executable script that records its arguments
 * to "<name>.args" before running the test's lines, and ran and arguments read that record back.
 */
#include "tests/support/StubPrograms.h"
#include "tests/support/TemporaryDirectory.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

StubPrograms::StubPrograms()
{
    m_folder = makeTemporaryDirectory("skelliper-stubs");
    if (const char* path = std::getenv("PATH")) {
        m_hadPath = true;
        m_oldPath = path;
    }
    // With no PATH before, the folder alone becomes PATH.
    std::string path = m_folder.string() + (m_hadPath ? ":" + m_oldPath : std::string());
    ::setenv("PATH", path.c_str(), 1);
}

StubPrograms::~StubPrograms()
{
    if (m_hadPath)
        ::setenv("PATH", m_oldPath.c_str(), 1);
    else
        ::unsetenv("PATH");
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

void StubPrograms::onlyStubsOnPath()
{
    ::setenv("PATH", m_folder.c_str(), 1);
}

void StubPrograms::add(const std::string& name, const std::string& shellLines)
{
    auto path = m_folder / name;
    auto args = m_folder / (name + ".args");
    {
        std::ofstream script(path);
        // printf repeats its format for each argument, so every record ends in NUL, and with no
        // arguments it prints once, leaving one empty record. Writing to ".tmp" and then renaming
        // means a reader sees either the old record or the whole new one.
        script << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << args.string() << ".tmp'\n/bin/mv '" << args.string()
               << ".tmp' '" << args.string() << "'\n"
               << shellLines << "\n";
    }
    ::chmod(path.c_str(), 0755);
}

// Only the script goes; its ".args" file stays, so ran still reports earlier runs.
void StubPrograms::remove(const std::string& name)
{
    std::error_code ec;
    std::filesystem::remove(m_folder / name, ec);
}

bool StubPrograms::ran(const std::string& name) const
{
    return std::filesystem::exists(m_folder / (name + ".args"));
}

std::vector<std::string> StubPrograms::arguments(const std::string& name) const
{
    std::ifstream in(m_folder / (name + ".args"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> result;
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            result.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return result;
}
