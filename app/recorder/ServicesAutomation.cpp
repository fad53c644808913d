/*
 * Answers three automation commands by inspecting and driving the visible UI: it presents the
 * feedback form over the topmost presented screen, finds and taps a button by its title, and
 * reports the topmost alert's text. Searches run over Window::visibleWindows() from the end of the
 * list backwards and stop at the first window with a match. Each handled command replies through
 * the callback once, but the tap-button reply is deferred on the main queue until the injected tap
 * has had time to finish.
 */
#include "app/recorder/ServicesAutomation.h"

#include "app/services/AnalyticsLogger.h"
#include "app/services/FeedbackManager.h"
#include "app/toolkit/AlertConfirmView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"

namespace {

// A view counts as shown only if it and every ancestor up to the root are unhidden and have alpha
// above 0.01, so a button inside a faded-out container is not shown.
bool isShown(const View& view)
{
    for (const View* v = &view; v; v = v->superview())
        if (v->isHidden() || v->alpha() <= 0.01)
            return false;
    return true;
}

// The last match in drawing order is the one on top.
void findButtons(const std::shared_ptr<View>& view, const std::string& title, std::shared_ptr<Button>& found)
{
    // A hidden or non-interactive view prunes its whole subtree, not just itself.
    if (view->isHidden() || !view->isUserInteractionEnabled())
        return;
    // Every match overwrites found, so after the depth-first walk the last matching button in
    // pre-order is the one that remains.
    if (auto button = std::dynamic_pointer_cast<Button>(view))
        if (button->isEnabled() && button->currentTitle() == title && isShown(*button))
            found = button;
    for (auto& subview : view->subviews())
        findButtons(subview, title, found);
}

std::shared_ptr<ViewController> topmostController(std::shared_ptr<ViewController> controller)
{
    // Follows the presentation chain to its end; a null root yields null.
    while (controller && controller->presentedViewController())
        controller = controller->presentedViewController();
    return controller;
}

std::string escapeLines(const std::string& text)
{
    std::string out;
    // A newline becomes the two characters backslash and n, and a carriage return is dropped,
    // which keeps the reply on one line; "a\r\nb" becomes a\nb.
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

void presentFeedback(const std::string& subject, const std::shared_ptr<ViewController>& root,
    const std::function<void(const std::string&)>& reply)
{
    auto presenter = topmostController(root);
    if (!presenter) {
        reply("error no screen");
        return;
    }
    // The completion is the callers' own: report the result, then take the form away.
    std::shared_ptr<std::weak_ptr<MailComposeViewController>> form
        = std::make_shared<std::weak_ptr<MailComposeViewController>>();
    // The completion cannot capture the composer, which does not exist yet, so it captures a
    // shared holder that is filled in after creation; the holder is weak, so the completion does
    // not keep the form alive.
    auto composer = FeedbackManager::sharedManager()->feedbackFormWithSubject(subject, [subject, form](int result) {
        AnalyticsLogger::logEventWithName("feedback sent",
            { { "feedback subject", Value(subject) }, { "mail result", Value(std::to_string(result)) } });
        if (auto composer = form->lock(); composer && composer->presentingViewController())
            composer->dismissViewController(true);
    });
    // When no form can be made, the caller still gets an "ok" reply and nothing is presented.
    if (!composer) {
        reply("ok no form");
        return;
    }
    *form = composer;
    presenter->presentViewController(composer, true);
    // The reply comes as soon as the form is presented, not when mail is sent; the send result
    // goes only to analytics.
    reply("ok form");
}

// The last shown confirmation view in drawing order.
void findConfirmView(const std::shared_ptr<View>& view, std::shared_ptr<AlertConfirmView>& found)
{
    // Unlike the button search, this checks only visibility, not user interaction.
    if (view->isHidden())
        return;
    if (auto alert = std::dynamic_pointer_cast<AlertConfirmView>(view); alert && isShown(*alert))
        found = alert;
    for (auto& subview : view->subviews())
        findConfirmView(subview, found);
}

} // namespace

std::optional<std::string> ServicesAutomation::topmostAlert()
{
    auto windows = Window::visibleWindows();
    // In each window, a presented alert controller is preferred over a confirmation view in the
    // view tree; the search moves to the next window only when neither is found.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        for (auto controller = (*it)->rootViewController(); controller;
             controller = controller->presentedViewController()) {
            // An alert that itself presents another screen is not the top one, so the walk
            // continues up the chain.
            if (auto alert = std::dynamic_pointer_cast<AlertController>(controller);
                alert && alert->presentedViewController() == nullptr)
                return escapeLines(alert->alertTitle().value_or("")) + " | "
                    + escapeLines(alert->message().value_or(""));
        }
        std::shared_ptr<AlertConfirmView> confirm;
        findConfirmView(*it, confirm);
        // A missing title or message label reads as empty text, giving for example " | message".
        if (confirm)
            return escapeLines(confirm->titleLabel() ? confirm->titleLabel()->text() : "") + " | "
                + escapeLines(confirm->messageLabel() ? confirm->messageLabel()->text() : "");
    }
    return std::nullopt;
}

bool ServicesAutomation::handles(const std::string& command)
{
    return command == "feedback" || command == "tap-button" || command == "alert";
}

// A command outside handles() matches no branch and gets no reply; only feedback uses window.
void ServicesAutomation::perform(const std::string& command, const std::string& argument,
    const std::shared_ptr<Window>& window, std::function<void(const std::string&)> reply)
{
    if (command == "feedback") {
        presentFeedback(argument, window->rootViewController(), reply);
    } else if (command == "tap-button") {
        auto windows = Window::visibleWindows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            (*it)->layoutIfNeeded();
            std::shared_ptr<Button> button;
            findButtons(*it, argument, button);
            if (!button)
                continue;
            // The tap lands on the centre of the button, converted to window coordinates.
            Point point = button->convertPointToWindow(button->bounds().center());
            TouchInjector injector(*it);
            double duration = injector.tap(point);
            // The reply waits for the tap's own duration plus 50 ms; a tap lasting 0.1 s replies
            // after 0.15 s.
            DispatchQueue::main()->after(Clock::fromSeconds(duration + 0.05), [reply] { reply("ok"); });
            return;
        }
        reply("error no button " + argument);
    } else if (command == "alert") {
        auto alert = topmostAlert();
        reply(alert ? "ok " + *alert : "ok none");
    }
}
