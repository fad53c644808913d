/*
 * Keeps the one installed environment: install hands each member to its model accessor and then
 * records the whole set, so installed() can return it later.
 */
#include "app/core/model/ModelEnvironment.h"

#include "app/core/model/CaptureManagerQueries.h"
#include "app/core/model/SettingsCaptureEngine.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/SettingsManagerQueries.h"

#include <mutex>

namespace {
std::mutex s_mutex;
ModelEnvironment s_installed;
}

void ModelEnvironment::install(ModelEnvironment environment)
{
    SettingsManager::setSharedManager(environment.settingsManager);
    SettingsManagerQueries::setShared(environment.settingsQueries);
    CaptureManagerQueries::setShared(environment.captureQueries);
    SettingsCaptureEngine::setShared(environment.captureEngine);
    std::lock_guard lock(s_mutex);
    s_installed = std::move(environment);
}

ModelEnvironment ModelEnvironment::installed()
{
    std::lock_guard lock(s_mutex);
    // Returns a copy taken under the mutex, so callers share the pointers but never the record
    // itself.
    return s_installed;
}
