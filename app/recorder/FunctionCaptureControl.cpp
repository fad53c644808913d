#include "app/recorder/FunctionCaptureControl.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/recorder/VideoCaptureSessionFunctionControl.h"

#include <mutex>

namespace {
std::mutex s_sharedMutex;
std::shared_ptr<FunctionCaptureControl> s_shared;
}

std::shared_ptr<FunctionCaptureControl> FunctionCaptureControl::shared()
{
    std::lock_guard lock(s_sharedMutex);
    // The capture manager, unless a test put another in its place.
    if (!s_shared)
        s_shared = VideoCaptureSessionFunctionControl::create(VideoCaptureSessionManager::sharedManager());
    return s_shared;
}

void FunctionCaptureControl::setShared(std::shared_ptr<FunctionCaptureControl> control)
{
    std::lock_guard lock(s_sharedMutex);
    s_shared = std::move(control);
}
