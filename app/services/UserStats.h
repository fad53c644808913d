/*
 * Holds the app-usage counters and review-prompt outcomes as a Coding object that UserStatsManager
 * archives into the preferences store and reads back. The constructor is private, so code outside
 * the class makes instances through create() or initWithCoder(), and every field starts at zero or
 * false. The manager stamps each record with the build that wrote it. It then reads the counters
 * and outcome flags here to decide whether either review prompt may show.
 */
#pragma once
// UserStats: how the app is used (sessions, recorded clips) and how the user
// answered the library's review prompt.  Archived under its class name into
// the preferences store by UserStatsManager.  Threading: main thread.

#include "platform/foundation/Coding.h"

#include <cstdint>
#include <memory>

class KeyedUnarchiver;

class UserStats final : public Coding {
public:
    static constexpr const char* archivedClassName = "UserStats";
    // Uses new directly because std::make_shared cannot reach the private constructor.
    static std::shared_ptr<UserStats> create() { return std::shared_ptr<UserStats>(new UserStats); }
    // Counterpart of encodeWithCoder, reached when UserStatsManager unarchives with UserStats as
    // the only allowed class.
    static std::shared_ptr<UserStats> initWithCoder(KeyedUnarchiver& coder);

    // The single name the record is archived under; it must match what the unarchiver is allowed
    // to decode.
    std::vector<std::string> archivedClassNames() const override { return { archivedClassName }; }
    void encodeWithCoder(KeyedArchiver& coder) const override;

    double firstSessionTime() const { return m_firstSessionTime; }
    double rejectedPositiveCallToReviewTime() const { return m_rejectedPositiveCallToReviewTime; }
    double rejectedNegativeCallToReviewTime() const { return m_rejectedNegativeCallToReviewTime; }
    double deletedCallToReviewTime() const { return m_deletedCallToReviewTime; }
    std::int64_t deletedCallToReviewCount() const { return m_deletedCallToReviewCount; }
    std::int64_t buildNumber() const { return m_buildNumber; }
    bool returningUser() const { return m_returningUser; }
    bool completedPositiveCallToReview() const { return m_completedPositiveCallToReview; }
    bool completedNegativeCallToReview() const { return m_completedNegativeCallToReview; }
    bool rejectedPositiveCallToReview() const { return m_rejectedPositiveCallToReview; }
    bool rejectedNegativeCallToReview() const { return m_rejectedNegativeCallToReview; }
    bool deletedCallToReview() const { return m_deletedCallToReview; }
    std::int64_t sessions() const { return m_sessions; }
    std::int64_t recordedClips() const { return m_recordedClips; }
    std::int64_t infoVideosViewed() const { return m_infoVideosViewed; }

    void setFirstSessionTime(double t) { m_firstSessionTime = t; }
    void setRejectedPositiveCallToReviewTime(double t) { m_rejectedPositiveCallToReviewTime = t; }
    void setRejectedNegativeCallToReviewTime(double t) { m_rejectedNegativeCallToReviewTime = t; }
    void setDeletedCallToReviewTime(double t) { m_deletedCallToReviewTime = t; }
    void setDeletedCallToReviewCount(std::int64_t n) { m_deletedCallToReviewCount = n; }
    void setBuildNumber(std::int64_t n) { m_buildNumber = n; }
    void setReturningUser(bool b) { m_returningUser = b; }
    void setCompletedPositiveCallToReview(bool b) { m_completedPositiveCallToReview = b; }
    void setCompletedNegativeCallToReview(bool b) { m_completedNegativeCallToReview = b; }
    void setRecordedClips(std::int64_t n) { m_recordedClips = n; }
    void setInfoVideosViewed(std::int64_t n) { m_infoVideosViewed = n; }

    // Setting exactly 1 session stamps the first-session time.
    void setSessions(std::int64_t sessions);
    // Each outcome set to YES first resets the counters (and the other outcomes).
    void setDeletedCallToReview(bool deleted);
    void setRejectedNegativeCallToReview(bool rejected);
    void setRejectedPositiveCallToReview(bool rejected);
    void resetStats();

    std::int64_t daysSinceDeletedCallToReview() const;
    std::int64_t daysSinceRejectedPositiveCallToReview() const;
    std::int64_t daysSinceRejectedNegativeCallToReview() const;

private:
    UserStats() = default;
    double m_firstSessionTime = 0;
    double m_rejectedPositiveCallToReviewTime = 0;
    double m_rejectedNegativeCallToReviewTime = 0;
    double m_deletedCallToReviewTime = 0;
    // Once this is above 1, shouldShowCallToReview returns false for good.
    std::int64_t m_deletedCallToReviewCount = 0;
    // Build that created the record; UserStatsManager replaces a record whose build is lower than
    // the running one.
    std::int64_t m_buildNumber = 0;
    // Set true when the manager replaced a record from an older build; lets shouldShowCallToReview
    // skip its six-session minimum.
    bool m_returningUser = false;
    bool m_completedPositiveCallToReview = false;
    bool m_completedNegativeCallToReview = false;
    // Together with the two flags below, selects the cool-down in shouldShowCallToReview: deleted
    // 10 days, negative 6, positive 4, checked in that order.
    bool m_rejectedPositiveCallToReview = false;
    bool m_rejectedNegativeCallToReview = false;
    bool m_deletedCallToReview = false;
    std::int64_t m_sessions = 0;
    // More than 5 allows the library prompt; 20 or more, with at least 5 sessions, allows the
    // native request.
    std::int64_t m_recordedClips = 0;
    std::int64_t m_infoVideosViewed = 0;
};
