/*
 * Maps device orientations to interface orientations and bitmasks, and carries out a rotation by
 * checking the key window's root controller, notifying it, and changing the stored interface
 * orientation between the two notifications.
 */
#include "platform/ui/OrientationService.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

InterfaceOrientation OrientationService::interfaceOrientationFor(DeviceOrientation o)
{
    switch (o) {
    case DeviceOrientation::Portrait: return InterfaceOrientation::Portrait;
    case DeviceOrientation::PortraitUpsideDown: return InterfaceOrientation::PortraitUpsideDown;
    // Landscape is crossed: device left gives interface right and the reverse, while face up, face
    // down and unknown fall to Unknown.
    case DeviceOrientation::LandscapeLeft: return InterfaceOrientation::LandscapeRight;
    case DeviceOrientation::LandscapeRight: return InterfaceOrientation::LandscapeLeft;
    default: return InterfaceOrientation::Unknown;
    }
}

// Each orientation is one bit at its enum value, e.g. LandscapeRight (3) gives 1 << 3 = 8; Unknown
// has no bit, so no mask accepts it.
unsigned OrientationService::maskFor(InterfaceOrientation o) { return o == InterfaceOrientation::Unknown ? 0 : 1u << unsigned(o); }

bool OrientationService::attemptRotationToDeviceOrientation()
{
    assertMainThread();
    InterfaceOrientation target = interfaceOrientationFor(m_device);
    if (target == InterfaceOrientation::Unknown || target == m_interface)
        return false;
    Window* key = Window::keyWindow();
    auto root = key ? key->rootViewController() : nullptr;
    // With no key window or no root controller, the rotation goes ahead without asking anyone.
    if (root && (!root->shouldAutorotate() || !(root->supportedInterfaceOrientations() & maskFor(target))))
        return false;
    InterfaceOrientation from = m_interface;
    if (root)
        root->willRotateToInterfaceOrientation(target, 0);
    // Set between the two calls, so interfaceOrientation() still answers the old value during will
    // and the new one during did.
    m_interface = target;
    if (root)
        root->didRotateFromInterfaceOrientation(from);
    return true;
}

void OrientationService::reset()
{
    // Matches the member initialisers: a landscape-left device with the interface facing landscape
    // right.
    m_device = DeviceOrientation::LandscapeLeft;
    m_interface = InterfaceOrientation::LandscapeRight;
}
