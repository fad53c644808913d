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
    EXPECT_FALSE(StoreReviewController::requestReview(write, host, preferences)); // one is showing
    tap("review.write");
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(StoreReviewController::isShowing());

    EXPECT_TRUE(StoreReviewController::requestReview(write, host, preferences));
    tap("review.notNow");
    EXPECT_TRUE(StoreReviewController::requestReview(write, host, preferences));
    tap("review.notNow");
    EXPECT_FALSE(StoreReviewController::requestReview(write, host, preferences)); // three this year
    EXPECT_EQ(writes, 1);

    env.clock().advance(Clock::fromSeconds(366 * 24 * 3600.0));
    EXPECT_TRUE(StoreReviewController::requestReview(write, host, preferences));
    tap("review.notNow");
}

TEST_F(ShareAndReview, TheShareSheetReportsItsActivityOnceAndCancelReportsNothingDone)
{
    auto presenter = ViewController::create();
    window->setRootViewController(presenter);
    std::function<void(bool, std::optional<Error>)> pending;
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
    sheet.reset();
    pending(false, Error("test", 1, "Disk full."));
    pending(true, std::nullopt);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::make_pair(false, std::string("Disk full.")));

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
