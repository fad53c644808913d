#include "app/core/model/CameraFunctionError.h"

#include "app/core/model/Localized.h"

Error makeCameraFunctionError(CameraFunctionError error)
{
    switch (error) {
    case CameraFunctionError::modeNotSupported:
        return Error(CameraFunctionErrorDomain, 0, localized("The current camera does not support this mode"));
    case CameraFunctionError::formatNotSupported:
        return Error(CameraFunctionErrorDomain, 1, localized("The current camera does not support this format"));
    }
    return Error(CameraFunctionErrorDomain, static_cast<long long>(error), "");
}
