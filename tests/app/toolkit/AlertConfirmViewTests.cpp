/*
 * Drives alert views inside a real window and checks their look, their fade in and out, which
 * block each button runs and whether the alert then hides, how typed text is trimmed, and how the
 * card moves up for the keyboard. Each test builds its alert through the registered builders and
 * shows it in a host view that fills the 800 by 450 window. It then moves the test clock with
 * env.advance so animations have run before the assertions. Taps go through a TouchInjector at a
 * button's centre, so they reach the button through the window rather than by calling it directly.
 * The fixture clears the builders afterwards, so no registration carries over to the next test.
 */
#include "app/toolkit/AlertConfirmView.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/ViewBuilders.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Falls back to the system font of the same size when the named face is not available, so the font
// checks hold either way; if medFontOfSize(19) returns nothing, the title is expected in the
// 19-point system font.
Font face(std::optional<Font> font, double size)
{
    return font.value_or(Font::systemFont(size));
}

struct AlertConfirm : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 800, 450));
    std::shared_ptr<View> host = View::create(Rect(0, 0, 800, 450));
    // Touches are injected into the window, so the host and the alert must be inside it before any
    // tap.
    TouchInjector inject { window };

    AlertConfirm()
    {
        // Registers the alert builders; without them every factory below returns null, as the end
        // of the first test shows.
        AlertConfirmView::registerNibs();
        window->addSubview(host);
        window->makeKeyAndVisible();
    }
    // Builders are global, so they are cleared after each test.
    ~AlertConfirm() override { ViewBuilders::reset(); }

    // Lets 0.3 s pass, longer than the 0.25 s fade in measured in the second test, so the alert is
    // fully up when it is returned.
    std::shared_ptr<AlertConfirmView> shown(std::shared_ptr<AlertConfirmView> alert)
    {
        alert->showInView(host);
        env.advance(0.3);
        return alert;
    }
    void tap(View* view)
    {
        // Lays out first so the view's bounds and position are current before its centre is
        // converted to window coordinates; advancing by the time inject.tap returns lets the touch
        // be delivered.
        window->layoutIfNeeded();
        env.advance(inject.tap(view->convertPointToWindow(view->bounds().center())));
    }
    // An alert counts as shown only while the host is its direct superview; hiding removes it from
    // the host.
    bool isShown(const std::shared_ptr<AlertConfirmView>& alert) const { return alert->superview() == host.get(); }
};

} // namespace

TEST_F(AlertConfirm, EachLayoutHasItsPartsFontsAndColours)
{
    // Each case records which button set it should have: single has only confirmButton, the others
    // have yes and no, and only the text input case has a text field.
    struct Case {
        std::shared_ptr<AlertConfirmView> alert;
        bool single, text;
    } cases[] = {
        { AlertConfirmView::alertConfirmViewWithTitle("T", "M", "OK"), true, false },
        { AlertConfirmView::alertConfirmViewWithTitle("T", "M", "No", "Yes"), false, false },
        { AlertConfirmView::alertConfirmTextInputViewWithTitle("T", "M", "No", "Yes"), false, true },
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.alert);
        auto& alert = *c.alert;
        // Every layout starts 350 points wide, the same value as its width constraint's constant.
        EXPECT_EQ(alert.maxWidth(), 350);
        EXPECT_EQ(alert.maxWidthConstraint()->constant(), 350);
        EXPECT_EQ(alert.titleLabel()->text(), "T");
        EXPECT_EQ(alert.messageLabel()->text(), "M");
        EXPECT_EQ(alert.titleLabel()->font(), face(AppearanceHelper::medFontOfSize(19), 19));
        EXPECT_EQ(alert.messageLabel()->font(), face(AppearanceHelper::romanFontOfSize(15), 15));
        EXPECT_EQ(alert.titleLabel()->textColor(), AppearanceHelper::darkTextColor());
        EXPECT_EQ(alert.messageLabel()->textColor(), AppearanceHelper::darkTextColor());
        EXPECT_EQ(alert.alertContentView()->backgroundColor(), AppearanceHelper::offWhiteColor());
        EXPECT_EQ(alert.alertContentView()->layer().cornerRadius(), 2);
        EXPECT_TRUE(alert.alertContentView()->clipsToBounds());
        EXPECT_EQ(alert.backgroundColor(), Color::clearColor());
        // Exactly one of the two button sets exists, chosen by the factory overload: three strings
        // give the single button, four give yes and no.
        EXPECT_EQ(alert.confirmButton() != nullptr, c.single);
        EXPECT_EQ(alert.confirmYesButton() != nullptr, !c.single);
        EXPECT_EQ(alert.textField() != nullptr, c.text);
        if (c.single) {
            EXPECT_EQ(alert.confirmButton()->titleForState(ControlStateNormal), "OK");
            EXPECT_EQ(alert.confirmButton()->titleColorForState(ControlStateNormal), AppearanceHelper::redTextColor());
            EXPECT_EQ(alert.confirmButton()->titleLabel().font(), face(AppearanceHelper::romanFontOfSize(17), 17));
            // A single-button alert has no yes or no button, so the checks below would dereference
            // null.
            continue;
        }
        EXPECT_EQ(alert.confirmYesButton()->titleForState(ControlStateNormal), "Yes");
        EXPECT_EQ(alert.confirmNoButton()->titleForState(ControlStateNormal), "No");
        EXPECT_EQ(
            alert.confirmYesButton()->titleColorForState(ControlStateNormal), AppearanceHelper::orangeTextColor());
        EXPECT_EQ(alert.confirmNoButton()->titleColorForState(ControlStateNormal), AppearanceHelper::redTextColor());
        EXPECT_EQ(alert.confirmYesButton()->accessibilityIdentifier(), "alert.yes");
        EXPECT_EQ(alert.confirmNoButton()->accessibilityIdentifier(), "alert.no");
        if (c.text) {
            EXPECT_EQ(alert.textField()->font(), face(AppearanceHelper::romanFontOfSize(16), 16));
            EXPECT_EQ(alert.textField()->textColor(), AppearanceHelper::darkTextColor());
            EXPECT_EQ(alert.textField()->accessibilityIdentifier(), "alert.text");
        }
    }
    // A name no builder answers to gives no alert.
    EXPECT_FALSE(AlertConfirmView::alertConfirmViewFromNibNamed("AlertConfirmNoSuchView"));
    // With the builders gone the factory has nothing to build from and returns null.
    ViewBuilders::reset();
    EXPECT_FALSE(AlertConfirmView::alertConfirmViewWithTitle("T", "M", "OK"));
}

TEST_F(AlertConfirm, FadesInOverTheWholeHostAndOnlyThenTakesTheKeyboard)
{
    auto alert = AlertConfirmView::alertConfirmTextInputViewWithTitle("Preset name", "Name it", "Cancel", "Save");
    // Showing in no view does nothing: the alert gets no superview.
    alert->showInView(nullptr);
    EXPECT_EQ(alert->superview(), nullptr);

    alert->showInView(host);
    EXPECT_TRUE(isShown(alert));
    // The fade starts at opacity zero the moment the alert is added.
    EXPECT_EQ(alert->layer().presentationState().opacity, 0);
    env.advance(0.1);
    // At 0.1 s the field does not yet take the keyboard; it becomes first responder only once the
    // 0.25 s fade has ended.
    EXPECT_FALSE(alert->textField()->isFirstResponder());
    env.advance(0.15);
    EXPECT_EQ(alert->alpha(), 1);
    EXPECT_TRUE(alert->textField()->isFirstResponder());
    // The alert covers the whole host and the card is centred in it: 400 and 225 are half of 800
    // and 450.
    EXPECT_EQ(alert->frame(), host->bounds());
    Rect card = alert->alertContentView()->frame();
    EXPECT_EQ(card.width(), 350);
    EXPECT_NEAR(card.midX(), 400, 0.5);
    EXPECT_NEAR(card.midY(), 225, 0.5);

    alert->hideKeyboard();
    EXPECT_FALSE(alert->textField()->isFirstResponder());
    // The new maximum width shows in the card's frame without a separate layout call in the test.
    alert->setMaxWidth(300);
    alert->setBackgroundOverlayHidden(true);
    EXPECT_EQ(alert->alertContentView()->frame().width(), 300);
    EXPECT_TRUE(alert->backgroundOverlayView()->isHidden());
}

TEST_F(AlertConfirm, ButtonsRunTheirBlocksAndHideUnlessTheBlockDecides)
{
    enum Button { Single, Yes, No };
    struct Case {
        const char* name;
        Button button;
        bool withBlock;
        // Whether the alert is still up after the tap: a block on the single or no button leaves
        // hiding to the block, while a block on yes does not stop the hide.
        bool staysUp;
    } cases[] = {
        { "single with block", Single, true, true },
        { "single without block", Single, false, false },
        { "yes with block", Yes, true, false },
        { "yes without block", Yes, false, false },
        { "no with block", No, true, true },
        { "no without block", No, false, false },
    };
    for (auto& c : cases) {
        auto alert = shown(c.button == Single ? AlertConfirmView::alertConfirmViewWithTitle("T", "M", "OK")
                                              : AlertConfirmView::alertConfirmViewWithTitle("T", "M", "No", "Yes"));
        int runs = 0;
        auto block = [&runs] { ++runs; };
        // Assigns the block to the member that matches the tapped button; cases without a block
        // leave it empty.
        if (c.withBlock)
            (c.button == Single       ? alert->confirmBlock
                    : c.button == Yes ? alert->confirmYesBlock
                                      : alert->confirmNoBlock)
                = block;
        tap(c.button == Single    ? alert->confirmButton()
                : c.button == Yes ? alert->confirmYesButton()
                                  : alert->confirmNoButton());
        // Waits past any fade out before checking whether the alert was removed.
        env.advance(0.3);
        EXPECT_EQ(runs, c.withBlock ? 1 : 0) << c.name;
        EXPECT_EQ(isShown(alert), c.staysUp) << c.name;
        // Removed by hand so the next case starts with an empty host.
        alert->removeFromSuperview();
    }
}

TEST_F(AlertConfirm, TheTextIsDeliveredTrimmedOfSpacesAndTabsAndTheAlertStays)
{
    struct Case {
        const char* typed;
        const char* delivered;
    } cases[] = { { " name\t", "name" }, { "   ", "" }, { "\t two  words ", "two  words" }, { "", "" } };
    for (auto& c : cases) {
        auto alert = shown(AlertConfirmView::alertConfirmTextInputViewWithTitle("T", "M", "No", "Yes"));
        std::optional<std::string> delivered;
        // With the text block set, tapping yes delivers the text and the alert stays up.
        alert->confirmTextInputYesBlock = [&](const std::string& text) { delivered = text; };
        alert->textField()->setText(c.typed);
        tap(alert->confirmYesButton());
        env.advance(0.3);
        EXPECT_EQ(delivered, c.delivered) << '"' << c.typed << '"';
        EXPECT_TRUE(isShown(alert));
        alert->removeFromSuperview();
    }
}

TEST_F(AlertConfirm, ASecondTapOnYesDuringTheFadeRunsNothing)
{
    auto alert = shown(AlertConfirmView::alertConfirmViewWithTitle("Delete", "Delete 3 clips?", "No", "Yes"));
    int runs = 0;
    alert->confirmYesBlock = [&] { ++runs; };
    // The point is computed once, before the first tap starts the fade, so the second tap lands on
    // the same spot.
    Point yes = alert->confirmYesButton()->convertPointToWindow(alert->confirmYesButton()->bounds().center());
    env.advance(inject.tap(yes));
    // 0.02 s later the alert is still fading out; the yes block must still run only once.
    env.advance(0.02);
    env.advance(inject.tap(yes));
    env.advance(0.3);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(isShown(alert));
}

TEST_F(AlertConfirm, TheCardRisesToClearTheKeyboardByTenPoints)
{
    auto alert = shown(AlertConfirmView::alertConfirmTextInputViewWithTitle("T", "M", "No", "Yes"));
    // The card's bottom edge at rest, before any keyboard.
    double bottom = alert->alertContentView()->frame().maxY();
    // Posts a keyboard whose top edge is at keyboardTop, reaching to the bottom of the 450-point
    // window, then waits for the card to move.
    auto post = [&](double keyboardTop) {
        NotificationCenter::defaultCenter().post(KeyboardWillShowNotification, {},
            KeyboardNotifications::userInfoWithEndFrame(Rect(0, keyboardTop, 800, 450 - keyboardTop)));
        env.advance(0.25);
    };
    // 20 points of gap below the card is more than the 10-point margin, so the card does not move.
    post(bottom + 20);
    EXPECT_EQ(alert->alertYConstraint()->constant(), 0);
    // With the keyboard 5 below the card, the card must rise 5 so its bottom sits 10 above the
    // keyboard: (bottom + 5) - 10 = bottom - 5.
    post(bottom + 5);
    EXPECT_EQ(alert->alertYConstraint()->constant(), 5);
    EXPECT_NEAR(alert->alertContentView()->frame().maxY(), bottom - 5, 0.01);
    // A taller keyboard: measured from where the card rests, not from where it was raised to.
    post(bottom - 40);
    // bottom - ((bottom - 40) - 10) = 50; measured from the raised card at bottom - 5, it would be
    // 45.
    EXPECT_EQ(alert->alertYConstraint()->constant(), 50);
    EXPECT_NEAR(alert->alertContentView()->frame().maxY(), bottom - 50, 0.01);
}
