/*
 * Caches resources fetched by URL in two tiers: a cost-limited memory cache keyed by the SHA-2
 * digest of the URL string, and files named by that digest under a root directory.
 * fetchResourceForURL looks in memory, then on disk, then reads file URLs directly, and otherwise
 * asks the delegate provider; provider bytes are written to disk on a serial queue, and each
 * decoded resource goes into memory. A memory-only manager has an empty root path, which makes
 * every disk step do nothing. A process-wide default manager is made on first request under a
 * mutex.
 */
#include "app/toolkit/vlk/VLKCacheManager.h"

#include "app/toolkit/vlk/VLKDigest.h"
#include "app/toolkit/vlk/VLKImage.h"
#include "app/toolkit/vlk/VLKInternalError.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringFormat.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex defaultManagerMutex;
// Function-local so the slot is built on first use; every read and write of it happens under
// defaultManagerMutex.
std::shared_ptr<VLKCacheManager>& defaultManagerSlot()
{
    static std::shared_ptr<VLKCacheManager> manager;
    return manager;
}

// Reads a regular file of at most `limit` bytes.  The open does not wait
// (a FIFO would otherwise block until a writer came), and anything but a
// regular file gives nothing.
std::optional<Data> readRegularFile(const std::string& path, std::uint64_t limit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    // fstat on the open descriptor checks the file actually opened; a size past the limit refuses
    // it before any read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    // The file is opened again by path for the read, with the same byte limit.
    auto bytes = FileManager::readFile(path, limit);
    if (bytes.isError())
        return std::nullopt;
    return std::move(bytes.value());
}

} // namespace

std::size_t VLKCacheResource::cost() const
{
    // Images cost their decoded bytes, row stride times height: stride 400 and height 300 cost
    // 120000. Raw data costs its size, an empty resource 0.
    if (image)
        return static_cast<std::size_t>(image->stride()) * static_cast<std::size_t>(image->pixelHeight());
    return data ? data->size() : 0;
}

std::shared_ptr<VLKCacheManager> VLKCacheManager::defaultManager()
{
    // Holding the lock across creation gives concurrent first callers the same manager.
    std::lock_guard lock(defaultManagerMutex);
    auto& manager = defaultManagerSlot();
    if (!manager) {
        auto created = create("VLKDefaultCacheManager", defaultCacheDirectory());
        // If the caches directory cannot be made, the default works from memory only and logs why.
        if (created.isError()) {
            BREADCRUMB("resource cache runs from memory: %@", created.error().localizedDescription);
            manager = createInMemory("VLKDefaultCacheManager");
        } else {
            manager = created.value();
        }
    }
    return manager;
}

void VLKCacheManager::setDefaultManager(std::shared_ptr<VLKCacheManager> manager)
{
    std::lock_guard lock(defaultManagerMutex);
    // Handing in nullptr makes the next defaultManager call create a fresh one; managers already
    // handed out keep working.
    defaultManagerSlot() = std::move(manager);
}

std::string VLKCacheManager::applicationCachesDirectory()
{
    return AppHome::pathOf(AppHome::Folder::Caches);
}

std::string VLKCacheManager::defaultCacheDirectory()
{
    // The default root is a VLKCache folder inside the app's caches folder.
    return (std::filesystem::path(applicationCachesDirectory()) / "VLKCache").string();
}

ErrorOr<std::shared_ptr<VLKCacheManager>> VLKCacheManager::create(
    const std::string& name, const std::string& rootFilePath, std::size_t costLimit)
{
    // isValidCachesDirectory creates the directory as it checks, so a successful create leaves the
    // root in place.
    if (rootFilePath.empty() || !isValidCachesDirectory(rootFilePath))
        return Error(VLKCacheManagerInvalidPathErrorDomain, 1, "A valid root path must be provided",
            ValueDictionary { { "path", Value(rootFilePath) } });
    return std::shared_ptr<VLKCacheManager>(new VLKCacheManager(name, rootFilePath, costLimit));
}

std::shared_ptr<VLKCacheManager> VLKCacheManager::createInMemory(const std::string& name, std::size_t costLimit)
{
    // An empty root path marks the manager as memory-only.
    return std::shared_ptr<VLKCacheManager>(new VLKCacheManager(name, {}, costLimit));
}

VLKCacheManager::VLKCacheManager(std::string name, std::string rootPath, std::size_t costLimit)
    : m_name(std::move(name))
    , m_rootPath(std::move(rootPath))
    , m_resourcesCache(costLimit)
    , m_diskQueue(DispatchQueue::createSerial("VLKCacheManager disk"))
{
}

std::shared_ptr<VLKCacheManagerResourceProvider> VLKCacheManager::delegate() const
{
    // The delegate can be set and read from different threads; the returned strong pointer keeps
    // the provider alive while the caller uses it.
    std::lock_guard lock(m_delegateMutex);
    return m_delegate.lock();
}

void VLKCacheManager::setDelegate(std::weak_ptr<VLKCacheManagerResourceProvider> delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<VLKCancelableOperation> VLKCacheManager::fetchResourceForURL(
    const std::optional<URL>& url, FetchCompletion completion)
{
    // With no completion there is no one to report to: a precondition error is logged and no
    // operation returned.
    if (!completion) {
        VLKPreconditionError("completion", "-[VLKCacheManager fetchResourceForURL:completion:]");
        return nullptr;
    }
    if (!url) {
        completion(nullptr, VLKCacheResourceLocationNone,
            Error(VLKCacheManagerURLErrorDomain, -999, "A valid NSURL is required"));
        return nullptr;
    }
    auto identifier = identifierForURL(*url);
    if (!identifier) {
        completion(nullptr, VLKCacheResourceLocationNone,
            Error(VLKCacheManagerIdentifierErrorDomain, -1,
                format("Unable to generate a valid identifier for %@", url->absoluteString())));
        return nullptr;
    }
    // A memory hit completes at once, on the caller's thread; every path before the provider's
    // returns no operation to cancel.
    if (auto cached = m_resourcesCache.objectForKey(*identifier)) {
        completion(cached, VLKCacheResourceLocationMemory, std::nullopt);
        return nullptr;
    }
    std::string diskPath = resourcePathForURL(*url);
    // A disk hit is read with the same size limit; a file that is not regular or too large reaches
    // completion as a nil resource at Disk with no error.
    if (!diskPath.empty() && FileManager::exists(diskPath)) {
        deliver(readRegularFile(diskPath, maximumResourceBytes), *identifier, VLKCacheResourceLocationDisk, completion);
        return nullptr;
    }
    // File URLs are read from their own path and reported as Fetched; they are not copied into the
    // disk cache.
    if (url->isFileURL()) {
        deliver(readRegularFile(url->path(), maximumResourceBytes), *identifier, VLKCacheResourceLocationFetched,
            completion);
        return nullptr;
    }
    auto provider = delegate();
    if (!provider) {
        completion(nullptr, VLKCacheResourceLocationNone,
            Error(VLKCacheManagerProviderErrorDomain, -1,
                format("NO 'delegate' DEFINED, unable to load image for URL: %@", url->absoluteString())));
        return nullptr;
    }
    // The provider's callback holds the manager weakly. Errors reach completion before the manager
    // is looked up; data is kept and delivered only while the manager still lives.
    std::weak_ptr<VLKCacheManager> weak = shared_from_this();
    return provider->cacheManager(*this, *url,
        [weak, url = *url, identifier = *identifier, completion](std::optional<Data> data, std::optional<Error> error) {
            // A provider that gives neither data nor error is reported with a provider-domain
            // error.
            if (error || !data) {
                completion(nullptr, VLKCacheResourceLocationNone,
                    error.value_or(Error(VLKCacheManagerProviderErrorDomain, -1, "The provider delivered nothing")));
                return;
            }
            auto self = weak.lock();
            if (!self)
                return;
            // The disk write is only queued; delivery does not wait for it.
            self->updateDiskCacheWithData(*data, url);
            self->deliver(std::move(data), identifier, VLKCacheResourceLocationFetched, completion);
        });
}

void VLKCacheManager::deliver(std::optional<Data> data, const std::string& identifier,
    VLKCacheResourceLocation location, const FetchCompletion& completion)
{
    // Missing bytes reach completion as a nil resource with no error, at the location that was
    // tried.
    if (!data) {
        completion(nullptr, location, std::nullopt);
        return;
    }
    std::weak_ptr<VLKCacheManager> weak = shared_from_this();
    // resourceForData may complete later, after image decoding; memory is updated before
    // completion runs, so a fetch made from within completion hits memory.
    resourceForData(*data, [weak, identifier, location, completion](VLKCacheResourcePtr resource) {
        if (auto self = weak.lock())
            self->updateMemoryCacheWithResource(resource, identifier);
        completion(resource, location, std::nullopt);
    });
}

std::shared_ptr<VLKCancelableOperation> VLKCacheManager::preCacheResourceForURL(const std::optional<URL>& url)
{
    // The empty completion means the fetch runs only to fill the caches.
    return fetchResourceForURL(url, [](VLKCacheResourcePtr, VLKCacheResourceLocation, std::optional<Error>) {});
}

void VLKCacheManager::updateMemoryCacheWithResource(VLKCacheResourcePtr resource, const std::string& identifier)
{
    if (!resource)
        return;
    // The cost, the resource's byte size, counts against the costLimit given at construction.
    m_resourcesCache.setObject(identifier, resource, resource->cost());
}

void VLKCacheManager::updateDiskCacheWithData(const Data& data, const URL& url)
{
    std::string path = resourcePathForURL(url);
    if (path.empty())
        return;
    // Path and data are captured by value for the queued write; mode 0600 leaves the file readable
    // and writable by its owner alone.
    m_diskQueue->async([path, data] {
        // The resource was delivered all the same; it is only not kept.
        if (auto written = FileManager::writeAtomically(path, data, 0600); written.isError())
            BREADCRUMB("resource not kept on disk: %@", written.error().localizedDescription);
    });
}

void VLKCacheManager::resourceForData(const Data& data, ResourceCompletion completion)
{
    if (!completion) {
        VLKPreconditionError("completion", "-[VLKCacheManager resourceForData:completion:]");
        return;
    }
    // Image bytes are decoded by VLKImage, and a failed decode completes with nil; all other bytes
    // are kept as raw data.
    if (VLKDigest::isImageData(data)) {
        VLKImage::decompressImageData(&data, [completion](VLKImage::ImagePtr image) {
            if (!image) {
                completion(nullptr);
                return;
            }
            auto resource = std::make_shared<VLKCacheResource>();
            resource->image = std::move(image);
            completion(resource);
        });
        return;
    }
    auto resource = std::make_shared<VLKCacheResource>();
    // Non-image bytes are copied into a shared Data that cannot be changed.
    resource->data = std::make_shared<const Data>(data);
    completion(resource);
}

void VLKCacheManager::purgeResourcesFromLocation(int location)
{
    // None and Fetched name no store, so there is nothing to purge.
    if (location == VLKCacheResourceLocationNone || location == VLKCacheResourceLocationFetched)
        return;
    if (location == VLKCacheResourceLocationDisk) {
        if (m_rootPath.empty())
            return;
        // sync waits until the earlier queued writes and this purge are done. Entries are removed
        // one by one so the root itself stays; a failed entry is skipped, a failed listing ends
        // the loop.
        m_diskQueue->sync([root = m_rootPath] {
            std::error_code ec;
            for (auto it = std::filesystem::directory_iterator(root, ec);
                 !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
                std::error_code ignored;
                std::filesystem::remove_all(it->path(), ignored);
            }
        });
        return;
    }
    // Any other value, Memory included, empties the whole memory cache.
    m_resourcesCache.removeAllObjects();
}

void VLKCacheManager::purgeResourceWithURL(const URL& url, int location)
{
    if (location == VLKCacheResourceLocationNone || location == VLKCacheResourceLocationFetched)
        return;
    if (location == VLKCacheResourceLocationDisk) {
        std::string path = resourcePathForURL(url);
        if (!path.empty())
            m_diskQueue->sync([path] {
                auto removed = FileManager::removeItem(path);
                // A file already gone counts as purged; other failures are only logged.
                if (removed.isError() && removed.error().code != static_cast<long long>(FileError::NoSuchFile))
                    BREADCRUMB("cached resource not removed: %@", removed.error().localizedDescription);
            });
        return;
    }
    // Any other location value removes just this URL's memory entry.
    if (auto identifier = identifierForURL(url))
        m_resourcesCache.removeObjectForKey(*identifier);
}

std::optional<std::string> VLKCacheManager::identifierForURL(const URL& url)
{
    // The digest covers the whole URL string, so URLs differing only in query or fragment get
    // separate entries; it gives nothing when the digest fails.
    return VLKDigest::SHA2(url.absoluteString());
}

std::string VLKCacheManager::resourcePathForURL(const URL& url) const
{
    auto identifier = identifierForURL(url);
    if (m_rootPath.empty() || !identifier)
        return {};
    // The file sits at the root as the digest plus ".cache"; a memory-only manager or a failed
    // digest gives the empty path callers skip.
    return (std::filesystem::path(m_rootPath) / (*identifier + ".cache")).string();
}

bool VLKCacheManager::isValidCachesDirectory(const std::string& path)
{
    // Creates the directory when needed, then checks that the path is a directory, so an existing
    // directory passes.
    return !FileManager::createDirectory(path).isError() && FileManager::isDirectory(path);
}

std::string VLKCacheManager::description() const
{
    // Reads as the address tag, the name and the root path joined by bars; the root part is empty
    // for a memory-only manager.
    return format("%@ | %@ | %@", format("<VLKCacheManager: %p>", static_cast<const void*>(this)), m_name, m_rootPath);
}
