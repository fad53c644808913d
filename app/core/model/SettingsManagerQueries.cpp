#include "app/core/model/SettingsManagerQueries.h"

#include <mutex>

namespace {
std::mutex s_sharedMutex;
std::shared_ptr<SettingsManagerQueries> s_shared;
}

std::shared_ptr<SettingsManagerQueries> SettingsManagerQueries::shared()
{
    std::lock_guard lock(s_sharedMutex);
    return s_shared;
}

void SettingsManagerQueries::setShared(std::shared_ptr<SettingsManagerQueries> queries)
{
    std::lock_guard lock(s_sharedMutex);
    s_shared = std::move(queries);
}
