#pragma once
// What the end-to-end tests of the app's ending share: the order its trail
// tells, and how an ending is timed against an idle one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// The ending's steps, in the order they must come in the app's trail
// (Library/Logs/breadcrumbs.log): work that may be abandoned is let go, the
// readers are ended, and only then does the application terminate (which
// finishes a take in progress and stores what must last).
inline ::testing::AssertionResult endedInItsOrder(const std::filesystem::path& home)
{
    std::ifstream trail(home / "Library" / "Logs" / "breadcrumbs.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(trail, line);)
        lines.push_back(line);
    const char* steps[] = { "ending: work that may be abandoned is let go", "ending: no reader is left",
        "the application terminates", "ending: the application has terminated" };
    std::size_t from = 0;
    for (const char* step : steps) {
        std::size_t at = from;
        while (at < lines.size() && lines[at].find(step) == std::string::npos)
            ++at;
        if (at == lines.size()) {
            auto failure = ::testing::AssertionFailure()
                << "\"" << step << "\" is not where it belongs in the trail:\n";
            for (const auto& line : lines)
                failure << line << "\n";
            return failure;
        }
        from = at + 1;
    }
    return ::testing::AssertionSuccess();
}

// An ending held up by nothing but a busier machine: the same ending with
// nothing to cut short, measured in the same run, twice over and a second
// more, as busy programs stretch an ending in proportion and its scheduling
// by part of a second.  An ending that waits for what it should cut short
// waits for a reading's wall clock (5 s and more) or for ever.
inline double endingBound(double idleSeconds)
{
    return 2 * idleSeconds + 1.0;
}

// What is timed is the app's own ending, not a sanitized build's leak check
// after it (a scan of everything still held, seconds on a loaded machine):
// the apps started meanwhile check no leaks.
struct NoLeakCheck {
    NoLeakCheck()
    {
        if (const char* set = std::getenv("ASAN_OPTIONS"))
            options = set;
        setenv("ASAN_OPTIONS", (options.value_or("") + ":detect_leaks=0").c_str(), 1);
    }
    ~NoLeakCheck()
    {
        if (options)
            setenv("ASAN_OPTIONS", options->c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }
    NoLeakCheck(const NoLeakCheck&) = delete;
    NoLeakCheck& operator=(const NoLeakCheck&) = delete;
    std::optional<std::string> options;
};
