#pragma once
// Diagnostic breadcrumbs of the camera core, in the crash-report form
// "%s line %d $ %@": the calling function, the source line and the message.
//
// Threading: any thread.

#include <string>

void modelBreadcrumb(const char* function, int line, const std::string& message);

#define MODEL_BREADCRUMB(message) modelBreadcrumb(__func__, __LINE__, (message))
