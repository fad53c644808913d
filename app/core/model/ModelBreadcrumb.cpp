#include "app/core/model/ModelBreadcrumb.h"

#include <cstdio>

// The crash-report log is not part of the platform yet; the console keeps the
// lines in the same form until it is.
void modelBreadcrumb(const char* function, int line, const std::string& message)
{
    std::fprintf(stderr, "%s line %d $ %s\n", function, line, message.c_str());
}
