#pragma once
// AlertController: a one-message alert: a title, a message and a row of
// buttons (actions) on a dark panel over a dimmed screen.  Present it over
// full screen; tapping an action dismisses the alert and then runs the
// action's handler.
//
// Threading: main thread only.

#include "platform/ui/ViewController.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Button;
class Label;

class AlertController : public ViewController {
public:
    enum class ActionStyle { Default, Cancel, Destructive };
    struct Action {
        std::string title;
        ActionStyle style = ActionStyle::Default;
        std::function<void()> handler;
    };

    static std::shared_ptr<AlertController> create(std::optional<std::string> title, std::optional<std::string> message);

    const std::optional<std::string>& alertTitle() const { return m_title; }
    const std::optional<std::string>& message() const { return m_message; }
    void addAction(Action action);
    const std::vector<Action>& actions() const { return m_actions; }
    // What a tap on the action's button does: dismiss, then run the handler.
    void performAction(std::size_t index);

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "AlertController"; }

protected:
    AlertController() = default;

private:
    std::optional<std::string> m_title;
    std::optional<std::string> m_message;
    std::vector<Action> m_actions;
    std::shared_ptr<View> m_panel;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Label> m_messageLabel;
    std::vector<std::shared_ptr<Button>> m_buttons;
};
