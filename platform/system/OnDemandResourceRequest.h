#pragma once
// OnDemandResourceRequest: tagged resources that ship apart from the app
// (the tutorial videos).  The manifest "help/OnDemandResources.json" in the
// resource folder — {"tags":{TAG:[{"name","size","sha256"}]}}, size and
// digest optional — names each tag's files.  A tag is available when every
// one of its files stands in the resource folder's "help/videos" or in
// Caches/"OnDemandResources"/TAG (with the manifest's size, when it gives
// one).  Full access downloads the missing ones from LOCATION/"odr"/TAG/NAME,
// each capped at its manifest size (at `MaximumUnsizedDownloadBytes` without
// one), and moves a file into place only when the size and digest the
// manifest gives match and the configuration's `acceptDownload` takes it, so
// a broken or altered download never becomes a resource.  A file with no
// digest needs `acceptDownload`: without it, it is refused.  A tag the
// manifest does not list or lists without files fails with an Error.
// `fractionCompleted` (observable, 0 to 1) follows the bytes received of
// the whole request, or each file's share when a size is not known.
//
// Ownership: the caller keeps the request while it uses the resources.
// Threading: any thread.  Completions and progress changes come on the
// request's download session queue, never on the caller's thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"
#include "platform/foundation/URL.h"
#include "platform/system/DownloadSession.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr const char* OnDemandResourceErrorDomain = "org.skelliper.ondemand";

// NSBundleResourceRequestLoadingPriorityUrgent
inline constexpr double BundleResourceRequestLoadingPriorityUrgent = 1e300;

class OnDemandResourceRequest : public ObservableObject, public std::enable_shared_from_this<OnDemandResourceRequest> {
public:
    enum ErrorCode : long long {
        UnknownTag = 1, // the manifest lists no files for the tag
        NoDownloadLocation = 2,
        DamagedDownload = 3, // size or SHA-256 did not match
        BadManifest = 4,
    };

    struct Resource {
        std::string name;
        std::optional<std::uint64_t> size;
        std::string sha256; // lower-case hex; empty when the manifest gives none
    };

    // What a download whose manifest entry gives no size may take.
    static constexpr std::uint64_t MaximumUnsizedDownloadBytes = 64u << 20;

    // Answers why a downloaded file (still in its temporary place) is not the resource, or nothing.
    using DownloadCheck = std::function<std::optional<Error>(const std::string& file, const Resource& resource)>;

    struct Configuration {
        std::string resourceDirectory; // empty: SKELLIPER_RESOURCES, else the source tree's resources
        std::string cacheDirectory; // empty: the app home's Caches + "OnDemandResources"
        std::optional<std::string> downloadLocation; // none: BundleInfo::downloadLocation()
        std::shared_ptr<DownloadSession> session; // none: a session of the request's own
        DownloadCheck acceptDownload; // runs on the session's queue, on every download
    };

    static std::shared_ptr<OnDemandResourceRequest> create(std::set<std::string> tags, Configuration configuration = {});
    virtual ~OnDemandResourceRequest() = default;

    const std::set<std::string>& tags() const { return m_tags; }
    double fractionCompleted() const { return m_fractionCompleted.get(); }
    double loadingPriority() const { return m_loadingPriority; }
    void setLoadingPriority(double priority) { m_loadingPriority = priority; }

    // Answers whether every resource of the tags is on this machine already.
    virtual void conditionallyBeginAccessingResourcesWithCompletionHandler(std::function<void(bool available)> completion);
    // Downloads what is missing; no Error once every resource is in place.
    virtual void beginAccessingResourcesWithCompletionHandler(std::function<void(std::optional<Error>)> completion);

    // The file of a resource named NAME.EXT, searched in the shipped videos and
    // every tag's cache folder; none when it is in neither.
    static std::optional<std::string> pathForResource(
        const std::string& name, const std::string& extension, const Configuration& configuration = {});
    static std::optional<URL> urlForResource(
        const std::string& name, const std::string& extension, const Configuration& configuration = {});

    // The manifest's resources of a tag (an Error when it has none or the manifest is unusable).
    static ErrorOr<std::vector<Resource>> resourcesForTag(const std::string& tag, const Configuration& configuration = {});

protected:
    // Subclasses stand in for the network in tests.
    OnDemandResourceRequest(std::set<std::string> tags, Configuration configuration);
    void setFractionCompleted(double fraction) { m_fractionCompleted.set(fraction); }

private:
    struct Missing {
        std::string tag;
        Resource resource;
    };
    // What still has to come, or why the request cannot be served.
    ErrorOr<std::vector<Missing>> missingResources() const;
    void downloadNext(std::shared_ptr<std::vector<Missing>> missing, std::size_t index, std::uint64_t doneBytes,
        std::uint64_t totalBytes, std::function<void(std::optional<Error>)> completion);

    std::set<std::string> m_tags;
    Configuration m_configuration;
    double m_loadingPriority = 0.5;
    ObservableProperty<double> m_fractionCompleted { this, "fractionCompleted", 0.0 };
};
