/*
 * Drives the call-to-review prompt through each pair of taps and checks the action the last tap
 * returns, the call_to_review analytics events sent, and which user-stats outcome gets recorded.
 * It then checks that showing the prompt again while it runs keeps its state, and that ending it
 * and deleting the placeholder are each recorded.
 */
#include "app/library/CallToReviewPrompt.h"
#include "app/services/UserStats.h"
#include "tests/app/library/LibraryFixture.h"

#include <algorithm>

using CallToReviewPromptTests = LibraryFixture;

TEST_F(CallToReviewPromptTests, AnswersMoveThroughTheStatesAndRecordTheOutcome)
{
    using Action = CallToReviewPrompt::Action;
    // One path through the prompt: the taps in order, the action the last tap must return, the
    // flag passed to endCallToReview, and the tail of call_to_review event types expected.
    struct Case {
        const char* name;
        std::vector<bool> taps; // true: left, false: right
        Action lastAction;
        bool completed;
        std::vector<std::string> events;
    };
    Case cases[] = {
        { "love it, write review", { true, true }, Action::RedirectToAppStore, true,
            { "ctr show", "ctr love it", "ctr review" } },
        { "love it, not now", { true, false }, Action::End, false, { "ctr show", "ctr love it", "ctr love not now" } },
        { "not really, let us know", { false, true }, Action::ShowFeedbackForm, true,
            { "ctr show", "ctr hate it", "ctr feedback" } },
        { "not really, not now", { false, false }, Action::End, false, { "ctr show", "ctr hate it", "ctr hate not now" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset usage-report client and fresh user stats, so the events
        // and outcome flags read back belong to this case alone.
        UsageReportClient::shared().resetForTesting();
        UsageReportSetup::setup();
        auto stats = UserStats::create();
        CallToReviewPrompt prompt([stats] { return stats; });
        ASSERT_TRUE(prompt.beginCallToReview());
        Action action = Action::None;
        for (bool left : c.taps)
            action = left ? prompt.ctrLeftButtonTapped() : prompt.ctrRightButtonTapped();
        EXPECT_EQ(action, c.lastAction);
        EXPECT_TRUE(prompt.endCallToReview(c.completed));
        EXPECT_EQ(prompt.ctrState(), 0u);
        auto sent = eventTypes("call_to_review");
        // Only the last events are compared, because the spool may hold others sent before the
        // prompt began; the size check keeps the iterator subtraction inside the vector.
        ASSERT_GE(sent.size(), c.events.size());
        EXPECT_EQ(std::vector<std::string>(sent.end() - std::ptrdiff_t(c.events.size()), sent.end()), c.events);
        // Exactly one outcome flag is set per case, picked by the last event: for example "ctr
        // review" sets only completedPositiveCallToReview.
        EXPECT_EQ(stats->completedPositiveCallToReview(), c.events.back() == "ctr review");
        EXPECT_EQ(stats->rejectedPositiveCallToReview(), c.events.back() == "ctr love not now");
        EXPECT_EQ(stats->completedNegativeCallToReview(), c.events.back() == "ctr feedback");
        EXPECT_EQ(stats->rejectedNegativeCallToReview(), c.events.back() == "ctr hate not now");
    }
}

TEST_F(CallToReviewPromptTests, ShowingThePlaceholderAgainKeepsTheRunningPrompt)
{
    auto stats = UserStats::create();
    CallToReviewPrompt prompt([stats] { return stats; });
    EXPECT_TRUE(prompt.beginCallToReview());
    prompt.ctrLeftButtonTapped();
    // One left tap (love it) moves the prompt to state 2, where the left button reads "Write
    // review".
    EXPECT_EQ(prompt.ctrState(), 2u);
    // A second begin while the prompt runs returns false and leaves the state, the titles and the
    // single "ctr show" event untouched.
    EXPECT_FALSE(prompt.beginCallToReview());
    EXPECT_EQ(prompt.ctrState(), 2u);
    EXPECT_EQ(prompt.titles().left, "Write review");
    auto shows = eventTypes("call_to_review");
    EXPECT_EQ(std::count(shows.begin(), shows.end(), "ctr show"), 1);

    // Another clip shown ends it as rejected, placeholder kept by the library.
    EXPECT_TRUE(prompt.endCallToReview(false));
    // Ending uncompleted from state 2 counts as a rejected positive answer, as in the love-it,
    // not-now case above.
    EXPECT_TRUE(stats->rejectedPositiveCallToReview());
    EXPECT_FALSE(prompt.endCallToReview(false)); // nothing running: nothing recorded
    // Deleting the placeholder is recorded even with no prompt running, and it sends its own "ctr
    // delete" event.
    prompt.placeholderDeleted();
    EXPECT_TRUE(stats->deletedCallToReview());
    EXPECT_EQ(eventTypes("call_to_review").back(), "ctr delete");
}
