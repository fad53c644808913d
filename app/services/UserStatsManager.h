#pragma once
// UserStatsManager: the shared owner of the usage statistics.  Loads the
// record from the preferences store on first use, counts sessions on every
// activation, archives on backgrounding and termination, and answers whether
// the clip library's review prompt and the native review request may show.
// Threading: main thread; the shared instance is made once under a guard.

#include "app/services/UserStats.h"
#include "platform/foundation/ObserverToken.h"

#include <memory>
#include <vector>

class Preferences;

class UserStatsManager {
public:
    static UserStatsManager& sharedManager();
    // A manager over a given store, for tests; the shared one uses the standard store.
    static std::unique_ptr<UserStatsManager> createForTesting(std::shared_ptr<Preferences> preferences,
        std::int64_t buildNumber);

    std::shared_ptr<UserStats> userStats();
    void setUserStats(std::shared_ptr<UserStats> stats) { m_userStats = std::move(stats); }

    bool shouldShowCallToReview();
    bool shouldShowNativeCallToReview();
    void archiveUserStats();
    std::int64_t currentBuildNumber() const { return m_currentBuildNumber; }

    void configureNotifications();
    void applicationBeginning();
    void applicationEnding();

    static constexpr const char* archiveKey = "QVMUserStatsArchiveKey";
    static constexpr const char* cleanedUpKey = "QVMUserStatsHasBeenCleanedUp";

    // The bundle's build text as a number; 0 when it does not parse.
    static std::int64_t parseBuildNumber(const std::string& text);

private:
    UserStatsManager(std::shared_ptr<Preferences> preferences, std::int64_t buildNumber);
    std::shared_ptr<UserStats> freshStats(bool returningUser) const;

    std::shared_ptr<Preferences> m_preferences;
    std::int64_t m_currentBuildNumber;
    std::shared_ptr<UserStats> m_userStats;
    std::vector<ObserverToken> m_observers;
};
