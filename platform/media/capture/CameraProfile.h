#pragma once
// CameraProfile: the description of one simulated camera, read from a JSON
// file in resources/cameras — identity, kind, position, supported modes and
// its formats.  Loading validates everything and names the file and the field
// at fault, so a bad profile is rejected with a clear error instead of giving
// a half-working camera.
//
// A format entry may list several "pixelFormats"; it then stands for one
// format per pixel format, in that order.
//
// Threading: a plain value; loading touches only the files it reads.

// How alive the simulated scene looks.  `sensorNoise` is the standard
// deviation of each sample's noise as a share of full scale at ISO 100 (it
// grows with the square root of ISO); `motion` sways the view as a hand-held
// camera does.  Off unless the profile's "simulatedScene" asks, so tests
// see an exact picture; $SKELLIPER_SIMULATED_SCENE "live" turns both on for
// every profile (benchmarks do, so encoders work as hard as on real
// footage) and "still" turns them off.
struct SimulatedScene {
    float sensorNoise = 0;
    bool motion = false;
    static constexpr float kLiveSensorNoise = 0.012f;
    bool operator==(const SimulatedScene&) const = default;
};

#include "platform/foundation/Error.h"
#include "platform/media/capture/CaptureDeviceFormat.h"
#include "platform/media/capture/CaptureTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CameraProfile {
    std::string uniqueID;
    std::string localizedName;
    CaptureDeviceType deviceType = CaptureDeviceType::BuiltInWideAngleCamera;
    CaptureDevicePosition position = CaptureDevicePosition::Back;
    std::vector<CaptureFocusMode> focusModes;
    std::vector<CaptureExposureMode> exposureModes;
    std::vector<CaptureWhiteBalanceMode> whiteBalanceModes;
    bool focusPointOfInterestSupported = false;
    bool exposurePointOfInterestSupported = false;
    float maxWhiteBalanceGain = 4;
    float minExposureTargetBias = -8;
    float maxExposureTargetBias = 8;
    float minimumFocusDistance = 0.1f; // metres: lens position 0 focuses here, 1 at infinity
    std::vector<std::shared_ptr<const CaptureDeviceFormat>> formats;
    size_t activeFormatIndex = 0;
    SimulatedScene scene;

    static ErrorOr<CameraProfile> parse(std::string_view json, const std::string& sourceName);
    static ErrorOr<CameraProfile> loadFile(const std::string& path);
    // Every *.json file of the folder, in file-name order; the first bad one fails the whole load.
    static ErrorOr<std::vector<CameraProfile>> loadDirectory(const std::string& folder);
    // resources/cameras of the source tree, or $SKELLIPER_CAMERA_PROFILES when set.
    static std::string defaultDirectory();
};
