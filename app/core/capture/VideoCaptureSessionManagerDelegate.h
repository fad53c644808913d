#pragma once
// VideoCaptureSessionManagerDelegate: what the capture manager tells the
// recorder screen — the outcome of the session set-up (an empty list when it
// succeeded), runtime errors and the restart after one, and the session
// starting and stopping.
//
// Threading: every call arrives on the main queue.

#include "platform/foundation/Error.h"

#include <vector>

class VideoCaptureSessionManager;

class VideoCaptureSessionManagerDelegate {
public:
    virtual ~VideoCaptureSessionManagerDelegate() = default;

    virtual void videoCaptureSessionManager(VideoCaptureSessionManager& manager, const std::vector<Error>& errors) = 0;
    virtual void videoCaptureSessionManagerSession(VideoCaptureSessionManager& manager, const Error& error) = 0;
    virtual void videoCaptureSessionManagerSessionDidRestartFromError(VideoCaptureSessionManager& manager) = 0;
    virtual void videoCaptureSessionManagerSessionWillStartSession(VideoCaptureSessionManager& manager) = 0;
    virtual void videoCaptureSessionManagerSessionDidStartSession(VideoCaptureSessionManager& manager) = 0;
    virtual void videoCaptureSessionManagerSessionDidStopSession(VideoCaptureSessionManager& manager) = 0;
};
