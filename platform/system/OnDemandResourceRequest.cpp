/*
 * Reads each tag's file list from a JSON manifest, finds which files are already present in the
 * shipped videos folder or that tag's cache folder, and downloads the rest one at a time through
 * the configured `DownloadSession`. A request resolves its Configuration once at construction,
 * while the static helpers resolve a copy on every call. Both begin methods run `missingResources`
 * on the session's queue. The full one then chains `downloadNext`: each download's completion
 * checks size, digest and `acceptDownload`, moves the file into the cache and starts the next
 * index, while a progress callback updates `fractionCompleted`. The first failure ends the chain
 * with its Error.
 */
#include "platform/system/OnDemandResourceRequest.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/system/BundleInfo.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using Configuration = OnDemandResourceRequest::Configuration;
using Resource = OnDemandResourceRequest::Resource;

// Only empty or absent fields are filled in; anything the caller set is kept as given.
Configuration resolved(Configuration configuration)
{
    if (configuration.resourceDirectory.empty()) {
        const char* env = std::getenv("SKELLIPER_RESOURCES");
        // The environment variable counts only when it is set and non-empty; otherwise the
        // compiled-in source root is used.
        configuration.resourceDirectory = env && *env ? env : std::string(SKELLIPER_SOURCE_ROOT) + "/resources";
    }
    if (configuration.cacheDirectory.empty())
        configuration.cacheDirectory = AppHome::pathOf(AppHome::Folder::Caches) + "/OnDemandResources";
    if (!configuration.downloadLocation)
        configuration.downloadLocation = BundleInfo::downloadLocation();
    return configuration;
}

Error requestError(OnDemandResourceRequest::ErrorCode code, const std::string& text)
{
    return Error(OnDemandResourceErrorDomain, code, text);
}

// A name that stays one file inside its folder.
bool isPlainName(const std::string& name)
{
    // A leading '.' rules out ".", ".." and hidden names, and '/' is refused, so joining the name
    // onto a folder stays exactly one level down. A NUL can arrive from JSON text inside a
    // std::string.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A file stands in for its resource when it has the manifest's size, or,
// without one, holds anything at all (only checked downloads get there).
bool hasSize(const std::string& path, std::optional<std::uint64_t> size)
{
    std::error_code ec;
    // The `error_code` overloads do not throw: a missing path, a non-regular file or a failed size
    // query all read as "not there".
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    auto actual = std::filesystem::file_size(path, ec);
    // For example, a manifest size of 5 with a 5-byte file gives true; no manifest size with a
    // 0-byte file gives false.
    return !ec && (size ? actual == *size : actual > 0);
}

bool isDigest(const std::string& text)
{
    // Exactly 64 lower-case hex characters are required, matching `sha256OfFile`'s output. A
    // manifest digest in upper case is rejected as damaged.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

std::string shippedPath(const Configuration& configuration, const std::string& name)
{
    return configuration.resourceDirectory + "/help/videos/" + name;
}

std::string cachedPath(const Configuration& configuration, const std::string& tag, const std::string& name)
{
    return configuration.cacheDirectory + "/" + tag + "/" + name;
}

std::optional<std::string> sha256OfFile(const std::string& path)
{
    // A file that cannot be opened yields no digest, which never equals a manifest digest.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    unsigned char buffer[65536];
    std::size_t got;
    // The file is read in 64 KiB chunks, so a large video is never held in memory whole.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        EVP_DigestUpdate(context, buffer, got);
    bool failed = std::ferror(file);
    std::fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // The digest is finalised and the context freed even after a read error, so nothing leaks
    // before the failure is reported.
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    if (failed)
        return std::nullopt;
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

} // namespace

OnDemandResourceRequest::OnDemandResourceRequest(std::set<std::string> tags, Configuration configuration)
    : m_tags(std::move(tags))
    , m_configuration(resolved(std::move(configuration)))
{
    // Without a supplied session, each request makes its own.
    if (!m_configuration.session)
        m_configuration.session = DownloadSession::create({}, "on-demand resources");
}

std::shared_ptr<OnDemandResourceRequest> OnDemandResourceRequest::create(std::set<std::string> tags, Configuration configuration)
{
    // A `shared_ptr` is required because the begin methods and downloads call `shared_from_this`.
    return std::shared_ptr<OnDemandResourceRequest>(new OnDemandResourceRequest(std::move(tags), std::move(configuration)));
}

ErrorOr<std::vector<Resource>> OnDemandResourceRequest::resourcesForTag(const std::string& tag, const Configuration& given)
{
    auto configuration = resolved(given);
    // The manifest is read and parsed again on every call, with no caching, and it is capped at 1
    // MiB.
    std::string path = configuration.resourceDirectory + "/help/OnDemandResources.json";
    auto bytes = FileManager::readFile(path, 1u << 20);
    if (bytes.isError())
        return requestError(BadManifest, "The list of on-demand resources cannot be read.");
    // With exceptions turned off, bad JSON yields a discarded value instead of throwing.
    auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("tags") || !json["tags"].is_object())
        return requestError(BadManifest, "The list of on-demand resources is damaged.");
    std::vector<Resource> resources;
    auto& tags = json["tags"];
    // A tag that is missing or not an array gives an empty list, which is reported below as
    // UnknownTag, the same as an empty array.
    if (tags.contains(tag) && tags[tag].is_array()) {
        for (auto& entry : tags[tag]) {
            // One malformed entry rejects the whole manifest; entries are never skipped one by
            // one.
            if (!entry.is_object() || !entry.value("name", nlohmann::json()).is_string()
                || (entry.contains("size") && !entry["size"].is_number_unsigned())
                || (entry.contains("sha256") && !entry["sha256"].is_string()))
                return requestError(BadManifest, "The list of on-demand resources is damaged.");
            Resource resource { entry["name"], std::nullopt, entry.value("sha256", std::string()) };
            if (entry.contains("size"))
                resource.size = entry["size"].get<std::uint64_t>();
            // The tag is checked as well, because it becomes both a cache folder name and part of
            // the download URL.
            if (!isPlainName(resource.name) || !isPlainName(tag)
                || (!resource.sha256.empty() && !isDigest(resource.sha256)))
                return requestError(BadManifest, "The list of on-demand resources is damaged.");
            resources.push_back(std::move(resource));
        }
    }
    if (resources.empty())
        return requestError(UnknownTag, "No resources are available for \"" + tag + "\".");
    return resources;
}

ErrorOr<std::vector<OnDemandResourceRequest::Missing>> OnDemandResourceRequest::missingResources() const
{
    std::vector<Missing> missing;
    // Tags are visited in the set's sorted order, and the first tag whose lookup fails ends the
    // whole scan with that Error.
    for (auto& tag : m_tags) {
        auto resources = resourcesForTag(tag, m_configuration);
        if (resources.isError())
            return resources.error();
        for (auto& resource : resources.value()) {
            // A file counts as present in either place when its size matches; the shipped copy is
            // tried first.
            if (!hasSize(shippedPath(m_configuration, resource.name), resource.size)
                && !hasSize(cachedPath(m_configuration, tag, resource.name), resource.size))
                missing.push_back({ tag, resource });
        }
    }
    return missing;
}

void OnDemandResourceRequest::conditionallyBeginAccessingResourcesWithCompletionHandler(std::function<void(bool)> completion)
{
    m_configuration.session->queue()->async([self = shared_from_this(), completion = std::move(completion)] {
        auto missing = self->missingResources();
        // A manifest error is reported here just as "not available", with no Error attached.
        completion(!missing.isError() && missing->empty());
    });
}

void OnDemandResourceRequest::beginAccessingResourcesWithCompletionHandler(std::function<void(std::optional<Error>)> completion)
{
    m_configuration.session->queue()->async([self = shared_from_this(), completion = std::move(completion)] {
        auto missing = self->missingResources();
        if (missing.isError()) {
            completion(missing.error());
            return;
        }
        if (missing->empty()) {
            self->m_fractionCompleted.set(1.0);
            completion(std::nullopt);
            return;
        }
        // `resolved` has already filled the optional, so only an empty string is tested here.
        if (self->m_configuration.downloadLocation->empty()) {
            completion(requestError(NoDownloadLocation, "No download location is configured."));
            return;
        }
        // Byte counts make the progress when every size is known; otherwise each file is an equal share.
        std::uint64_t total = 0;
        // For example, sizes 100 and 200 give a total of 300. A single unknown size resets the
        // total to 0, which switches progress to equal per-file shares.
        for (auto& item : missing.value()) {
            if (!item.resource.size) {
                total = 0;
                break;
            }
            total += *item.resource.size;
        }
        // The list is shared so that every chained callback reads the same entries by index.
        self->downloadNext(std::make_shared<std::vector<Missing>>(missing.releaseValue()), 0, 0, total, completion);
    });
}

void OnDemandResourceRequest::downloadNext(std::shared_ptr<std::vector<Missing>> missing, std::size_t index,
    std::uint64_t doneBytes, std::uint64_t totalBytes, std::function<void(std::optional<Error>)> completion)
{
    // Reaching the end of the list is the only path that reports success after downloading.
    if (index == missing->size()) {
        m_fractionCompleted.set(1.0);
        completion(std::nullopt);
        return;
    }
    const Missing& item = (*missing)[index];
    // Tag and name have both passed `isPlainName`, so neither can add path segments to the URL.
    auto url = URL::fromString(*m_configuration.downloadLocation + "/odr/" + item.tag + "/" + item.resource.name);
    if (!url) {
        completion(requestError(NoDownloadLocation, "The download location is not a valid address."));
        return;
    }
    std::weak_ptr<OnDemandResourceRequest> weak = shared_from_this();
    double files = double(missing->size());
    // The callback holds only a weak reference, so progress arriving after the request is released
    // changes nothing.
    auto progress = [weak, doneBytes, totalBytes, index, files](std::uint64_t received, std::uint64_t expected) {
        auto self = weak.lock();
        if (!self)
            return;
        // By bytes: doneBytes 100, received 50 and totalBytes 300 give 0.5. By files: index 1 of 4
        // files, 25 of 100 bytes gives (1 + 0.25) / 4 = 0.3125.
        if (totalBytes)
            self->m_fractionCompleted.set(double(doneBytes + received) / double(totalBytes));
        else if (expected)
            self->m_fractionCompleted.set(
                (double(index) + double(std::min(received, expected)) / double(expected)) / files);
    };
    // The completion holds a strong reference, which keeps the request alive until this task
    // finishes.
    auto task = m_configuration.session->downloadTask(*url,
        [self = shared_from_this(), missing, index, doneBytes, totalBytes, completion](
            std::optional<std::string> file, long, std::optional<Error> error) {
            const Missing& item = (*missing)[index];
            if (error) {
                completion(error);
                return;
            }
            auto damaged = requestError(DamagedDownload, "The download of \"" + item.resource.name + "\" is damaged.");
            // The size check comes first; the digest is computed only when the manifest gives one.
            if (!hasSize(*file, item.resource.size)
                || (!item.resource.sha256.empty() && sha256OfFile(*file) != item.resource.sha256)) {
                completion(damaged);
                return;
            }
            // Without a digest only the check can vouch for the file.
            auto& check = self->m_configuration.acceptDownload;
            if (item.resource.sha256.empty() && !check) {
                completion(damaged);
                return;
            }
            if (check) {
                if (auto refused = check(*file, item.resource)) {
                    completion(refused);
                    return;
                }
            }
            std::string destination = cachedPath(self->m_configuration, item.tag, item.resource.name);
            auto folder = FileManager::createDirectory(std::filesystem::path(destination).parent_path().string());
            if (folder.isError()) {
                completion(folder.error());
                return;
            }
            // A stale file of the wrong size makes way for the verified one.
            if (FileManager::exists(destination)) {
                if (auto removed = FileManager::removeItem(destination); removed.isError()) {
                    completion(removed.error());
                    return;
                }
            }
            if (auto moved = FileManager::moveItem(*file, destination); moved.isError()) {
                completion(moved.error());
                return;
            }
            // The next download is started from inside this completion. Unsized files add 0 bytes,
            // which is harmless because the byte total is 0 whenever any size is unknown.
            self->downloadNext(missing, index + 1, doneBytes + item.resource.size.value_or(0), totalBytes, completion);
        },
        // A size of 0 would read as no cap.
        std::max<std::uint64_t>(item.resource.size.value_or(MaximumUnsizedDownloadBytes), 1), progress);
    task->resume();
}

std::optional<std::string> OnDemandResourceRequest::pathForResource(
    const std::string& name, const std::string& extension, const Configuration& given)
{
    auto configuration = resolved(given);
    std::string file = name + "." + extension;
    // For example, "a/b" or "..x" as the name, or "x/y" as the extension, makes the joined name
    // unplain, so nothing is returned.
    if (!isPlainName(file))
        return std::nullopt;
    std::error_code ec;
    if (std::filesystem::is_regular_file(shippedPath(configuration, file), ec))
        return shippedPath(configuration, file);
    // Every tag folder in the cache is searched in directory order, and the first match wins. A
    // cache folder that cannot be opened simply leaves nothing to search.
    for (auto& entry : std::filesystem::directory_iterator(configuration.cacheDirectory, ec)) {
        std::string candidate = entry.path().string() + "/" + file;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

std::optional<URL> OnDemandResourceRequest::urlForResource(
    const std::string& name, const std::string& extension, const Configuration& configuration)
{
    auto path = pathForResource(name, extension, configuration);
    if (!path)
        return std::nullopt;
    return URL::fileURLWithPath(*path);
}
