/*
 * Holds the process-wide default configuration under a mutex and hands out copies of it, along
 * with a counter that rises on each replacement.
 */
#include "platform/store/StoreConfiguration.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex s_mutex;
StoreConfiguration s_default;
std::atomic<std::uint64_t> s_generation { 1 };
}

StoreConfiguration StoreConfiguration::defaultConfiguration()
{
    std::lock_guard lock(s_mutex);
    return s_default;
}

void StoreConfiguration::setDefaultConfiguration(StoreConfiguration configuration)
{
    std::lock_guard lock(s_mutex);
    s_default = std::move(configuration);
    // Raised under the lock, after the new value is stored.
    s_generation.fetch_add(1);
}

std::uint64_t StoreConfiguration::defaultConfigurationGeneration()
{
    return s_generation.load();
}
