#pragma once
// VLKCacheManager: a two-level cache of resources addressed by URL — decoded
// resources in memory (pictures, or the bytes of anything else), the raw
// bytes on disk as <root>/<SHA-224 of the URL>.cache — with a provider (its
// delegate) that fetches what neither level holds.  File URLs are read from
// the file each time they are not in memory and never go to disk.
//
// Order of a fetch: memory (answered at once, on the calling thread), disk,
// file URL, provider.  Pictures are decoded off the main thread and reported
// on the main queue; anything else is reported on the thread that had the
// bytes (the provider's, for a download).  Files are read only when they are
// regular files under `maximumResourceBytes`, so a FIFO or a device cannot
// hang the caller.  The memory level is bounded by `memoryCostLimit` decoded
// bytes and evicts the least recently used entries.  Disk writes run on the
// manager's serial disk queue and their failures are ignored; disk purges
// wait on that queue, so a purge always comes after the writes before it.
//
// Ownership: the shared manager lives for the process; a request to the
// provider holds the manager weakly.  Threading: any thread.

#include "app/toolkit/vlk/VLKCacheManagerResourceProvider.h"
#include "platform/foundation/Cache.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Where a result came from; also what to purge.
enum VLKCacheResourceLocation : int {
    VLKCacheResourceLocationNone = 0,
    VLKCacheResourceLocationFetched = 1,
    VLKCacheResourceLocationMemory = 2,
    VLKCacheResourceLocationDisk = 3,
};

// A decoded picture, or the bytes of anything else.
struct VLKCacheResource {
    std::shared_ptr<const Image> image;
    std::shared_ptr<const Data> data;
    bool isImage() const { return image != nullptr; }
    std::size_t cost() const;
};
using VLKCacheResourcePtr = std::shared_ptr<const VLKCacheResource>;

inline constexpr const char* VLKCacheManagerURLErrorDomain = "org.skelliper.vlk.cache.url";
inline constexpr const char* VLKCacheManagerIdentifierErrorDomain = "org.skelliper.vlk.cache.identifier";
inline constexpr const char* VLKCacheManagerProviderErrorDomain = "org.skelliper.vlk.cache.provider";
inline constexpr const char* VLKCacheManagerInvalidPathErrorDomain = "VLKCacheManagerInvalidPathException";

class VLKCacheManager : public std::enable_shared_from_this<VLKCacheManager> {
public:
    using FetchCompletion = std::function<void(
        VLKCacheResourcePtr resource, VLKCacheResourceLocation location, std::optional<Error> error)>;
    using ResourceCompletion = std::function<void(VLKCacheResourcePtr resource)>;

    static constexpr std::size_t memoryCostLimit = 128u << 20;
    static constexpr std::uint64_t maximumResourceBytes = 32u << 20;

    // The shared manager, "VLKDefaultCacheManager" on defaultCacheDirectory().
    // When that folder is unusable it runs from memory alone, with a breadcrumb.
    static std::shared_ptr<VLKCacheManager> defaultManager();
    // Replaces the shared manager (the app's wiring, tests).
    static void setDefaultManager(std::shared_ptr<VLKCacheManager> manager);
    // The app home's Caches folder + "VLKCache".
    static std::string defaultCacheDirectory();
    static std::string applicationCachesDirectory();

    // An Error (VLKCacheManagerInvalidPathErrorDomain) when the root can be neither found nor made.
    static ErrorOr<std::shared_ptr<VLKCacheManager>> create(
        const std::string& name, const std::string& rootFilePath, std::size_t costLimit = memoryCostLimit);
    // A manager without a disk level.
    static std::shared_ptr<VLKCacheManager> createInMemory(
        const std::string& name, std::size_t costLimit = memoryCostLimit);

    VLKCacheManager(const VLKCacheManager&) = delete;
    VLKCacheManager& operator=(const VLKCacheManager&) = delete;

    const std::string& name() const { return m_name; }
    const std::string& cacheRootPath() const { return m_rootPath; }
    std::string rootCachePath() const { return m_rootPath; }
    std::shared_ptr<VLKCacheManagerResourceProvider> delegate() const;
    void setDelegate(std::weak_ptr<VLKCacheManagerResourceProvider> delegate);
    bool loggingEnabled() const { return m_loggingEnabled; }
    void setLoggingEnabled(bool enabled) { m_loggingEnabled = enabled; }

    // Returns the provider's operation when the provider was asked.
    std::shared_ptr<VLKCancelableOperation> fetchResourceForURL(
        const std::optional<URL>& url, FetchCompletion completion);
    std::shared_ptr<VLKCancelableOperation> preCacheResourceForURL(const std::optional<URL>& url);

    void updateMemoryCacheWithResource(VLKCacheResourcePtr resource, const std::string& identifier);
    void updateDiskCacheWithData(const Data& data, const URL& url);
    // Pictures decode off the main thread and answer on the main queue; other data answers at once.
    static void resourceForData(const Data& data, ResourceCompletion completion);

    void purgeResourcesFromLocation(int location);
    void purgeResourceWithURL(const URL& url, int location);

    static std::optional<std::string> identifierForURL(const URL& url);
    // Empty for a URL without an identifier or a manager without a disk level.
    std::string resourcePathForURL(const URL& url) const;
    // Whether `path` is a folder, made with its parents when missing.
    static bool isValidCachesDirectory(const std::string& path);

    std::string description() const;
    // Decoded bytes held in memory now.
    std::size_t memoryCost() const { return m_resourcesCache.totalCost(); }

private:
    VLKCacheManager(std::string name, std::string rootPath, std::size_t costLimit);
    // Decodes `data` (or gives nothing for no data), keeps it in memory, and answers.
    void deliver(std::optional<Data> data, const std::string& identifier, VLKCacheResourceLocation location,
        const FetchCompletion& completion);

    std::string m_name;
    std::string m_rootPath;
    Cache<std::string, const VLKCacheResource> m_resourcesCache;
    std::shared_ptr<DispatchQueue> m_diskQueue;
    mutable std::mutex m_delegateMutex;
    std::weak_ptr<VLKCacheManagerResourceProvider> m_delegate;
    bool m_loggingEnabled = false;
};
