#pragma once
// The values of a stored settings preset row, with the resolution row and the
// custom aspect-ratio row it links (when it links one).  Standard ratios are
// stored as an identifier only.  Plain value.

#include "app/core/model/CaptureSettingsTypes.h"
#include "app/core/model/StoredAspectRatioRow.h"
#include "app/core/model/StoredNativeResolutionRow.h"

#include <optional>
#include <string>
#include <vector>

// A stored number this version does not know (left by a newer version), the
// property it was stored in and the value it was read as.
struct UnknownStoredValue {
    std::string property;
    long long stored = 0;
    long long readAs = 0;
};

struct StoredUserSettingsRow {
    bool isShortcut = false;
    std::optional<std::string> name;
    std::optional<std::string> identifier;
    long long cameraPosition = 0;
    CameraDevice cameraDevice = CameraDevice::WideAngle;
    std::optional<StoredNativeResolutionRow> resolution;
    std::optional<StoredAspectRatioRow> aspectRatio;
    long aspectRatioIdentifier = 0;
    double frameRate = 0;
    VideoBitRateSetting videoBitRateSetting = VideoBitRateSetting::Standard;
    FileProcessType fileProcessType = FileProcessType::KeepFullFrame;
    AudioFormatSetting audioFormatSetting = AudioFormatSetting::AAC;
    AudioSampleRateSetting audioSampleRateSetting = AudioSampleRateSetting::Rate44100;
    CameraOrientation cameraOrientation = CameraOrientation::Automatic;
    bool stabilisationOn = false;
    bool framingGridOn = false;
    float quickZoomStep1 = 0;
    float quickZoomStep2 = 0;
    bool lockExposureDurationToFrameRate = false;
    bool timelapse = false;
    float timelapseSecondsPerFrame = 0;
    VideoCodecType videoCodecType = VideoCodecType::Automatic;
    ColorSpaceType colorSpaceType = ColorSpaceType::Automatic;
    std::vector<UnknownStoredValue> unknownValues;
};
