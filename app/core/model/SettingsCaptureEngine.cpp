#include "app/core/model/SettingsCaptureEngine.h"

#include "app/core/model/SharedInstance.h"

namespace {
SharedInstance<SettingsCaptureEngine> s_shared;
}

std::shared_ptr<SettingsCaptureEngine> SettingsCaptureEngine::shared()
{
    return s_shared.get();
}

void SettingsCaptureEngine::setShared(std::shared_ptr<SettingsCaptureEngine> engine)
{
    s_shared.set(std::move(engine));
}
