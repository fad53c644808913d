#pragma once
// MicrophoneCaptureSource: makes sure device discovery finds a microphone.
// The capture device registry brings the default (simulated) one and capture
// devices take the audio layer's microphones as they are; should the registry
// hold none, this adds a simulated microphone over the shared audio session.
//
// Threading: `registerDefaultMicrophone` from any thread.

#include "platform/foundation/Error.h"

class MicrophoneCaptureSource {
public:
    // Adds the simulated built-in microphone unless the registry has a microphone already.
    static ErrorOr<void> registerDefaultMicrophone();
};
