#pragma once
// The errors of the capture layer: one domain, a code per cause and a plain
// English description.
//
// Threading: plain values.

#include "platform/foundation/Error.h"

inline constexpr const char* CaptureErrorDomain = "org.skelliper.capture";

enum class CaptureErrorCode {
    DeviceNotAvailable = 1,
    NotAuthorized = 2,
    ConfigurationLockRefused = 3,
    NotLockedForConfiguration = 4,
    UnsupportedValue = 5,
    MediaServicesFailed = 6,
    InvalidProfile = 7,
    AlreadyRecording = 8,
    NoActiveConnection = 9,
    NoDataCaptured = 10,
};

Error makeCaptureError(CaptureErrorCode code, std::string description);
