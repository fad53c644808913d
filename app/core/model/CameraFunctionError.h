#pragma once
// The errors of a camera function the current camera cannot perform.

#include "platform/foundation/Error.h"

enum class CameraFunctionError { modeNotSupported, formatNotSupported };

inline constexpr const char* CameraFunctionErrorDomain = "CameraFunctionError";

// The error value with its localised description.
Error makeCameraFunctionError(CameraFunctionError error);
