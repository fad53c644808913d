/*
 * Holds the process-wide engine in a shared slot and gives engines a default validateAndApply.
 * That default builds a plan from the settings, applies the settings, and then records on the plan
 * where the device ended up.
 */
#include "app/core/model/SettingsCaptureEngine.h"

#include "app/core/model/SharedInstance.h"
#include "app/core/model/UserSettings.h"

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

void SettingsCaptureEngine::validateAndApply(std::shared_ptr<UserSettings> settings, PlanCompletion completion)
{
    // The plan is built before applying and captured by value, so the completion records the
    // device state after the apply onto this same plan.
    auto plan = CapturePlan::fromSettings(*settings);
    // This engine runs the completion itself, so it is alive while it does.
    applyUserSettings(std::move(settings), [this, plan, completion = std::move(completion)]() mutable {
        plan.noteDevice(currentCamera(), activeFormat(), currentFrameRate(), isStabilisationEnabled());
        if (completion)
            completion(plan);
    });
}
