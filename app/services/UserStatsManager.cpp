/*
 * Owns the one UserStats record: it loads the record lazily from the preferences store, counts a
 * session on each activation and archives on backgrounding and termination. It also applies the
 * thresholds that gate the two review prompts. userStats() caches the record in m_userStats, so
 * later calls mutate the same object that archiveUserStats writes back. A missing archive, or one
 * from an older build, is replaced by a fresh record stamped with the running build.
 */
#include "app/services/UserStatsManager.h"

#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/system/BundleInfo.h"

#include <charconv>
#include <mutex>

UserStatsManager::UserStatsManager(std::shared_ptr<Preferences> preferences, std::int64_t buildNumber)
    : m_preferences(std::move(preferences))
    , m_currentBuildNumber(buildNumber)
{
    // Statistics kept by earlier versions are discarded once per installation.
    if (!m_preferences->boolForKey(cleanedUpKey)) {
        // With the archive gone, the first userStats() call finds no data and starts a fresh,
        // non-returning record.
        m_preferences->removeObjectForKey(archiveKey);
        m_preferences->setBool(true, cleanedUpKey);
    }
}

UserStatsManager& UserStatsManager::sharedManager()
{
    // Function-local static initialisation runs this lambda once; the manager is heap-allocated
    // and not deleted, so the this captured by its observers stays valid.
    static UserStatsManager* manager = [] {
        auto* m = new UserStatsManager(Preferences::standard(), parseBuildNumber(BundleInfo::bundleVersion()));
        m->configureNotifications();
        return m;
    }();
    return *manager;
}

std::unique_ptr<UserStatsManager> UserStatsManager::createForTesting(std::shared_ptr<Preferences> preferences,
    std::int64_t buildNumber)
{
    // Unlike the shared manager, no notification observers are registered; tests call the
    // application hooks directly.
    return std::unique_ptr<UserStatsManager>(new UserStatsManager(std::move(preferences), buildNumber));
}

std::int64_t UserStatsManager::parseBuildNumber(const std::string& text)
{
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text also gives 0: "12a" parses 12 but ptr stops before the end; an empty string
    // fails outright.
    if (ec != std::errc() || ptr != text.data() + text.size())
        return 0;
    return value;
}

void UserStatsManager::configureNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    // Backgrounding and termination both archive, so the record is written whichever comes.
    m_observers.push_back(center.addObserver(ApplicationDidEnterBackgroundNotification, {}, [this](auto&) { applicationEnding(); }));
    m_observers.push_back(center.addObserver(ApplicationWillTerminateNotification, {}, [this](auto&) { applicationEnding(); }));
    m_observers.push_back(center.addObserver(ApplicationDidBecomeActiveNotification, {}, [this](auto&) { applicationBeginning(); }));
}

void UserStatsManager::applicationBeginning()
{
    auto stats = userStats();
    // Goes through userStats(), which loads or creates the record on first call, so the increment
    // lands on the cached object that archiving writes.
    stats->setSessions(stats->sessions() + 1);
}

void UserStatsManager::applicationEnding() { archiveUserStats(); }

std::shared_ptr<UserStats> UserStatsManager::freshStats(bool returningUser) const
{
    auto stats = UserStats::create();
    stats->setBuildNumber(m_currentBuildNumber);
    // Goes through setSessions, so the first-session time is stamped as UserStats describes.
    stats->setSessions(1);
    stats->setReturningUser(returningUser);
    return stats;
}

std::shared_ptr<UserStats> UserStatsManager::userStats()
{
    if (m_userStats)
        return m_userStats;
    auto archive = m_preferences->dataForKey(archiveKey);
    if (!archive) {
        m_userStats = freshStats(false);
        return m_userStats;
    }
    std::shared_ptr<UserStats> decoded;
    auto object = KeyedUnarchiver::unarchivedObject(*archive, { KeyedUnarchiver::allowClass<UserStats>() });
    if (!object.isError())
        decoded = object.value().as<UserStats>();
    else
        BREADCRUMB("user stats archive unreadable %@", object.error());
    // An archive that does not decode counts as build 0.
    std::int64_t archivedBuild = decoded ? decoded->buildNumber() : 0;
    // Example: an archive from build 40 while running 41 gives a fresh record marked returning; an
    // unreadable archive reads as 0, so under any positive running build it is likewise replaced
    // with returningUser true.
    if (archivedBuild < m_currentBuildNumber)
        m_userStats = freshStats(true);
    else if (decoded)
        m_userStats = decoded;
    else
        m_userStats = freshStats(false); // unreadable while the build reads as 0: never leave it without a record
    return m_userStats;
}

bool UserStatsManager::shouldShowCallToReview()
{
    auto s = userStats();
    // Any completed prompt, or more than one deletion, stops the prompt; after that only the first
    // set outcome, in the order below, decides.
    if (s->completedNegativeCallToReview() || s->completedPositiveCallToReview() || s->deletedCallToReviewCount() > 1)
        return false;
    if (s->deletedCallToReview())
        return s->daysSinceDeletedCallToReview() >= 10 && s->sessions() > 3;
    if (s->rejectedNegativeCallToReview())
        return s->daysSinceRejectedNegativeCallToReview() >= 6 && s->sessions() > 3;
    if (s->rejectedPositiveCallToReview())
        return s->daysSinceRejectedPositiveCallToReview() >= 4 && s->sessions() > 3;
    // Example: a returning user with 6 clips qualifies at any session count; a new user needs 6
    // sessions and 6 clips.
    return (s->returningUser() || s->sessions() >= 6) && s->recordedClips() > 5;
}

bool UserStatsManager::shouldShowNativeCallToReview()
{
    auto s = userStats();
    // Only a negative completed outcome blocks the native request. Example: 5 sessions and 20
    // clips returns true.
    if (s->completedNegativeCallToReview() || s->sessions() < 5)
        return false;
    return s->recordedClips() >= 20;
}

void UserStatsManager::archiveUserStats()
{
    // Archives the cached record, loading it first if needed; on failure the stored archive is
    // left as it was.
    auto data = KeyedArchiver::archivedDataWithRootObject(ArchiveObject(userStats()));
    if (data.isError()) {
        BREADCRUMB("user stats archive failed %@", data.error());
        return;
    }
    m_preferences->setObject(Value(data.value()), archiveKey);
}
