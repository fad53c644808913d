/*
 * Casts the application's delegate to a host, giving null when it is not one.
 */
#include "app/overlay/OverlayHost.h"

#include "platform/ui/Application.h"

std::shared_ptr<OverlayHost> OverlayHost::shared()
{
    return std::dynamic_pointer_cast<OverlayHost>(Application::shared().delegate());
}
