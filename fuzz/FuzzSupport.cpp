/*
 * Gives the fuzz entries a scratch folder of their own, made on the first call of
 * fuzzScratchFolder, which also points the app home at its "home" subfolder and arranges removal
 * at exit. Entries empty it with clearFuzzScratchFolder before each input, place the input with
 * writeFuzzInput, and wait on asynchronous readers with runMainLoopUntil.
 */
#include "fuzz/FuzzTargets.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace {

std::filesystem::path makeScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "skelliper-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    std::filesystem::path folder = pattern;
    // The entries that read from the app home find it here.
    AppHome::setPath((folder / "home").string());
    // The callback captures nothing and calls fuzzScratchFolder, whose static is already set by
    // then.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(fuzzScratchFolder(), ignored);
    });
    return folder;
}

}

const std::filesystem::path& fuzzScratchFolder()
{
    static const std::filesystem::path folder = makeScratchFolder();
    return folder;
}

void clearFuzzScratchFolder()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(fuzzScratchFolder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

std::string writeFuzzInput(const std::filesystem::path& relative, const std::uint8_t* data, std::size_t size)
{
    auto path = fuzzScratchFolder() / relative;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path.string();
}

bool runMainLoopUntil(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // done is checked before each 1 ms turn of the loop; the deadline uses the steady clock, and
    // returns false after 10 s.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        RunLoop::main().runOnce(std::chrono::milliseconds(1));
    }
    return true;
}
