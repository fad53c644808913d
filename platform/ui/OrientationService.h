#pragma once
// OrientationService: which way the interface faces.  A desktop has no
// orientation sensor, so the device orientation stays where it is put
// (landscape by default) unless code sets it, as the app does to request a
// side.  `attemptRotationToDeviceOrientation` turns the interface to the
// device orientation when the root controller allows it (shouldAutorotate and
// its supported mask), telling the controller before and after.  Values are
// the platform's: device orientations landscape left 3 and right 4;
// interface orientations landscape right 3 and left 4 (the two are mirrored).
//
// Threading: main thread only.

#include <functional>

enum class DeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6 };
enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

class OrientationService {
public:
    DeviceOrientation deviceOrientation() const { return m_device; }
    void setDeviceOrientation(DeviceOrientation o) { m_device = o; }
    InterfaceOrientation interfaceOrientation() const { return m_interface; }
    // The interface orientation that faces the device orientation, or Unknown for flat and unknown.
    static InterfaceOrientation interfaceOrientationFor(DeviceOrientation o);
    static unsigned maskFor(InterfaceOrientation o);

    // Rotates if the root view controller accepts; returns whether it rotated.
    bool attemptRotationToDeviceOrientation();

    void reset();

private:
    DeviceOrientation m_device = DeviceOrientation::LandscapeLeft;
    InterfaceOrientation m_interface = InterfaceOrientation::LandscapeRight;
};
