#pragma once
// The values of a stored custom aspect-ratio row.  Plain value.

#include "app/core/model/CaptureSettingsTypes.h"

#include <string>

struct StoredAspectRatioRow {
    AspectRatioIdentifier identifier = AspectRatioIdentifier::Custom;
    std::string displayName;
    float ratio = 0;
    long gravity = 0;
    bool mirrored = false;
    bool rotated = false;
    long displayOrder = 0;
};
