/*
 * Keeps the process-wide SettingsManagerQueries in one SharedInstance slot, which shared() reads
 * and setShared() replaces under the slot's lock.
 */
#include "app/core/model/SettingsManagerQueries.h"

#include "app/core/model/SharedInstance.h"

namespace {
SharedInstance<SettingsManagerQueries> s_shared;
}

std::shared_ptr<SettingsManagerQueries> SettingsManagerQueries::shared()
{
    return s_shared.get();
}

void SettingsManagerQueries::setShared(std::shared_ptr<SettingsManagerQueries> queries)
{
    s_shared.set(std::move(queries));
}
