#pragma once
// VLKCacheManagerResourceProvider: fetches what neither level of a
// VLKCacheManager holds (the partner list downloads logos this way).  The
// completion takes the bytes or an Error and may run on any thread.
//
// Threading: called on the thread that asked the manager.

#include "app/toolkit/vlk/VLKCancelableOperation.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

#include <functional>
#include <memory>
#include <optional>

class VLKCacheManager;

class VLKCacheManagerResourceProvider {
public:
    using Completion = std::function<void(std::optional<Data> data, std::optional<Error> error)>;
    virtual ~VLKCacheManagerResourceProvider() = default;
    // cacheManager:didRequestResourceForURL:completion:
    virtual std::shared_ptr<VLKCancelableOperation> cacheManager(
        VLKCacheManager& manager, const URL& url, Completion completion)
        = 0;
};
