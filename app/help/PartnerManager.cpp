/*
 * Downloads, checks, stores and reads the partner list, and downloads partner logos for the image
 * cache. downloadAndSavePartnerListWithCompletion does nothing until DownloadInterval has passed
 * since the last successful save, whose time it keeps in preferences. Otherwise it downloads to a
 * temporary file, checks the size, nesting depth, JSON shape and every entry, and then writes the
 * list atomically into the Library folder. partnerWidgetInfoArray rereads and reparses that file
 * on each call. sharedManager also makes itself the default cache manager's delegate, so
 * cacheManager fetches logos through the same session under their own byte cap.
 */
#include "app/help/PartnerManager.h"

#include "app/toolkit/vlk/VLKCacheManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/system/BundleInfo.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// Converts parsed JSON into the app's Value tree recursively. Unsigned numbers are read as int64
// as well, and null or any other kind becomes an empty Value.
Value valueFromJSON(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::string:
        return Value(json.get<std::string>());
    case nlohmann::json::value_t::boolean:
        return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
        return Value(json.get<double>());
    case nlohmann::json::value_t::array: {
        ValueArray array;
        for (auto& item : json)
            array.push_back(valueFromJSON(item));
        return Value(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        ValueDictionary dictionary;
        for (auto& [key, item] : json.items())
            dictionary[key] = valueFromJSON(item);
        return Value(std::move(dictionary));
    }
    default:
        return Value();
    }
}

// A partner list nests two deep (the array, its objects); anything far
// deeper is refused before parsing, so neither the parser's result nor its
// conversion to values recurses without bound on hostile input.
constexpr int MaximumListDepth = 16;

// Scans the raw bytes and counts open brackets outside strings. A quote switches string mode, and
// a backslash in a string skips the next character, so \" does not end the string. Example:
// [{"a":[1]}] reaches depth 3. The scan stops at the first depth past the limit; unbalanced
// brackets are left for the parser to reject.
bool nestsWithin(const Data& bytes, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::uint8_t c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The parsed array of a list's bytes, or none.
std::optional<nlohmann::json> parsedList(const Data& bytes)
{
    // The depth is checked before parsing, so the parser never sees deeply nested input.
    if (!nestsWithin(bytes, MaximumListDepth))
        return std::nullopt;
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_array())
        return std::nullopt;
    return json;
}

// An entry the partner screen can show: an object with a text title and
// blurb, and a logo and link that are text, null or absent.
bool isPartner(const nlohmann::json& entry)
{
    // Each key is checked with contains before operator[] because on a const json, operator[] with
    // a missing key is not allowed.
    if (!entry.is_object() || !entry.contains("title") || !entry["title"].is_string() || !entry.contains("blurb")
        || !entry["blurb"].is_string())
        return false;
    // A logo or link that is missing or null is accepted.
    for (const char* key : { "thumbnail", "url" }) {
        if (entry.contains(key) && !entry[key].is_string() && !entry[key].is_null())
            return false;
    }
    return true;
}

// A running logo download as the cache sees it.
class DownloadOperation final : public VLKCancelableOperation {
public:
    explicit DownloadOperation(std::shared_ptr<DownloadTask> task) : m_task(std::move(task)) { }
    // Cancelling forwards to the download task, so the cache can stop a logo download it no longer
    // needs.
    void cancel() override { m_task->cancel(); }

private:
    std::shared_ptr<DownloadTask> m_task;
};

} // namespace

std::shared_ptr<PartnerManager> PartnerManager::sharedManager()
{
    // As a function-local static, this is built once even with concurrent first calls, so the
    // cache delegate is set only once.
    static std::shared_ptr<PartnerManager> shared = [] {
        auto manager = create(DownloadSession::create({}, "partner downloads"), Preferences::standard());
        VLKCacheManager::defaultManager()->setDelegate(manager);
        return manager;
    }();
    return shared;
}

std::shared_ptr<PartnerManager> PartnerManager::create(
    std::shared_ptr<DownloadSession> session, std::shared_ptr<Preferences> preferences)
{
    return std::shared_ptr<PartnerManager>(new PartnerManager(std::move(session), std::move(preferences)));
}

std::string PartnerManager::partnerListFilePath() const
{
    return AppHome::pathOf(AppHome::Folder::Library) + "/" + PartnerListFileName;
}

URL PartnerManager::partnerListFileURL() const { return URL::fileURLWithPath(partnerListFilePath()); }

std::optional<URL> PartnerManager::partnerListURL()
{
    std::string location = BundleInfo::downloadLocation();
    // With an empty download location there is no URL, and the caller reports NoDownloadLocation.
    if (location.empty())
        return std::nullopt;
    return URL::fromString(location + PartnerListPath);
}

bool PartnerManager::downloadAndSavePartnerListWithCompletion(Completion completion)
{
    // Times are in seconds since the reference date. A negative time forces a download. Example:
    // with last at 1000 and now at 4600, the list is due only if DownloadInterval is at most 3600.
    double last = m_preferences->doubleForKey(LastSuccessfulDownloadTimeKey);
    double now = Clock::current().date().secondsSinceReferenceDate;
    bool due = now < 0 || last < 0 || now - last >= DownloadInterval;
    if (!due) {
        // A download that is not due answers at once, on the caller's thread, with no error. It
        // returns false because nothing was started.
        if (completion)
            completion(std::nullopt);
        return false;
    }
    auto url = partnerListURL();
    if (!url) {
        Error error(PartnerManagerErrorDomain, NoDownloadLocation, "No download location is configured.");
        // A missing location is still reported later on the session's queue, like a real download
        // failure. The manager is kept alive until then.
        m_session->queue()->async([self = shared_from_this(), error, completion] {
            self->downloadFailedWithError(error, completion);
        });
        return true;
    }
    // With no download error, the temporary file is checked and saved. An error from either step
    // goes to downloadFailedWithError, and only a clean save records the time.
    auto task = m_session->downloadTask(*url,
        [self = shared_from_this(), completion](std::optional<std::string> file, long, std::optional<Error> error) {
            if (!error)
                error = self->saveDownloadedList(*file);
            if (error)
                self->downloadFailedWithError(*error, completion);
            else
                self->downloadSucceededWithcompletion(completion);
        },
        MaximumListBytes);
    task->resume();
    return true;
}

std::optional<Error> PartnerManager::saveDownloadedList(const std::string& tempFile)
{
    auto bytes = FileManager::readFile(tempFile, MaximumListBytes);
    if (bytes.isError())
        return bytes.error();
    auto list = parsedList(bytes.value());
    // One invalid entry rejects the whole list. An empty array passes all_of and is stored.
    if (!list || !std::all_of(list->begin(), list->end(), isPartner))
        return Error(PartnerManagerErrorDomain, NotAPartnerList, "The downloaded partner list is not valid.");
    // If the Library folder lookup fails, its error stops the save before anything is written.
    if (auto folder = AppHome::libraryDirectory(); folder.isError())
        return folder.error();
    // Replaced atomically: a failed write keeps the list that was there.
    auto written = FileManager::writeAtomically(partnerListFilePath(), bytes.value());
    if (written.isError())
        return written.error();
    return std::nullopt;
}

void PartnerManager::downloadFailedWithError(const Error& error, const Completion& completion)
{
    BREADCRUMB("partner list download failed: %@", error.localizedDescription);
    if (completion)
        completion(error);
}

void PartnerManager::downloadSucceededWithcompletion(const Completion& completion)
{
    // Only a successful save records the time, so after a failure the next appearance downloads
    // again.
    m_preferences->setDouble(Clock::current().date().secondsSinceReferenceDate, LastSuccessfulDownloadTimeKey);
    if (completion)
        completion(std::nullopt);
}

std::optional<ValueArray> PartnerManager::dictionariesFromPartnersListFile() const
{
    auto bytes = FileManager::readFile(partnerListFilePath(), MaximumListBytes);
    // A missing, unreadable or empty file gives no list.
    if (bytes.isError() || bytes->empty())
        return std::nullopt;
    auto json = parsedList(bytes.value());
    if (!json)
        return std::nullopt;
    return valueFromJSON(*json).toArray();
}

std::vector<PartnerWidgetInfo> PartnerManager::partnerWidgetInfoArray() const
{
    std::vector<PartnerWidgetInfo> partners;
    // A missing list gives an empty vector, and entries that are not dictionaries are skipped.
    for (auto& entry : dictionariesFromPartnersListFile().value_or(ValueArray {})) {
        if (entry.isDictionary())
            partners.push_back(PartnerWidgetInfo::initWithDictionary(entry));
    }
    return partners;
}

std::shared_ptr<VLKCancelableOperation> PartnerManager::cacheManager(
    VLKCacheManager&, const URL& url, VLKCacheManagerResourceProvider::Completion completion)
{
    // Logos are capped at MaximumLogoBytes, both while downloading and when the file is read back.
    auto task = m_session->downloadTask(url,
        [completion](std::optional<std::string> file, long, std::optional<Error> error) {
            // Only a 2xx body arrives as a file: an error page never reaches the cache.
            if (error || !file) {
                completion(std::nullopt, error);
                return;
            }
            auto bytes = FileManager::readFile(*file, MaximumLogoBytes);
            if (bytes.isError())
                completion(std::nullopt, bytes.error());
            else
                completion(bytes.releaseValue(), std::nullopt);
        },
        MaximumLogoBytes);
    task->resume();
    // The task is wrapped so the cache can cancel it, for example when a tile is reused.
    return std::make_shared<DownloadOperation>(task);
}
