#include "app/core/model/CaptureManagerQueries.h"

#include <mutex>

namespace {
std::mutex s_sharedMutex;
std::shared_ptr<CaptureManagerQueries> s_shared;
}

std::shared_ptr<CaptureManagerQueries> CaptureManagerQueries::shared()
{
    std::lock_guard lock(s_sharedMutex);
    return s_shared;
}

void CaptureManagerQueries::setShared(std::shared_ptr<CaptureManagerQueries> queries)
{
    std::lock_guard lock(s_sharedMutex);
    s_shared = std::move(queries);
}
