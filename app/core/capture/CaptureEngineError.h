#pragma once
// The errors of the capture engine (session set-up and movie writers): one
// domain, the fixed codes 90001 to 90004, and the description as given.
//
// Threading: plain values.

#include "platform/foundation/Error.h"

#include <string>

inline constexpr const char* CaptureEngineErrorDomain = "org.skelliper.capture-engine";

// Ours, beside the design's four: a take this computer cannot record whole
// is refused before it starts, its words saying what would hold.
inline constexpr long long CaptureEngineErrorBeyondThisComputer = 90005;

Error makeCaptureEngineError(long long code, std::string description);
