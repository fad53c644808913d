// The key-value store's file: any bytes where its property list should be.
#include "fuzz/FuzzTargets.h"

#include "platform/system/LocalKeyValueStore.h"

int fuzzKeyValueStore(const std::uint8_t* data, std::size_t size)
{
    clearFuzzScratchFolder();
    auto file = writeFuzzInput(LocalKeyValueStore::fileName, data, size);
    auto store = LocalKeyValueStore::create(file);
    (void)store->dictionaryForKey("key");
    (void)store->deviceIdentifier();
    return 0;
}
