#pragma once
// ActivityViewController: the share sheet — a card of activities over a
// dimmed screen, presented over the current context.  Each activity has a
// title and work that reports (completed, error) when done; "Cancel" closes
// the sheet with (false, no error).  The sheet closes before an activity's
// work starts; the completion handler hears the outcome once.
//
// Threading: main thread only.

#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Button;

class ActivityViewController final : public ViewController {
public:
    using Completion = std::function<void(bool completed, std::optional<Error> error)>;
    struct Activity {
        std::string identifier; // also the button's accessibility identifier
        std::string title;
        // Runs after the sheet has closed; calls `done` once.
        std::function<void(ViewController& presenter, Completion done)> perform;
    };

    static std::shared_ptr<ActivityViewController> create(std::vector<Activity> activities);

    void setCompletionWithItemsHandler(Completion handler) { m_completion = std::move(handler); }
    const std::vector<Activity>& activities() const { return m_activities; }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "ActivityViewController"; }

private:
    explicit ActivityViewController(std::vector<Activity> activities);
    void choose(std::size_t index);
    void finish(bool completed, std::optional<Error> error);

    std::vector<Activity> m_activities;
    Completion m_completion;
    std::shared_ptr<View> m_card;
    std::vector<std::shared_ptr<Button>> m_buttons;
    bool m_chosen = false;
};
