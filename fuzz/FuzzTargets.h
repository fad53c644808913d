#pragma once
// Every reader of outside input as one entry over arbitrary bytes.  The
// libFuzzer programs (built with Clang by `make fuzz`) call one entry each;
// the replay test, built with the ordinary compiler, feeds every kept input
// (seed corpus and regressions) to the same entries in `make test`.
//
// An entry must never crash, hang or leak on any input; what it returns is
// libFuzzer's convention (0 always).
//
// Threading: main thread; one input at a time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

int fuzzPartnerList(const std::uint8_t* data, std::size_t size);
int fuzzKeyValueStore(const std::uint8_t* data, std::size_t size);
int fuzzPreferences(const std::uint8_t* data, std::size_t size);
int fuzzKeyedArchive(const std::uint8_t* data, std::size_t size);
int fuzzCacheEntry(const std::uint8_t* data, std::size_t size);
int fuzzMovie(const std::uint8_t* data, std::size_t size);
int fuzzShortcutMessage(const std::uint8_t* data, std::size_t size);
int fuzzAutomationLine(const std::uint8_t* data, std::size_t size);
int fuzzVerdictFile(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    const char* name; // the folder of its corpus and regressions
    FuzzEntry entry;
};
// Every entry, by the name its folders carry.
const std::vector<FuzzTarget>& fuzzTargets();

// A folder of this process's own for files an entry reads (removed at exit),
// emptied before each input so that what one input moved aside never meets the next.
const std::filesystem::path& fuzzScratchFolder();
void clearFuzzScratchFolder();
// Writes the input to a file in the scratch folder (made with its parents) and returns its path.
std::string writeFuzzInput(const std::filesystem::path& relative, const std::uint8_t* data, std::size_t size);
// Runs the main loop until `done` holds, at most a few seconds of real time.
bool runMainLoopUntil(const std::function<bool()>& done);
