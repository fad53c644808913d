/*
 * Builds the alert card in code for each of the three layouts, registers each builder under its
 * nib name, and fills a built alert with its texts through the static factories. awakeFromNib
 * styles the parts and subscribes to keyboard-will-show notifications. showInView pins the alert
 * over a host view and fades it in, then focuses the text field if there is one; hide fades it out
 * and removes it. Layout runs in two steps: layoutSubviews sets the card's height constraint from
 * contentHeight, and layoutCard then places each part by frame inside the card.
 */
#include "app/toolkit/AlertConfirmView.h"

#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKLayout.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ViewBuilders.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <limits>

namespace {

constexpr double Padding = 20;
constexpr double TitleToMessage = 8;
constexpr double MessageToField = 14;
constexpr double FieldHeight = 36;
constexpr double ButtonRowHeight = 50;
// The card keeps this much of the host free on each side when the host is narrow.
constexpr double SideMargin = 20;

// Falls back to the system font at the same size when the named face cannot be made, so text still
// gets a font of the intended size.
Font face(std::optional<Font> font, double size)
{
    return font.value_or(Font::systemFont(size));
}

// Every alert button is made here: a custom button whose title shows the given colour, dropping to
// 0.4 alpha while highlighted.
std::shared_ptr<Button> makeButton(const Color& color)
{
    auto button = Button::create(ButtonType::Custom);
    button->titleLabel().setFont(face(AppearanceHelper::romanFontOfSize(17), 17));
    button->setTitleColor(color, ControlStateNormal);
    button->setTitleColor(color.withAlpha(0.4), ControlStateHighlighted);
    return button;
}

} // namespace

AlertConfirmView::AlertConfirmView(Variant variant)
    : m_variant(variant)
{
    // Modal over whatever it is shown in: that screen's gestures never see its touches.
    setCoversGesturesBeneath(true);
}

// Downcasts View's shared_from_this; this works only once the alert is owned by a shared_ptr,
// which build arranges before it calls awakeFromNib.
std::shared_ptr<AlertConfirmView> AlertConfirmView::self()
{
    return std::static_pointer_cast<AlertConfirmView>(shared_from_this());
}

// The three layouts, as their nib files would hold them.
std::shared_ptr<AlertConfirmView> AlertConfirmView::build(Variant variant)
{
    // Constructed with new because the constructor is protected, which std::make_shared could not
    // reach.
    auto alert = std::shared_ptr<AlertConfirmView>(new AlertConfirmView(variant));
    alert->m_backgroundOverlayView = View::create();
    alert->addSubview(alert->m_backgroundOverlayView);
    // The overlay fills the whole alert, so the dimming covers the host wherever the alert is
    // pinned.
    alert->m_backgroundOverlayView->pinToEdges(*alert);

    auto card = View::create();
    alert->m_alertContentView = card;
    alert->addSubview(card);
    card->setTranslatesAutoresizingMaskIntoConstraints(false);
    // alert.centerY = card.centerY + constant: a positive constant raises the card.
    alert->m_alertYConstraint = LayoutConstraint::create(
        alert, LayoutAttribute::CenterY, LayoutRelation::Equal, card, LayoutAttribute::CenterY, 1, 0);
    // Starts at the default maximum; setMaxWidth rewrites only this constant later.
    alert->m_maxWidthConstraint = card->widthAnchor().constraintLessThanOrEqualToConstant(DefaultMaxWidth);
    // Zero until the first layoutSubviews computes the content height.
    alert->m_heightConstraint = card->heightAnchor().constraintEqualToConstant(0);
    // The card's width is tied both to the host width less SideMargin on each side and to at most
    // the max width; layoutSubviews measures text at the smaller of the two.
    LayoutConstraint::activate({ alert->m_alertYConstraint, alert->m_maxWidthConstraint, alert->m_heightConstraint,
        card->centerXAnchor().constraintEqualTo(alert->centerXAnchor()),
        card->widthAnchor().constraintEqualTo(alert->widthAnchor(), 1, -2 * SideMargin) });

    alert->m_titleLabel = Label::create();
    alert->m_messageOnlyView = View::create();
    alert->m_messageLabel = Label::create();
    // The message label sits inside its own container: layoutCard frames the container within the
    // card and the label at the container's origin.
    alert->m_messageOnlyView->addSubview(alert->m_messageLabel);
    alert->m_buttonSeparator = View::create();
    for (auto& view :
        { std::static_pointer_cast<View>(alert->m_titleLabel), alert->m_messageOnlyView, alert->m_buttonSeparator })
        card->addSubview(view);

    // Button targets hold the alert weakly, so buttons owned by the alert do not keep it alive; a
    // tap that arrives after the alert is gone does nothing.
    std::weak_ptr<AlertConfirmView> weak = alert;
    auto wire = [weak](Button& button, void (AlertConfirmView::*action)()) {
        button.addTarget(ControlEventTouchUpInside, [weak, action](Control&, const Event*) {
            if (auto alert = weak.lock())
                ((*alert).*action)();
        });
    };
    // The one-button layout has only m_confirmButton; the other two get no and yes buttons with a
    // divider, and only the text-input layout adds a text field, so code that reads these members
    // checks for null.
    if (variant == Variant::OneButton) {
        alert->m_confirmButton = makeButton(AppearanceHelper::redTextColor());
        alert->m_confirmButton->setAccessibilityIdentifier("alert.yes");
        card->addSubview(alert->m_confirmButton);
        wire(*alert->m_confirmButton, &AlertConfirmView::confirmButtonTapped);
    } else {
        if (variant == Variant::TextInput) {
            alert->m_textField = TextField::create();
            alert->m_textField->setAccessibilityIdentifier("alert.text");
            card->addSubview(alert->m_textField);
        }
        alert->m_confirmNoButton = makeButton(AppearanceHelper::redTextColor());
        alert->m_confirmNoButton->setAccessibilityIdentifier("alert.no");
        alert->m_confirmYesButton = makeButton(AppearanceHelper::orangeTextColor());
        alert->m_confirmYesButton->setAccessibilityIdentifier("alert.yes");
        alert->m_buttonDivider = View::create();
        for (auto& view : { std::static_pointer_cast<View>(alert->m_confirmNoButton),
                 std::static_pointer_cast<View>(alert->m_confirmYesButton), alert->m_buttonDivider })
            card->addSubview(view);
        wire(*alert->m_confirmNoButton, &AlertConfirmView::confirmNoButtonTapped);
        // In the text-input layout the yes button delivers the trimmed text and leaves the alert
        // shown; in the two-button layout it runs the plain yes block and then hides.
        wire(*alert->m_confirmYesButton,
            variant == Variant::TextInput ? &AlertConfirmView::confirmYesTexpInputButtonTapped
                                          : &AlertConfirmView::confirmYesButtonTapped);
    }
    // Called last, once every part exists, because awakeFromNib styles all of them and needs the
    // shared pointer for self().
    alert->awakeFromNib();
    return alert;
}

// The factories below look layouts up by these names, so this has to run before the first alert is
// made.
void AlertConfirmView::registerNibs()
{
    ViewBuilders::registerBuilder(OneButtonNibName, [] { return build(Variant::OneButton); });
    ViewBuilders::registerBuilder(TwoButtonNibName, [] { return build(Variant::TwoButton); });
    ViewBuilders::registerBuilder(TextInputNibName, [] { return build(Variant::TextInput); });
}

std::shared_ptr<AlertConfirmView> AlertConfirmView::alertConfirmViewFromNibNamed(const std::string& nibName)
{
    // Null when the built view is not an AlertConfirmView.
    return std::dynamic_pointer_cast<AlertConfirmView>(ViewBuilders::build(nibName));
}

std::shared_ptr<AlertConfirmView> AlertConfirmView::alertConfirmViewWithTitle(
    const std::string& title, const std::string& message, const std::string& confirmButtonTitle)
{
    auto alert = alertConfirmViewFromNibNamed(OneButtonNibName);
    if (!alert)
        return nullptr;
    alert->m_titleLabel->setText(title);
    alert->m_messageLabel->setText(message);
    // Checked because only the one-button layout creates this button.
    if (alert->m_confirmButton)
        alert->m_confirmButton->setTitle(confirmButtonTitle, ControlStateNormal);
    // Re-applies the default width and lays out at once, so the card is sized before the caller
    // shows it.
    alert->setMaxWidth(DefaultMaxWidth);
    return alert;
}

namespace {
// Shared by the two-button and text-input factories, whose layouts have the same no and yes
// buttons; the text field starts empty.
std::shared_ptr<AlertConfirmView> twoButtonAlert(std::shared_ptr<AlertConfirmView> alert, const std::string& title,
    const std::string& message, const std::string& noButtonTitle, const std::string& yesButtonTitle)
{
    if (!alert)
        return nullptr;
    alert->titleLabel()->setText(title);
    alert->messageLabel()->setText(message);
    if (auto* no = alert->confirmNoButton())
        no->setTitle(noButtonTitle, ControlStateNormal);
    if (auto* yes = alert->confirmYesButton())
        yes->setTitle(yesButtonTitle, ControlStateNormal);
    alert->setMaxWidth(AlertConfirmView::DefaultMaxWidth);
    return alert;
}
} // namespace

std::shared_ptr<AlertConfirmView> AlertConfirmView::alertConfirmViewWithTitle(const std::string& title,
    const std::string& message, const std::string& noButtonTitle, const std::string& yesButtonTitle)
{
    return twoButtonAlert(
        alertConfirmViewFromNibNamed(TwoButtonNibName), title, message, noButtonTitle, yesButtonTitle);
}

std::shared_ptr<AlertConfirmView> AlertConfirmView::alertConfirmTextInputViewWithTitle(const std::string& title,
    const std::string& message, const std::string& noButtonTitle, const std::string& yesButtonTitle)
{
    return twoButtonAlert(
        alertConfirmViewFromNibNamed(TextInputNibName), title, message, noButtonTitle, yesButtonTitle);
}

void AlertConfirmView::awakeFromNib()
{
    setBackgroundColor(Color::clearColor());
    m_backgroundOverlayView->setBackgroundColor(AppearanceHelper::blackColor().withAlpha(0.5));
    m_alertContentView->layer().setCornerRadius(2);
    m_alertContentView->setClipsToBounds(true);
    m_alertContentView->setBackgroundColor(AppearanceHelper::offWhiteColor());
    m_titleLabel->setFont(face(AppearanceHelper::medFontOfSize(19), 19));
    m_titleLabel->setTextColor(AppearanceHelper::darkTextColor());
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(0);
    m_messageLabel->setFont(face(AppearanceHelper::romanFontOfSize(15), 15));
    m_messageLabel->setTextColor(AppearanceHelper::darkTextColor());
    m_messageLabel->setTextAlignment(TextAlignment::Center);
    m_messageLabel->setNumberOfLines(0);
    m_buttonSeparator->setBackgroundColor(AppearanceHelper::veryLightGrayColor());
    if (m_buttonDivider)
        m_buttonDivider->setBackgroundColor(AppearanceHelper::veryLightGrayColor());
    if (m_textField) {
        m_textField->setFont(face(AppearanceHelper::romanFontOfSize(16), 16));
        m_textField->setTextColor(AppearanceHelper::darkTextColor());
        m_textField->setBorderStyle(TextBorderStyle::Line);
        m_textField->setBackgroundColor(AppearanceHelper::whiteColor());
        m_textField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self()));
    }
    std::weak_ptr<AlertConfirmView> weak = self();
    m_keyboardObserver = NotificationCenter::defaultCenter().addObserver(
        KeyboardWillShowNotification, {}, [weak](const Notification& notification) {
            if (auto alert = weak.lock())
                alert->keyboardWillShow(notification.userInfo);
        });
}

void AlertConfirmView::setMaxWidth(double width)
{
    // Stored for layoutSubviews, which measures the content height at this width, while the
    // constraint caps the card's width; both must change together.
    m_maxWidth = width;
    m_maxWidthConstraint->setConstant(width);
    layoutIfNeeded();
}

void AlertConfirmView::setBackgroundOverlayHidden(bool hidden)
{
    m_backgroundOverlayHidden = hidden;
    m_backgroundOverlayView->setHidden(hidden);
}

// Does nothing when there is no main window or it has no root view controller.
void AlertConfirmView::show()
{
    auto window = Application::shared().mainWindow();
    if (window && window->rootViewController())
        showInView(window->rootViewController()->view());
}

void AlertConfirmView::showInView(const std::shared_ptr<View>& view)
{
    if (!view)
        return;
    // The alert starts transparent and is laid out in the host before the fade, so the card
    // appears already sized and placed.
    setAlpha(0);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(shared_from_this());
    VLKLayout::alignToView(shared_from_this(), view);
    view->layoutIfNeeded();
    // The keyboard is requested only after the fade ends; the completion holds the alert weakly,
    // so an alert released meanwhile is not focused.
    std::weak_ptr<AlertConfirmView> weak = self();
    animate(
        FadeDuration, [this] { setAlpha(1); },
        [weak](bool) {
            if (auto alert = weak.lock())
                alert->showKeyboard();
        });
}

void AlertConfirmView::hide()
{
    // The alpha is 0 from now on, so the card takes no second tap during the fade.
    auto keep = self();
    animate(
        FadeDuration, [this] { setAlpha(0); }, [keep](bool) { keep->removeFromSuperview(); });
}

// Example: card bottom resting at 500 and keyboard top at 480 in the alert's coordinates: 500 + 10
// > 480, so the constant becomes 500 − 480 + 10 = 30 and the card rises 30 points, ending 10 above
// the keyboard. A card already clear keeps its current constant, and a report without an end frame
// is ignored.
void AlertConfirmView::keyboardWillShow(const Value& userInfo)
{
    auto end = KeyboardNotifications::endFrame(userInfo);
    if (!end)
        return;
    // The keyboard's end frame is converted from window coordinates when the alert is in a window
    // and used as given otherwise.
    double keyboardTop = window() ? convertPointFromWindow(end->origin).y : end->origin.y;
    float k = float(keyboardTop);
    // Measured from where the card rests, so a second keyboard report (a
    // taller keyboard) raises it by the right amount instead of the difference.
    Rect card = m_alertContentView->frame();
    double restingBottom = card.y() + card.height() + m_alertYConstraint->constant();
    if (restingBottom + KeyboardClearance > k)
        m_alertYConstraint->setConstant(restingBottom - k + KeyboardClearance);
    // Animates the constraint change over the same duration as the fades.
    animate(FadeDuration, [this] { layoutIfNeeded(); });
}

void AlertConfirmView::showKeyboard()
{
    if (m_textField)
        m_textField->becomeFirstResponder();
}

void AlertConfirmView::hideKeyboard()
{
    endEditing(true);
}

void AlertConfirmView::confirmButtonTapped()
{
    // The block decides when the alert goes.
    if (confirmBlock)
        confirmBlock();
    else
        hide();
}

// Unlike the one-button and no actions, this always hides the alert after the yes block runs.
void AlertConfirmView::confirmYesButtonTapped()
{
    if (confirmYesBlock)
        confirmYesBlock();
    hide();
}

// Without a no block the alert simply hides; with one, the block decides whether it goes.
void AlertConfirmView::confirmNoButtonTapped()
{
    if (confirmNoBlock)
        confirmNoBlock();
    else
        hide();
}

// Example: "  name\t" becomes "name"; a string of only spaces and tabs becomes empty. Newlines and
// other whitespace are kept.
std::string AlertConfirmView::trimmedInput(const std::string& text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void AlertConfirmView::confirmYesTexpInputButtonTapped()
{
    // The alert stays: the block may refuse the name and keep asking.
    if (confirmTextInputYesBlock)
        confirmTextInputYesBlock(trimmedInput(m_textField ? m_textField->text() : std::string()));
}

// Sums the same vertical steps layoutCard places, so the height constraint fits the content.
// Example: width 280, title 23 high, message 36, no field: 20 + 23 + 8 + 36 + 20 + 50 = 157. An
// empty message adds no gap, and a text field adds 14 + 36.
double AlertConfirmView::contentHeight(double width) const
{
    double inner = std::max(0.0, width - 2 * Padding);
    constexpr double Unbounded = std::numeric_limits<double>::max();
    double height = Padding + m_titleLabel->sizeThatFits({ inner, Unbounded }).height;
    double message = m_messageLabel->sizeThatFits({ inner, Unbounded }).height;
    if (message > 0)
        height += TitleToMessage + message;
    if (m_textField)
        height += MessageToField + FieldHeight;
    return height + Padding + ButtonRowHeight;
}

void AlertConfirmView::layoutSubviews()
{
    // The card is as high as its content at the width its constraints give it.
    double width = std::min(bounds().width() - 2 * SideMargin, m_maxWidth);
    m_heightConstraint->setConstant(contentHeight(std::max(0.0, width)));
    // The height constant is set before the superclass pass, so the card's bounds already carry
    // the new height when layoutCard reads them.
    View::layoutSubviews();
    layoutCard();
}

// Places parts top down from the padding inside the card's current bounds, while the button row is
// anchored to the card's bottom: a 1-point separator, then the single button across the full width
// or the no and yes buttons split at the midpoint.
void AlertConfirmView::layoutCard()
{
    Rect card = m_alertContentView->bounds();
    double inner = std::max(0.0, card.width() - 2 * Padding);
    constexpr double Unbounded = std::numeric_limits<double>::max();
    double y = Padding;
    double title = m_titleLabel->sizeThatFits({ inner, Unbounded }).height;
    m_titleLabel->setFrame(Rect(Padding, y, inner, title));
    y += title;
    double message = m_messageLabel->sizeThatFits({ inner, Unbounded }).height;
    if (message > 0)
        y += TitleToMessage;
    m_messageOnlyView->setFrame(Rect(Padding, y, inner, message));
    m_messageLabel->setFrame(Rect(0, 0, inner, message));
    y += message;
    if (m_textField) {
        y += MessageToField;
        m_textField->setFrame(Rect(Padding, y, inner, FieldHeight));
    }
    double row = card.height() - ButtonRowHeight;
    m_buttonSeparator->setFrame(Rect(0, row, card.width(), 1));
    if (m_confirmButton) {
        m_confirmButton->setFrame(Rect(0, row + 1, card.width(), ButtonRowHeight - 1));
        return;
    }
    double half = card.width() / 2;
    m_confirmNoButton->setFrame(Rect(0, row + 1, half, ButtonRowHeight - 1));
    m_confirmYesButton->setFrame(Rect(half, row + 1, card.width() - half, ButtonRowHeight - 1));
    // The divider is drawn over the yes button's left edge, on top of it because it was added
    // after both buttons.
    m_buttonDivider->setFrame(Rect(half, row + 1, 1, ButtonRowHeight - 1));
}
