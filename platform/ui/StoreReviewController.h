#pragma once
// StoreReviewController: the in-app review request.  A small card over the
// host view asks for a review: "Write a Review" runs the caller's handler
// (which opens the software centre's page), "Not Now" closes it.  Nothing
// leaves the machine.  As a phone throttles its prompt, at most three
// requests are shown in any 365 days (their dates kept in the preferences
// under "StoreReviewRequestDates"); a request while one shows is ignored.
//
// Threading: main thread only.

#include <functional>
#include <memory>

class Preferences;
class View;

class StoreReviewController {
public:
    static constexpr int MaximumRequestsPerYear = 3;
    static constexpr const char* RequestDatesKey = "StoreReviewRequestDates";

    // Shows the prompt over `host` (the main window's root view when null)
    // when allowed; answers whether it showed.
    static bool requestReview(std::function<void()> writeReview, std::shared_ptr<View> host = nullptr,
        std::shared_ptr<Preferences> preferences = nullptr);
    static bool isShowing();
    // The prompt on screen, if any (tests tap its buttons by identifier:
    // "review.write", "review.notNow").
    static std::shared_ptr<View> shownPrompt();
};
