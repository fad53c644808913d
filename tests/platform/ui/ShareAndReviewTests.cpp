/*
 * Checks the review prompt and the share sheet by tapping their buttons, found by identifier with
 * ViewLookup, and then running the environment until idle. The fixture gives each test an 800 by
 * 450 key window holding a host view, and a preferences file under the environment's home that is
 * passed to every review request. The share tests check that an activity's completion reaches the
 * sheet's handler once, after the sheet has closed. The presentation tests check ordering when a
 * presentation is asked for while a dismissal is still pending.
 */
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/StoreReviewController.h"

#include "platform/foundation/Preferences.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewLookup.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

struct ShareAndReview : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 800, 450));
    std::shared_ptr<View> host = View::create(Rect(0, 0, 800, 450));
    std::shared_ptr<Preferences> preferences = Preferences::create(env.home() / "prefs.plist");
    ShareAndReview()
    {
        window->makeKeyAndVisible();
        window->addSubview(host);
    }
    // An ASSERT in a void helper returns from the helper only, so the calling test goes on after a
    // failed lookup; running until idle lets the work queued by the tap finish.
    void tap(const std::string& identifier)
    {
        auto control = std::dynamic_pointer_cast<Control>(ViewLookup::find(identifier));
        ASSERT_TRUE(control) << identifier;
        control->sendActionsForControlEvents(ControlEventTouchUpInside);
        env.runUntilIdle();
    }
};

}

TEST_F(ShareAndReview, ReviewRequestsAreThrottledAndNeverStack)
{
    int writes = 0;
    auto write = [&] { ++writes; };
    EXPECT_TRUE(StoreReviewController::requestReview(write, host, preferences));
    // Refused because the first prompt is still showing.
    EXPECT_FALSE(StoreReviewController::requestReview(write, host, preferences)); // one is showing
    tap("review.write");
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(StoreReviewController::isShowing());

    EXPECT_TRUE(StoreReviewController::requestReview(write, host, preferences));
    tap("review.notNow");
    EXPECT_TRUE(StoreReviewController::requestReview(write, host, preferences));
    tap("review.notNow");
    // The prompt written from and the two declined make three shown, so a fourth is refused.
    EXPECT_FALSE(StoreReviewController::requestReview(write, host, preferences)); // three this year
    EXPECT_EQ(writes, 1);

    // 366 days moves the clock past a year from all three prompts, so a request is shown again.
    env.clock().advance(Clock::fromSeconds(366 * 24 * 3600.0));
    EXPECT_TRUE(StoreReviewController::requestReview(write, host, preferences));
    tap("review.notNow");
}

TEST_F(ShareAndReview, TheShareSheetReportsItsActivityOnceAndCancelReportsNothingDone)
{
    auto presenter = ViewController::create();
    window->setRootViewController(presenter);
    std::function<void(bool, std::optional<Error>)> pending;
    // The activity keeps its done callback for the test to call later, after the sheet has gone.
    auto sheet = ActivityViewController::create({ { "share.copy", "Copy", [&](ViewController&, auto done) { pending = done; } } });
    std::vector<std::pair<bool, std::string>> outcomes;
    sheet->setCompletionWithItemsHandler([&](bool completed, std::optional<Error> error) {
        outcomes.emplace_back(completed, error ? error->localizedDescription : "");
    });
    presenter->presentViewController(sheet, false);
    env.runUntilIdle();
    tap("share.copy");
    EXPECT_FALSE(presenter->presentedViewController()); // closed before the work
    ASSERT_TRUE(pending);
    // Dropping the test's reference to the sheet before the activity finishes; the handler still
    // records the outcome.
    sheet.reset();
    pending(false, Error("test", 1, "Disk full."));
    // A second call of the same done is not reported again, so only the failure with its message
    // is recorded.
    pending(true, std::nullopt);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::make_pair(false, std::string("Disk full.")));

    // A sheet with no activities can still be cancelled, which reports completed as false.
    auto second = ActivityViewController::create({});
    bool called = false, completed = true;
    second->setCompletionWithItemsHandler([&](bool c, std::optional<Error>) {
        called = true;
        completed = c;
    });
    presenter->presentViewController(second, false);
    env.runUntilIdle();
    tap("share.cancel");
    EXPECT_TRUE(called);
    EXPECT_FALSE(completed);
}

TEST_F(ShareAndReview, APresentationAskedForDuringADismissalWaitsForIt)
{
    auto presenter = ViewController::create();
    window->setRootViewController(presenter);
    auto first = ViewController::create();
    first->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    presenter->presentViewController(first, false);
    env.runUntilIdle();
    std::vector<std::string> order;
    auto second = ViewController::create();
    second->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    // The dismissal and the new presentation are asked for in the same turn, so the presentation
    // must wait until the dismissal has finished.
    presenter->dismissViewController(false, [&] { order.push_back("dismissed"); });
    presenter->presentViewController(second, false, [&] { order.push_back("presented"); });
    env.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string> { "dismissed", "presented" }));
    EXPECT_EQ(presenter->presentedViewController(), second);
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), presenter->view().get());

    // Presenting over one that stays is a mistake: debug builds stop on it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto third = ViewController::create();
    EXPECT_DEBUG_DEATH(presenter->presentViewController(third, false), "presentation was dropped");
    // After the dropped presentation the second controller is still the one presented.
    EXPECT_EQ(presenter->presentedViewController(), second);
}

TEST_F(ShareAndReview, AnActivityPresentsAfterTheSheetHasGone)
{
    auto presenter = ViewController::create();
    window->setRootViewController(presenter);
    auto picker = ViewController::create();
    picker->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    bool pickerShown = false;
    std::optional<bool> outcome;
    // The activity presents the picker from the controller it is handed and reports success only
    // once the picker is shown.
    auto sheet = ActivityViewController::create({ { "share.copy", "Copy", [&](ViewController& from, auto done) {
                                                       from.presentViewController(picker, false, [&pickerShown, done] {
                                                           pickerShown = true;
                                                           done(true, std::nullopt);
                                                       });
                                                   } } });
    sheet->setCompletionWithItemsHandler([&](bool completed, std::optional<Error>) { outcome = completed; });
    presenter->presentViewController(sheet, false);
    env.runUntilIdle();
    auto button = std::dynamic_pointer_cast<Control>(ViewLookup::find("share.copy"));
    ASSERT_TRUE(button);
    // Two taps in one turn choose once.
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    env.runUntilIdle();
    EXPECT_TRUE(pickerShown);
    EXPECT_EQ(presenter->presentedViewController(), picker);
    EXPECT_EQ(outcome, std::optional<bool>(true));
}
