#pragma once
// CallToReviewPrompt: the clip library's review prompt as a small state
// machine — 0 not running, 1 asking whether the user enjoys the app, 2 asking
// for a store review after a yes, 3 asking for feedback after a no — with
// the button titles of each state, its analytics events and what it records
// in the usage statistics.  The library shows it while the placeholder entry
// is shown and acts on what the taps ask for (the store link, the feedback
// form, removing the placeholder).
//
// Only a prompt that is not running begins: showing the placeholder again
// while it runs (a grid tap on it, the edit button, a swipe that rests on it
// again) keeps the state and the answer given so far.
//
// Threading: main thread only.

#include <functional>
#include <memory>
#include <string>

class UserStats;

class CallToReviewPrompt {
public:
    enum class Action { None, RedirectToAppStore, ShowFeedbackForm, End };
    struct Titles {
        std::string left;
        std::string right;
    };

    // `stats` answers the usage statistics to record in (the shared ones in the app).
    explicit CallToReviewPrompt(std::function<std::shared_ptr<UserStats>()> stats);

    unsigned ctrState() const { return m_state; }
    bool isRunning() const { return m_state != 0; }
    // Stores the state and sends its event; answers the titles to show
    // (nothing new above 3).
    void setCtrState(unsigned state);
    Titles titles() const { return m_titles; }

    // Answers whether the prompt began (it did not when it was running).
    bool beginCallToReview();
    // The left and right buttons; the answer is what the library must do.
    Action ctrLeftButtonTapped();
    Action ctrRightButtonTapped();
    // Records the outcome (when running) and stops; answers whether it ran.
    bool endCallToReview(bool completed);
    // The placeholder was deleted.
    void placeholderDeleted();

private:
    std::function<std::shared_ptr<UserStats>()> m_stats;
    unsigned m_state = 0;
    Titles m_titles { "Love it", "Not really" };
};
