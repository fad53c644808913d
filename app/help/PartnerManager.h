#pragma once
// PartnerManager: keeps the partner list — downloaded from the maker's
// download location at most once an hour into Library/"PartnerList.json",
// with the moment of the last successful download in the preferences under
// "LastSuccessfulDownloadTimeKey" — and serves as the shared resource
// cache's provider, downloading the partner logos.
//
// A download counts only with a 2xx status and a body that is a JSON
// array of partner objects (a text "title" and "blurb"); it then replaces
// the stored file atomically.  Anything else (an error page, a portal's
// page, an oversize or deeply nested body, entries that are not partners) is
// an Error that leaves the stored file and the time as they were, so the
// next call tries again.
//
// Ownership: one shared manager for the process; it is the cache's
// provider from its first use.  Threading: any thread.  Completions run on
// the download session's queue, except a download that is not due, which
// completes at once on the caller's thread.

#include "app/toolkit/vlk/VLKCacheManagerResourceProvider.h"
#include "app/help/PartnerWidgetInfo.h"
#include "platform/foundation/Preferences.h"
#include "platform/system/DownloadSession.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* PartnerManagerErrorDomain = "org.skelliper.partners";

class PartnerManager : public VLKCacheManagerResourceProvider, public std::enable_shared_from_this<PartnerManager> {
public:
    using Completion = std::function<void(std::optional<Error> error)>;

    static constexpr const char* LastSuccessfulDownloadTimeKey = "LastSuccessfulDownloadTimeKey";
    static constexpr const char* PartnerListFileName = "PartnerList.json";
    static constexpr const char* PartnerListPath = "/downloads/partner_list.json";
    static constexpr double DownloadInterval = 3600;
    static constexpr std::uint64_t MaximumListBytes = 1u << 20;
    static constexpr std::uint64_t MaximumLogoBytes = 5u << 20;

    enum ErrorCode : long long {
        NoDownloadLocation = 1,
        NotAPartnerList = 2,
    };

    static std::shared_ptr<PartnerManager> sharedManager();
    // A manager of its own (tests); it becomes nobody's provider.
    static std::shared_ptr<PartnerManager> create(
        std::shared_ptr<DownloadSession> session, std::shared_ptr<Preferences> preferences);

    const std::shared_ptr<DownloadSession>& session() const { return m_session; }
    std::string partnerListFilePath() const;
    URL partnerListFileURL() const;
    // The download location + "/downloads/partner_list.json", or none when no location is configured.
    static std::optional<URL> partnerListURL();

    // True when a download was started, false when it was not due.
    bool downloadAndSavePartnerListWithCompletion(Completion completion);
    void downloadFailedWithError(const Error& error, const Completion& completion);
    void downloadSucceededWithcompletion(const Completion& completion);

    // The objects of the stored array, or none when the file is missing, empty or not a JSON array.
    std::optional<ValueArray> dictionariesFromPartnersListFile() const;
    // One partner per object of the stored file, in file order; entries that are not objects are skipped.
    std::vector<PartnerWidgetInfo> partnerWidgetInfoArray() const;

    // cacheManager:didRequestResourceForURL:completion: — the running download, cancelable.
    std::shared_ptr<VLKCancelableOperation> cacheManager(
        VLKCacheManager& manager, const URL& url, VLKCacheManagerResourceProvider::Completion completion) override;

private:
    PartnerManager(std::shared_ptr<DownloadSession> session, std::shared_ptr<Preferences> preferences)
        : m_session(std::move(session))
        , m_preferences(std::move(preferences))
    {
    }
    // Checks and stores a downloaded list.
    std::optional<Error> saveDownloadedList(const std::string& tempFile);

    std::shared_ptr<DownloadSession> m_session;
    std::shared_ptr<Preferences> m_preferences;
};
