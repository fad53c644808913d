#pragma once
// AlertConfirmView: the application's own modal alert in the shared look: a
// card with a title, a message and one button, two buttons (no, yes), or a
// text field with two buttons, over a dimming layer that covers the host.
// It fades in and out, rises above an on-screen keyboard, and hands the
// answer to blocks that the caller sets before showing it.  The three
// layouts are built by the view builders registered under their nib names
// (registerNibs, once at launch).
//
// Ownership: the host view holds a shown alert until it hides; the blocks
// live as long as the alert, so a block that hides its alert captures it
// weakly.  Threading: main thread only.

#include "platform/foundation/ObserverToken.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>

class Button;
class Label;
class LayoutConstraint;

class AlertConfirmView : public View, public TextFieldDelegate {
public:
    static constexpr const char* OneButtonNibName = "AlertConfirmOneButtonView";
    static constexpr const char* TwoButtonNibName = "AlertConfirmTwoButtonView";
    static constexpr const char* TextInputNibName = "AlertConfirmTextInputView";
    static constexpr double DefaultMaxWidth = 350;
    static constexpr double FadeDuration = 0.2;
    // The card clears the keyboard by this much.
    static constexpr double KeyboardClearance = 10;

    static void registerNibs();
    // The alert of a registered layout, or nothing.
    static std::shared_ptr<AlertConfirmView> alertConfirmViewFromNibNamed(const std::string& nibName);
    static std::shared_ptr<AlertConfirmView> alertConfirmViewWithTitle(
        const std::string& title, const std::string& message, const std::string& confirmButtonTitle);
    static std::shared_ptr<AlertConfirmView> alertConfirmViewWithTitle(const std::string& title,
        const std::string& message, const std::string& noButtonTitle, const std::string& yesButtonTitle);
    static std::shared_ptr<AlertConfirmView> alertConfirmTextInputViewWithTitle(const std::string& title,
        const std::string& message, const std::string& noButtonTitle, const std::string& yesButtonTitle);

    View* alertContentView() const { return m_alertContentView.get(); }
    View* backgroundOverlayView() const { return m_backgroundOverlayView.get(); }
    Label* titleLabel() const { return m_titleLabel.get(); }
    View* messageOnlyView() const { return m_messageOnlyView.get(); }
    Label* messageLabel() const { return m_messageLabel.get(); }
    Button* confirmButton() const { return m_confirmButton.get(); }
    Button* confirmYesButton() const { return m_confirmYesButton.get(); }
    Button* confirmNoButton() const { return m_confirmNoButton.get(); }
    TextField* textField() const { return m_textField.get(); }
    LayoutConstraint* maxWidthConstraint() const { return m_maxWidthConstraint.get(); }
    LayoutConstraint* alertYConstraint() const { return m_alertYConstraint.get(); }

    std::function<void()> confirmBlock;
    std::function<void()> confirmYesBlock;
    std::function<void()> confirmNoBlock;
    std::function<void(const std::string&)> confirmTextInputYesBlock;

    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width);
    bool backgroundOverlayHidden() const { return m_backgroundOverlayHidden; }
    void setBackgroundOverlayHidden(bool hidden);

    // Styles the layout and starts listening for the keyboard.
    void awakeFromNib();
    // Shows over the root view of the application's main window.
    void show();
    void showInView(const std::shared_ptr<View>& view);
    void hide();
    void keyboardWillShow(const Value& userInfo);
    void showKeyboard();
    void hideKeyboard();

    void confirmButtonTapped();
    void confirmYesButtonTapped();
    void confirmNoButtonTapped();
    // The design spells this action so; kept.
    void confirmYesTexpInputButtonTapped();
    // The text the yes button delivers: spaces and tabs trimmed from both ends.
    static std::string trimmedInput(const std::string& text);

    void layoutSubviews() override;
    std::string className() const override { return "AlertConfirmView"; }

protected:
    enum class Variant { OneButton, TwoButton, TextInput };
    explicit AlertConfirmView(Variant variant);

private:
    static std::shared_ptr<AlertConfirmView> build(Variant variant);
    std::shared_ptr<AlertConfirmView> self();
    double contentHeight(double width) const;
    void layoutCard();

    Variant m_variant;
    std::shared_ptr<View> m_alertContentView;
    std::shared_ptr<View> m_backgroundOverlayView;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<View> m_messageOnlyView;
    std::shared_ptr<Label> m_messageLabel;
    std::shared_ptr<Button> m_confirmButton;
    std::shared_ptr<Button> m_confirmYesButton;
    std::shared_ptr<Button> m_confirmNoButton;
    std::shared_ptr<TextField> m_textField;
    std::shared_ptr<View> m_buttonSeparator;
    std::shared_ptr<View> m_buttonDivider;
    std::shared_ptr<LayoutConstraint> m_maxWidthConstraint;
    std::shared_ptr<LayoutConstraint> m_alertYConstraint;
    std::shared_ptr<LayoutConstraint> m_heightConstraint;
    double m_maxWidth = DefaultMaxWidth;
    bool m_backgroundOverlayHidden = false;
    ObserverToken m_keyboardObserver;
};
