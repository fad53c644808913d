/*
 * Holds the process-wide capture control: setShared replaces it, and shared() asks the holder for
 * it through getOrMake, passing a factory that wraps the capture manager's shared manager.
 */
#include "app/recorder/FunctionCaptureControl.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/recorder/VideoCaptureSessionFunctionControl.h"

#include "app/core/model/SharedInstance.h"

namespace {
SharedInstance<FunctionCaptureControl> s_shared;
}

std::shared_ptr<FunctionCaptureControl> FunctionCaptureControl::shared()
{
    // The installed one, else the capture manager's.
    return s_shared.getOrMake([] { return VideoCaptureSessionFunctionControl::create(VideoCaptureSessionManager::sharedManager()); });
}

void FunctionCaptureControl::setShared(std::shared_ptr<FunctionCaptureControl> control) { s_shared.set(std::move(control)); }
