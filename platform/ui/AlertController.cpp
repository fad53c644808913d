/*
 * Builds and lays out a modal alert on a dimmed backdrop. create stores the optional title and
 * message and asks for over-full-screen, cross-dissolve presentation. Actions must be added before
 * the view loads, because loadView makes one button per action present at that moment. Each
 * button's tap reaches performAction through a weak pointer, and performAction dismisses the alert
 * before running the handler. viewDidLayoutSubviews sizes the labels to their text and centres the
 * panel in the view's bounds.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <algorithm>

namespace {
constexpr double PanelWidth = 300;
constexpr double ButtonHeight = 44;
const Color Orange = Color::rgb(0.968, 0.576, 0.118);

Font face(const char* name, double size) { return Font::withName(name, size).value_or(Font::systemFont(size)); }
} // namespace

std::shared_ptr<AlertController> AlertController::create(std::optional<std::string> title, std::optional<std::string> message)
{
    // Plain new is used because the constructor is protected, which make_shared cannot reach; the
    // result must be a shared_ptr because later calls rely on shared_from_this.
    auto alert = std::shared_ptr<AlertController>(new AlertController());
    alert->m_title = std::move(title);
    alert->m_message = std::move(message);
    alert->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    alert->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    return alert;
}

void AlertController::addAction(Action action) { m_actions.push_back(std::move(action)); }

void AlertController::performAction(std::size_t index)
{
    if (index >= m_actions.size())
        return;
    // The handler is copied out of the action before anything is dismissed.
    auto handler = m_actions[index].handler;
    // Keeps this alert alive for the rest of the call, whatever dismissal does with other
    // references to it.
    auto keep = shared_from_this();
    // Captures only the copied handler, not this, so running it does not depend on the alert still
    // existing.
    auto finish = [handler] {
        if (handler)
            handler();
    };
    // Without a presenter the handler runs at once; with one, it runs as dismissViewController's
    // completion.
    if (presentingViewController())
        dismissViewController(false, finish);
    else
        finish();
}

void AlertController::loadView()
{
    // The frame is only a starting size; viewDidLayoutSubviews places everything from the view's
    // actual bounds.
    auto root = View::create(Rect(0, 0, 400, 300));
    root->setBackgroundColor(Color::white(0, 0.45));
    m_panel = View::create();
    m_panel->setBackgroundColor(Color::white(0.12, 0.96));
    m_panel->layer().setCornerRadius(12);
    m_panel->setClipsToBounds(true);
    root->addSubview(m_panel);

    m_titleLabel = Label::create();
    // A missing title becomes empty text, and layout gives that label height 0.
    m_titleLabel->setText(m_title.value_or(""));
    m_titleLabel->setFont(face("HelveticaNeueLTStd-MdCn", 19));
    m_titleLabel->setTextColor(Color::whiteColor());
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(0);
    m_panel->addSubview(m_titleLabel);

    m_messageLabel = Label::create();
    m_messageLabel->setText(m_message.value_or(""));
    m_messageLabel->setFont(face("HelveticaNeueLTStd-Roman", 14));
    m_messageLabel->setTextColor(Color::white(0.85));
    m_messageLabel->setTextAlignment(TextAlignment::Center);
    m_messageLabel->setNumberOfLines(0);
    m_panel->addSubview(m_messageLabel);

    // Only the actions present now get buttons; actions added after the view loads have no button.
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        auto button = Button::create(ButtonType::Custom);
        button->setTitle(m_actions[i].title, ControlStateNormal);
        bool cancel = m_actions[i].style == ActionStyle::Cancel;
        bool destructive = m_actions[i].style == ActionStyle::Destructive;
        button->setTitleColor(destructive ? Color::redColor() : Orange, ControlStateNormal);
        button->setTitleColor(Color::white(0.6), ControlStateHighlighted);
        button->titleLabel().setFont(face(cancel ? "HelveticaNeueLTStd-MdCn" : "HelveticaNeueLTStd-LtCn", 18));
        button->setBackgroundColor(Color::white(1, 0.04));
        // A weak capture avoids a cycle, since the alert holds the buttons through m_buttons and
        // m_panel; a tap after the alert is gone does nothing.
        std::weak_ptr<ViewController> weak = shared_from_this();
        button->addTarget(ControlEventTouchUpInside, [weak, i](Control&, const Event*) {
            if (auto self = std::static_pointer_cast<AlertController>(weak.lock()))
                self->performAction(i);
        });
        m_panel->addSubview(button);
        m_buttons.push_back(button);
    }
    setView(root);
}

void AlertController::viewDidLayoutSubviews()
{
    Rect bounds = view()->bounds();
    // The panel is 300 wide with at least 16 of margin on each side: bounds 320 wide give width
    // 288 and inner 256, while bounds 400 wide give 300 and 268.
    double width = std::min(PanelWidth, bounds.width() - 32);
    double inner = width - 32;
    // A practically unlimited height lets sizeThatFits return the wrapped text height at the inner
    // width.
    double titleHeight = m_title ? m_titleLabel->sizeThatFits({ inner, 1e6 }).height : 0;
    double messageHeight = m_message ? m_messageLabel->sizeThatFits({ inner, 1e6 }).height : 0;
    double y = 20;
    m_titleLabel->setFrame(Rect(16, y, inner, titleHeight));
    // The 8-point gap appears only when both title and message exist.
    y += titleHeight + (m_title && m_message ? 8 : 0);
    m_messageLabel->setFrame(Rect(16, y, inner, messageHeight));
    y += messageHeight + 20;
    // Two actions sit side by side, more stack up.
    bool sideBySide = m_buttons.size() == 2;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (sideBySide)
            m_buttons[i]->setFrame(Rect(i * (width / 2) + (i ? 0.5 : 0), y, width / 2 - 0.5, ButtonHeight));
        else
            m_buttons[i]->setFrame(Rect(0, y + i * (ButtonHeight + 1), width, ButtonHeight));
    }
    // Stacked buttons are 45 apart with no gap after the last, so 3 buttons need 3 × 45 − 1 = 134.
    double buttonsHeight = m_buttons.empty() ? 0 : (sideBySide ? ButtonHeight : m_buttons.size() * (ButtonHeight + 1) - 1);
    double height = y + buttonsHeight;
    m_panel->setFrame(Rect((bounds.width() - width) / 2, (bounds.height() - height) / 2, width, height));
}
