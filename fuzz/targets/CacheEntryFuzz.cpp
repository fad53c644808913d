// The resource cache's disk level: any bytes as the entry of a web picture.
#include "fuzz/FuzzTargets.h"

#include "app/toolkit/vlk/VLKCacheManager.h"
#include "platform/foundation/URL.h"

// Writes the input exactly where the cache manager keeps the disk entry for one fixed URL, after
// emptying the scratch folder so no earlier entry remains, then fetches that URL and waits up to
// 10 s for the callback.
int fuzzCacheEntry(const std::uint8_t* data, std::size_t size)
{
    clearFuzzScratchFolder();
    auto root = fuzzScratchFolder() / "cache";
    auto manager = VLKCacheManager::create("fuzz", root.string());
    // A manager that cannot be created ends this input at once.
    if (manager.isError())
        return 0;
    auto url = *URL::fromString("https://example.org/logo.png");
    auto entry = manager.value()->resourcePathForURL(url);
    writeFuzzInput(std::filesystem::relative(entry, fuzzScratchFolder()), data, size);
    bool answered = false;
    manager.value()->fetchResourceForURL(
        url, [&](VLKCacheResourcePtr, VLKCacheResourceLocation, std::optional<Error>) { answered = true; });
    runMainLoopUntil([&] { return answered; });
    return 0;
}
