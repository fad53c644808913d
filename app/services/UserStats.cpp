/*
 * Keeps the counters and timestamps that decide when to ask for a review: sessions, recorded
 * clips, info videos viewed, and for each review outcome a flag with the time it was set. Setting
 * an outcome to true first clears all outcome flags, counts and times through resetStats, then
 * stamps its own time, so after such a setter only that outcome is set. Times are seconds since
 * the clock's reference date and are turned into whole days on demand. The stats are saved and
 * restored with a keyed archiver under fixed keys.
 */
#include "app/services/UserStats.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <cmath>

namespace {
double now() { return Clock::current().date().secondsSinceReferenceDate; }

std::int64_t daysSince(double time)
{
    // Truncates toward zero: 1.9 days gives 1, and a time in the future gives a negative count. A
    // cleared time of 0 yields the number of days since the reference date itself.
    double days = std::trunc((now() - time) / 86400.0);
    // A NaN or infinite result gives 0, and the clamp keeps the cast within std::int64_t's range.
    if (!std::isfinite(days))
        return 0;
    return static_cast<std::int64_t>(std::clamp(days, -1e15, 1e15));
}
}

void UserStats::setSessions(std::int64_t sessions)
{
    m_sessions = sessions;
    // Only setting exactly one session stamps the first-session time; other counts leave it alone.
    if (sessions == 1)
        m_firstSessionTime = now();
}

void UserStats::resetStats()
{
    // Leaves the build number, the returning-user and completed flags, the first-session time, the
    // info-video count and the deletion count untouched.
    m_deletedCallToReview = false;
    m_rejectedPositiveCallToReview = false;
    m_rejectedNegativeCallToReview = false;
    m_sessions = 0;
    m_recordedClips = 0;
    m_deletedCallToReviewTime = 0;
    m_rejectedPositiveCallToReviewTime = 0;
    m_rejectedNegativeCallToReviewTime = 0;
}

void UserStats::setDeletedCallToReview(bool deleted)
{
    if (deleted) {
        // The reset runs before the count and the stamp because it zeroes the outcome times; in
        // the other order the new time would be lost.
        resetStats();
        ++m_deletedCallToReviewCount;
        m_deletedCallToReviewTime = now();
    } else {
        // Clearing only zeroes this time; the other stats and the deletion count stay.
        m_deletedCallToReviewTime = 0;
    }
    m_deletedCallToReview = deleted;
}

void UserStats::setRejectedNegativeCallToReview(bool rejected)
{
    if (rejected) {
        resetStats();
        m_rejectedNegativeCallToReviewTime = now();
    } else {
        m_rejectedNegativeCallToReviewTime = 0;
    }
    m_rejectedNegativeCallToReview = rejected;
}

void UserStats::setRejectedPositiveCallToReview(bool rejected)
{
    if (rejected) {
        resetStats();
        m_rejectedPositiveCallToReviewTime = now();
    } else {
        m_rejectedPositiveCallToReviewTime = 0;
    }
    m_rejectedPositiveCallToReview = rejected;
}

std::int64_t UserStats::daysSinceDeletedCallToReview() const { return daysSince(m_deletedCallToReviewTime); }
std::int64_t UserStats::daysSinceRejectedPositiveCallToReview() const { return daysSince(m_rejectedPositiveCallToReviewTime); }
std::int64_t UserStats::daysSinceRejectedNegativeCallToReview() const { return daysSince(m_rejectedNegativeCallToReviewTime); }

void UserStats::encodeWithCoder(KeyedArchiver& coder) const
{
    // Keys must match those read in initWithCoder. The deletion count is not written.
    coder.encodeInteger(m_buildNumber, "buildNumber");
    coder.encodeBool(m_returningUser, "returningUser");
    coder.encodeBool(m_completedPositiveCallToReview, "completedPositiveCallToReview");
    coder.encodeBool(m_completedNegativeCallToReview, "completedNegativeCallToReview");
    coder.encodeBool(m_rejectedPositiveCallToReview, "rejectedPositiveCallToReview");
    coder.encodeBool(m_rejectedNegativeCallToReview, "rejectedNegativeCallToReview");
    coder.encodeBool(m_deletedCallToReview, "deletedCallToReview");
    coder.encodeDouble(m_firstSessionTime, "firstSessionTime");
    coder.encodeDouble(m_rejectedPositiveCallToReviewTime, "rejectedPositiveCallToReviewTime");
    coder.encodeDouble(m_rejectedNegativeCallToReviewTime, "rejectedNegativeCallToReviewTime");
    coder.encodeDouble(m_deletedCallToReviewTime, "deletedCallToReviewTime");
    coder.encodeInteger(m_sessions, "sessions");
    coder.encodeInteger(m_recordedClips, "recordedClips");
    coder.encodeInteger(m_infoVideosViewed, "infoVideosViewed");
}

std::shared_ptr<UserStats> UserStats::initWithCoder(KeyedUnarchiver& coder)
{
    auto stats = create();
    stats->m_buildNumber = coder.decodeInteger("buildNumber");
    stats->m_returningUser = coder.decodeBool("returningUser");
    stats->m_completedPositiveCallToReview = coder.decodeBool("completedPositiveCallToReview");
    stats->m_completedNegativeCallToReview = coder.decodeBool("completedNegativeCallToReview");
    // Through the setters, so an archive with several outcomes set keeps only
    // the last and the in-memory deletion count comes back as 1.
    if (coder.decodeBool("rejectedPositiveCallToReview"))
        stats->setRejectedPositiveCallToReview(true);
    if (coder.decodeBool("rejectedNegativeCallToReview"))
        stats->setRejectedNegativeCallToReview(true);
    if (coder.decodeBool("deletedCallToReview"))
        stats->setDeletedCallToReview(true);
    // Read after the setters, so these stored values replace the now() stamps the setters made.
    // Likewise, the sessions and clips that resetStats zeroed come back from the archive below.
    stats->m_firstSessionTime = coder.decodeDouble("firstSessionTime");
    stats->m_rejectedPositiveCallToReviewTime = coder.decodeDouble("rejectedPositiveCallToReviewTime");
    stats->m_rejectedNegativeCallToReviewTime = coder.decodeDouble("rejectedNegativeCallToReviewTime");
    stats->m_deletedCallToReviewTime = coder.decodeDouble("deletedCallToReviewTime");
    // Stored directly: a record with one session keeps its stored first-session time.
    stats->m_sessions = coder.decodeInteger("sessions");
    stats->m_recordedClips = coder.decodeInteger("recordedClips");
    stats->m_infoVideosViewed = coder.decodeInteger("infoVideosViewed");
    return stats;
}
