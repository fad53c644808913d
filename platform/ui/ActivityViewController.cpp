/*
 * Builds the share sheet as one button per activity plus Cancel, on a card near the foot of a
 * dimmed full-screen view, and runs the chosen activity's work once the sheet is dismissed. Each
 * button passes its index to choose. Cancel's index equals the activity count, so it falls outside
 * the list and ends with no work. finish hands the outcome to the completion handler at most once.
 */
#include "platform/ui/ActivityViewController.h"

#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace {
constexpr double rowHeight = 48;
constexpr double cardWidth = 340;
}

std::shared_ptr<ActivityViewController> ActivityViewController::create(std::vector<Activity> activities)
{
    auto controller = std::shared_ptr<ActivityViewController>(new ActivityViewController(std::move(activities)));
    controller->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    return controller;
}

ActivityViewController::ActivityViewController(std::vector<Activity> activities)
    : m_activities(std::move(activities))
{
}

void ActivityViewController::loadView()
{
    auto root = View::create(Rect(0, 0, 1280, 720));
    root->setBackgroundColor(Color::white(0, 0.5));
    m_card = View::create();
    m_card->setBackgroundColor(Color::white(0.12));
    root->addSubview(m_card);
    auto weak = weakFrom(this);
    auto add = [&](const std::string& title, const std::string& identifier, std::size_t index) {
        auto button = Button::create(ButtonType::Custom);
        button->setTitle(title, ControlStateNormal);
        button->setTitleColor(Color::white(1), ControlStateNormal);
        button->setBackgroundColor(Color::white(0.2));
        button->setAccessibilityIdentifier(identifier);
        button->addTarget(ControlEventTouchUpInside,
            bindWeak(weak, [index](ActivityViewController& self, Control&, const Event*) { self.choose(index); }));
        m_card->addSubview(button);
        m_buttons.push_back(button);
    };
    for (std::size_t i = 0; i < m_activities.size(); ++i)
        add(m_activities[i].title, m_activities[i].identifier, i);
    add(Strings::localized("Cancel"), "share.cancel", m_activities.size());
    setView(root);
}

void ActivityViewController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    Rect b = view()->bounds();
    // Each row is 48 tall plus 8 of spacing, with 16 above and 8 below: three buttons give 16 + 3
    // × 56 + 8 = 192. On a 1280×720 view the 340-wide card sits at x 470, y 504.
    double height = 16 + double(m_buttons.size()) * (rowHeight + 8) + 8;
    double width = std::min(cardWidth, b.size.width - 32);
    m_card->setFrame(Rect((b.size.width - width) / 2, b.size.height - height - 24, width, height));
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setFrame(Rect(16, 16 + double(i) * (rowHeight + 8), width - 32, rowHeight));
}

void ActivityViewController::choose(std::size_t index)
{
    // Once a choice is made, later taps, Cancel included, are ignored.
    if (m_chosen)
        return; // one activity per sheet
    m_chosen = true;
    // The strong self in the dismissal block keeps the controller alive through the dismissal and
    // the activity's work. The presenter is held weakly, so if it has gone the sheet ends with
    // (false, no error).
    auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    auto* presenting = presentingViewController();
    std::weak_ptr<ViewController> presenter;
    if (presenting)
        presenter = presenting->shared_from_this();
    // The work starts once the sheet is gone, so that what it presents has the presenter to itself.
    dismissViewController(false, [self, index, presenter] {
        auto from = presenter.lock();
        if (index >= self->m_activities.size() || !from) {
            self->finish(false, std::nullopt);
            return;
        }
        // The work holds the sheet until it reports, as the sheet is off screen by then.
        self->m_activities[index].perform(
            *from, [self](bool completed, std::optional<Error> error) { self->finish(completed, std::move(error)); });
    });
}

void ActivityViewController::finish(bool completed, std::optional<Error> error)
{
    if (auto completion = std::move(m_completion)) {
        // A moved-from std::function is left in an unspecified state. Clearing it explicitly makes
        // any second finish do nothing.
        m_completion = nullptr;
        completion(completed, std::move(error));
    }
}
