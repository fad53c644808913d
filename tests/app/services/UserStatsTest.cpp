/*
 * Exercises UserStatsManager against preferences kept under the test environment's home, with a
 * clock the test moves by hand. Each test builds managers through the fixture and drives the stats
 * record a manager hands out. It then checks the two review-prompt predicates, or what a later
 * manager reads back after archiveUserStats or a background notification. A manager made after the
 * archive key is removed starts from a fresh record, and the table-driven test relies on that
 * between its cases.
 */
#include "app/services/UserStatsManager.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {
struct UserStatsTest : ::testing::Test {
    TestEnvironment env;
    // Every manager a test makes shares this one store, so a second manager reads what the first
    // archived.
    std::shared_ptr<Preferences> prefs = Preferences::create(env.home() / "prefs.plist");

    std::unique_ptr<UserStatsManager> manager(std::int64_t build = 7)
    {
        return UserStatsManager::createForTesting(prefs, build);
    }
    // Advances the clock by whole or fractional days: days(5.9) moves it 509,760 seconds.
    void days(double d) { env.clock().advance(Clock::fromSeconds(d * 86400)); }
};
}

TEST_F(UserStatsTest, FirstLaunchAllowsNeitherPrompt)
{
    auto m = manager();
    auto s = m->userStats();
    EXPECT_EQ(s->sessions(), 1);
    EXPECT_EQ(s->recordedClips(), 0);
    EXPECT_FALSE(s->returningUser());
    // A fresh record stamps its first session with the clock's current time.
    EXPECT_EQ(s->firstSessionTime(), env.clock().date().secondsSinceReferenceDate);
    EXPECT_FALSE(m->shouldShowCallToReview());
    EXPECT_FALSE(m->shouldShowNativeCallToReview());
}

TEST_F(UserStatsTest, ReviewRules)
{
    enum Outcome { None, Deleted, RejectedNegative, RejectedPositive, CompletedNegative, CompletedPositive };
    struct Case {
        Outcome outcome;
        double daysAfter;
        int sessions;
        int clips;
        bool returning;
        bool library;
        bool native;
    };
    // The cases pin the boundaries. With no outcome, the library prompt needs 6 clips with either
    // 6 sessions or a returning user. After a deletion it needs 10 days and 4 sessions. After a
    // negative rejection it needs 6 days, and after a positive one 4. The native prompt needs 20
    // clips and 5 sessions, and after a negative completion neither prompt shows.
    const Case cases[] = {
        { None, 0, 5, 6, false, false, false },
        { None, 0, 6, 6, false, true, false },
        { None, 0, 1, 6, true, true, false },
        { None, 0, 6, 5, false, false, false },
        { Deleted, 9, 5, 0, false, false, false },
        { Deleted, 10, 4, 0, false, true, false },
        { Deleted, 10, 3, 0, false, false, false },
        { RejectedNegative, 5.9, 4, 0, false, false, false },
        { RejectedNegative, 6, 4, 0, false, true, false },
        { RejectedPositive, 4, 4, 0, false, true, false },
        { RejectedPositive, 3.99, 9, 0, false, false, false },
        { CompletedNegative, 0, 50, 50, false, false, false },
        { CompletedPositive, 0, 50, 50, false, false, true },
        { None, 0, 5, 19, false, false, false },
        { None, 0, 5, 20, false, false, true },
        { None, 0, 4, 50, false, false, false },
    };
    for (auto& c : cases) {
        // Dropping the archive makes each case's manager start from a fresh record rather than
        // from the previous case's.
        prefs->removeObjectForKey(UserStatsManager::archiveKey);
        auto m = manager();
        auto s = m->userStats();
        // The outcome is set before the clock moves and before the counters. Its days then count
        // from it, and a setter that resets sessions cannot undo the case's count.
        switch (c.outcome) {
        case Deleted: s->setDeletedCallToReview(true); break;
        case RejectedNegative: s->setRejectedNegativeCallToReview(true); break;
        case RejectedPositive: s->setRejectedPositiveCallToReview(true); break;
        case CompletedNegative: s->setCompletedNegativeCallToReview(true); break;
        case CompletedPositive: s->setCompletedPositiveCallToReview(true); break;
        case None: break;
        }
        days(c.daysAfter);
        s->setSessions(c.sessions);
        s->setRecordedClips(c.clips);
        s->setReturningUser(c.returning);
        // The streamed index names the failing case.
        EXPECT_EQ(m->shouldShowCallToReview(), c.library) << "case " << (&c - cases);
        EXPECT_EQ(m->shouldShowNativeCallToReview(), c.native) << "case " << (&c - cases);
    }
}

TEST_F(UserStatsTest, TwoDeletionsInOneRunStopThePromptUntilRestart)
{
    auto m = manager();
    auto s = m->userStats();
    // The archived count reads 1 rather than 2, and the restarted manager shows the prompt. So the
    // block held only for the run that saw both deletions.
    s->setDeletedCallToReview(true);
    s->setDeletedCallToReview(true);
    days(30);
    s->setSessions(10);
    EXPECT_FALSE(m->shouldShowCallToReview());
    m->archiveUserStats();

    auto next = manager();
    EXPECT_EQ(next->userStats()->deletedCallToReviewCount(), 1);
    EXPECT_TRUE(next->shouldShowCallToReview());
}

TEST_F(UserStatsTest, ArchiveRoundTripKeepsFieldsAndFirstSessionTime)
{
    auto m = manager();
    auto s = m->userStats();
    double first = s->firstSessionTime();
    s->setRecordedClips(4);
    s->setInfoVideosViewed(2);
    s->setRejectedPositiveCallToReview(true); // resets sessions to 0
    s->setSessions(1); // stamps now
    // Taken again because the setSessions call above restamped the first session time.
    first = s->firstSessionTime();
    // Moving three days before archiving means a reload that stamped a new time would no longer
    // equal first.
    days(3);
    m->archiveUserStats();

    auto again = manager()->userStats();
    EXPECT_EQ(again->sessions(), 1);
    EXPECT_EQ(again->firstSessionTime(), first);
    EXPECT_TRUE(again->rejectedPositiveCallToReview());
    EXPECT_EQ(again->rejectedPositiveCallToReviewTime(), s->rejectedPositiveCallToReviewTime());
    EXPECT_EQ(again->infoVideosViewed(), 2);
    // The build number comes from the fixture's default of 7.
    EXPECT_EQ(again->buildNumber(), 7);
}

TEST_F(UserStatsTest, NewerBuildRestartsAsReturningUser)
{
    auto m = manager(7);
    m->userStats()->setRecordedClips(30);
    m->archiveUserStats();
    // A record archived by build 7 and read by build 8 is replaced: the counts restart and the
    // user is marked returning.
    auto updated = manager(8)->userStats();
    EXPECT_TRUE(updated->returningUser());
    EXPECT_EQ(updated->sessions(), 1);
    EXPECT_EQ(updated->recordedClips(), 0);
    EXPECT_EQ(updated->buildNumber(), 8);
}

TEST_F(UserStatsTest, MalformedArchiveGivesAFreshRecordEvenAtBuildZero)
{
    for (std::int64_t build : { 0, 5 }) {
        // These bytes carry a binary property list header but no readable archive. The manager
        // must still hand out a record, and returningUser then depends only on whether the build
        // is above zero.
        prefs->setObject(Value(Data { 'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3 }), UserStatsManager::archiveKey);
        auto s = manager(build)->userStats();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->sessions(), 1);
        EXPECT_EQ(s->returningUser(), build > 0);
    }
}

TEST_F(UserStatsTest, CleanUpRunsOncePerInstallationAndSessionsCountOnActivation)
{
    // The first manager removes these two stray bytes under the archive key and sets the
    // cleanedUpKey flag.
    prefs->setObject(Value(Data { 1, 2 }), UserStatsManager::archiveKey);
    manager();
    EXPECT_FALSE(prefs->objectForKey(UserStatsManager::archiveKey).isData());
    EXPECT_TRUE(prefs->boolForKey(UserStatsManager::cleanedUpKey));

    auto m = manager();
    m->configureNotifications();
    m->userStats();
    NotificationCenter::defaultCenter().post(ApplicationDidBecomeActiveNotification);
    NotificationCenter::defaultCenter().post(ApplicationDidBecomeActiveNotification);
    // One session comes from creating the record, plus one per activation.
    EXPECT_EQ(m->userStats()->sessions(), 3);
    NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(prefs->objectForKey(UserStatsManager::archiveKey).isData());
    // The third manager reads 3, so the one-time clean-up did not erase the archive written on
    // entering the background.
    EXPECT_EQ(manager()->userStats()->sessions(), 3);
}

TEST(BuildNumber, ParsesDecimalOnly)
{
    // Only a plain decimal string parses; a dotted version, an empty string and a leading letter
    // all give 0.
    EXPECT_EQ(UserStatsManager::parseBuildNumber("42"), 42);
    EXPECT_EQ(UserStatsManager::parseBuildNumber("4.2"), 0);
    EXPECT_EQ(UserStatsManager::parseBuildNumber(""), 0);
    EXPECT_EQ(UserStatsManager::parseBuildNumber("x1"), 0);
}
