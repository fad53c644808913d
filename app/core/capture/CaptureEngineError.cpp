/*
 * Wraps a code and description in an Error under the engine's one domain.
 */
#include "app/core/capture/CaptureEngineError.h"

Error makeCaptureEngineError(long long code, std::string description)
{
    return Error(CaptureEngineErrorDomain, code, std::move(description));
}
