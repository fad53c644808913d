/*
 * shared() and setShared() pass straight through to the get and set of one file-level
 * SharedInstance.
 */
#include "app/core/model/CaptureManagerQueries.h"

#include "app/core/model/SharedInstance.h"

namespace {
SharedInstance<CaptureManagerQueries> s_shared;
}

std::shared_ptr<CaptureManagerQueries> CaptureManagerQueries::shared()
{
    return s_shared.get();
}

void CaptureManagerQueries::setShared(std::shared_ptr<CaptureManagerQueries> queries)
{
    s_shared.set(std::move(queries));
}
