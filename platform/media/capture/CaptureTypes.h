#pragma once
// Plain values shared by the capture layer: media types, device kinds and
// positions, the modes of focus, exposure, white balance and stabilisation,
// video orientations, colour spaces and white-balance gains.  Mode numbers are the ones the app stores.
//
// Threading: plain values; copy them freely.

#include "platform/foundation/FrameRateRange.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/foundation/Time.h"

#include <string>

// MediaType (video or audio) comes with SampleBuffer.

enum class CaptureDeviceType {
    BuiltInWideAngleCamera,
    BuiltInTelephotoCamera,
    BuiltInUltraWideCamera,
    BuiltInDualCamera,
    BuiltInMicrophone,
};

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };

enum class CaptureFocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class CaptureExposureMode { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2, Custom = 3 };
enum class CaptureWhiteBalanceMode { Locked = 0, AutoWhiteBalance = 1, ContinuousAutoWhiteBalance = 2 };
enum class CaptureVideoStabilizationMode { Off = 0, Standard = 1, Cinematic = 2 };

// How the picture is turned for display or recording; 3 is the sensor's own.
enum class CaptureVideoOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

// How a preview fits the picture into its bounds: stretched, whole with bars,
// or filling and cropped.
enum class CaptureVideoGravity { Resize, ResizeAspect, ResizeAspectFill };

enum class CaptureColorSpace { SRGB = 0, P3D65 = 1, HLGBT2020 = 2 };

enum class CaptureAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

struct WhiteBalanceGains {
    float redGain = 1;
    float greenGain = 1;
    float blueGain = 1;
    bool operator==(const WhiteBalanceGains&) const = default;
};

struct WhiteBalanceTemperatureAndTintValues {
    float temperature = 0; // kelvin
    float tint = 0; // positive towards green, negative towards magenta
    bool operator==(const WhiteBalanceTemperatureAndTintValues&) const = default;
};

// Points of interest are foundation Points in unit coordinates of the sensor
// picture in its own landscape orientation: (0, 0) top left, (1, 1) bottom right.

std::string toString(CaptureDeviceType type);
std::string toString(CaptureColorSpace space);
