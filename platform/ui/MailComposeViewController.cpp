/*
 * Builds the feedback form and lays it out by hand, without constraints. Both bar buttons call
 * cancel or continueInMail through a weak pointer. Every path ends in finish, which marks the form
 * finished, disables both buttons and tells the delegate. While the hand-off runs, m_handingOff
 * blocks both buttons, and the hand-off's completion clears it and finishes with Saved or Failed.
 * The layout pass caps the body's height so the whole panel fits the screen, then centres the
 * panel.
 */
#include "platform/ui/MailComposeViewController.h"

#include "platform/foundation/Strings.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <algorithm>

namespace {
constexpr double PanelWidth = 620;
constexpr double BarHeight = 48;
constexpr double RowHeight = 40;
constexpr double Margin = 18;
const Color Orange = Color::rgb(0.968, 0.576, 0.118);

// Falls back to the system font of the same size when the named font cannot be loaded.
Font face(const char* name, double size)
{
    return Font::withName(name, size).value_or(Font::systemFont(size));
}

std::shared_ptr<Label> makeLabel(const char* fontName, double size, Color color)
{
    auto label = Label::create();
    label->setFont(face(fontName, size));
    label->setTextColor(color);
    return label;
}

// "To:" in grey followed by the value in white, as one line.
AttributedString fieldText(
    const std::string& name, const std::string& value, std::optional<Color> valueColor = std::nullopt)
{
    AttributedString text(
        name + "  ", { .font = face("HelveticaNeueLTStd-Roman", 15), .foregroundColor = Color::white(0.55) });
    text.append(value,
        { .font = face("HelveticaNeueLTStd-Roman", 15), .foregroundColor = valueColor.value_or(Color::white(0.95)) });
    return text;
}
} // namespace

std::shared_ptr<MailComposeViewController> MailComposeViewController::create(HandOff handOff)
{
    return std::shared_ptr<MailComposeViewController>(new MailComposeViewController(std::move(handOff)));
}

MailComposeViewController::MailComposeViewController(HandOff handOff)
    : m_handOff(std::move(handOff))
{
    // OverFullScreen keeps the presenting screen visible under the translucent backdrop that
    // loadView sets.
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

void MailComposeViewController::setMessageBody(std::string body, bool)
{
    // The HTML flag is ignored; the body is stored as given.
    m_body = std::move(body);
}

void MailComposeViewController::cancel()
{
    if (m_finished || m_handingOff)
        return;
    finish(Cancelled, std::nullopt);
}

void MailComposeViewController::continueInMail()
{
    // A second tap during a hand-off, a form with no recipient or a missing hand-off does nothing.
    if (m_finished || m_handingOff || m_recipients.empty() || !m_handOff)
        return;
    m_handingOff = true;
    if (m_continueButton)
        m_continueButton->setEnabled(false);
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    if (m_noteLabel)
        m_noteLabel->setText(Strings::localized("Opening your mail client…"));
    std::weak_ptr<ViewController> weak = shared_from_this();
    // Only the first recipient is handed on. The completion holds the form weakly, so if the form
    // is gone by then the result is dropped.
    m_handOff(Mail { m_recipients.front(), m_subject, m_body }, [weak](ErrorOr<void> result) {
        auto self = std::static_pointer_cast<MailComposeViewController>(weak.lock());
        if (!self)
            return;
        self->m_handingOff = false;
        // Success means only that the mail client accepted the mail, which is why Saved is
        // reported instead of Sent.
        if (result.isError())
            self->finish(Failed, result.error());
        else
            self->finish(Saved, std::nullopt);
    });
}

void MailComposeViewController::finish(int result, std::optional<Error> error)
{
    // This guard makes the delegate hear exactly one result, even if cancel and a hand-off
    // completion both arrive.
    if (m_finished)
        return;
    m_finished = true;
    if (m_continueButton)
        m_continueButton->setEnabled(false);
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    // Holds a strong reference so the controller lives through the delegate call even if the
    // delegate drops its own reference while dismissing.
    auto keep = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->mailComposeController(*this, result, std::move(error));
}

void MailComposeViewController::loadView()
{
    // The root size is only a starting frame; the presenter resizes it, and viewDidLayoutSubviews
    // works from the real bounds. Its translucent black dims the screen behind.
    auto root = View::create(Rect(0, 0, 400, 300));
    root->setBackgroundColor(Color::white(0, 0.55));
    m_panel = View::create();
    m_panel->setAccessibilityIdentifier("mailCompose");
    m_panel->setBackgroundColor(Color::white(0.13));
    m_panel->layer().setCornerRadius(12);
    // Clipping lets the 12-point corner radius cut off the bar and rows at the panel's corners.
    m_panel->setClipsToBounds(true);
    root->addSubview(m_panel);

    m_bar = View::create();
    m_bar->setBackgroundColor(m_barTintColor);
    m_panel->addSubview(m_bar);

    m_titleLabel = makeLabel("HelveticaNeueLTStd-MdCn", 18, Color::whiteColor());
    m_titleLabel->setText(Strings::localized("Feedback"));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_bar->addSubview(m_titleLabel);

    // Each button's action captures a weak pointer, so the action does not keep the controller
    // alive.
    std::weak_ptr<ViewController> weak = shared_from_this();
    auto makeButton = [&](const std::string& title, const char* fontName, const char* identifier,
                          void (MailComposeViewController::*action)()) {
        auto button = Button::create(ButtonType::Custom);
        button->setTitle(title, ControlStateNormal);
        button->setTitleColor(Orange, ControlStateNormal);
        button->setTitleColor(Color::white(0.6), ControlStateHighlighted);
        button->setTitleColor(Color::white(0.35), ControlStateDisabled);
        button->titleLabel().setFont(face(fontName, 17));
        button->setAccessibilityIdentifier(identifier);
        button->addTarget(ControlEventTouchUpInside, [weak, action](Control&, const Event*) {
            if (auto self = std::static_pointer_cast<MailComposeViewController>(weak.lock()))
                ((*self).*action)();
        });
        m_bar->addSubview(button);
        return button;
    };
    m_cancelButton = makeButton(Strings::localized("Cancel"), "HelveticaNeueLTStd-LtCn", "mailCompose.cancel",
        &MailComposeViewController::cancel);
    m_continueButton = makeButton(Strings::localized("Continue in Mail"), "HelveticaNeueLTStd-MdCn",
        "mailCompose.continue", &MailComposeViewController::continueInMail);

    bool hasRecipient = !m_recipients.empty();
    m_toLabel = Label::create();
    m_toLabel->setAccessibilityIdentifier("mailCompose.to");
    m_toLabel->setAttributedText(hasRecipient
            ? fieldText(Strings::localized("To:"), m_recipients.front())
            : fieldText(Strings::localized("To:"), Strings::localized("No feedback address is configured."),
                Color::rgb(1, 0.35, 0.3)));
    m_panel->addSubview(m_toLabel);
    m_subjectLabel = Label::create();
    m_subjectLabel->setAccessibilityIdentifier("mailCompose.subject");
    m_subjectLabel->setAttributedText(fieldText(Strings::localized("Subject:"), m_subject));
    m_panel->addSubview(m_subjectLabel);
    for (auto& separator : m_separators) {
        separator = View::create();
        separator->setBackgroundColor(Color::white(1, 0.1));
        m_panel->addSubview(separator);
    }

    m_bodyLabel = makeLabel("HelveticaNeueLTStd-Roman", 15, Color::white(0.85));
    m_bodyLabel->setAccessibilityIdentifier("mailCompose.body");
    m_bodyLabel->setNumberOfLines(0);
    m_bodyLabel->setText(m_body);
    m_panel->addSubview(m_bodyLabel);

    m_noteLabel = makeLabel("HelveticaNeueLTStd-Roman", 13, Color::white(0.55));
    m_noteLabel->setNumberOfLines(0);
    m_noteLabel->setText(hasRecipient
            ? Strings::localized("Your mail client opens with this mail; write your message there and send it.")
            : Strings::localized("Feedback mail cannot be handed to a mail client without an address."));
    m_panel->addSubview(m_noteLabel);
    // Without a recipient only Cancel is usable; continueInMail also checks this itself.
    m_continueButton->setEnabled(hasRecipient);
    setView(root);
}

void MailComposeViewController::viewDidLayoutSubviews()
{
    Rect bounds = view()->bounds();
    // Leaves at least 16 points of margin on each side: with 400-point-wide bounds the panel is
    // 368 wide and its rows 332.
    double width = std::min(PanelWidth, bounds.width() - 32);
    double inner = width - 2 * Margin;
    m_bar->setFrame(Rect(0, 0, width, BarHeight));
    double buttonWidth = 150;
    m_cancelButton->setFrame(Rect(6, 0, 90, BarHeight));
    m_continueButton->setFrame(Rect(width - buttonWidth - 6, 0, buttonWidth, BarHeight));
    // The title spans the space between two 150-point slots, e.g. x 150 and width 68 in a 368-wide
    // panel.
    m_titleLabel->setFrame(Rect(buttonWidth, 0, width - 2 * buttonWidth, BarHeight));
    double y = BarHeight;
    m_toLabel->setFrame(Rect(Margin, y, inner, RowHeight));
    y += RowHeight;
    m_separators[0]->setFrame(Rect(Margin, y, inner, 1));
    m_subjectLabel->setFrame(Rect(Margin, y + 1, inner, RowHeight));
    y += RowHeight + 1;
    m_separators[1]->setFrame(Rect(Margin, y, inner, 1));
    y += 12;
    // The 1e6 height means the label's height is not limited when it is measured.
    double bodyHeight = m_bodyLabel->sizeThatFits({ inner, 1e6 }).height;
    double noteHeight = m_noteLabel->sizeThatFits({ inner, 1e6 }).height;
    // The body's empty lines are where the user's text goes; keep the panel on screen.
    double available = bounds.height() - 32 - y - noteHeight - 2 * Margin;
    // With 300-point-high bounds, y at 141 and a 40-point note, available is 300 − 32 − 141 − 40 −
    // 36 = 51, so the body is cut to 51. A negative result gives a zero-height body.
    bodyHeight = std::max(0.0, std::min(bodyHeight, available));
    m_bodyLabel->setFrame(Rect(Margin, y, inner, bodyHeight));
    y += bodyHeight + Margin;
    m_noteLabel->setFrame(Rect(Margin, y, inner, noteHeight));
    y += noteHeight + Margin;
    // Continuing that example, y ends at 141 + 51 + 18 + 40 + 18 = 268, so the panel is centred
    // with 16 points above and below.
    m_panel->setFrame(Rect((bounds.width() - width) / 2, (bounds.height() - y) / 2, width, y));
}
