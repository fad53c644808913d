/*
 * Builds an Error in CameraFunctionErrorDomain with code 0 or 1 and a localised description; any
 * other enum value gets its numeric code and an empty description.
 */
#include "app/core/model/CameraFunctionError.h"

#include "platform/foundation/Strings.h"

Error makeCameraFunctionError(CameraFunctionError error)
{
    switch (error) {
    case CameraFunctionError::modeNotSupported:
        return Error(CameraFunctionErrorDomain, 0, Strings::localized("The current camera does not support this mode"));
    case CameraFunctionError::formatNotSupported:
        return Error(
            CameraFunctionErrorDomain, 1, Strings::localized("The current camera does not support this format"));
    }
    return Error(CameraFunctionErrorDomain, static_cast<long long>(error), "");
}
