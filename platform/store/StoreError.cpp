#include "platform/store/StoreError.h"

#include "platform/foundation/Breadcrumbs.h"

#include <cstdio>

void logStoreError(const Error& error)
{
    std::fprintf(stderr, "store: %s\n", error.description().c_str());
    BREADCRUMB("store: %@", error.description());
}
