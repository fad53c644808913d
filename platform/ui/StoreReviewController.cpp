/*
 * Shows a review prompt as a half-transparent dimming view, with a centred card, laid over a host
 * view. Before it shows, requestReview checks that no prompt is up and that fewer than
 * MaximumRequestsPerYear stored request dates fall within the last 365 days. The prompt is
 * remembered only through a weak handle in a function-local static, so isShowing and shownPrompt
 * report it only while the view exists and still has a superview. Either button closes the prompt
 * by removing it from its superview, and the write button then runs the caller's handler. All
 * calls are expected on the main thread.
 */
#include "platform/ui/StoreReviewController.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

// 365 days of 86,400 seconds each (31,536,000 seconds); leap days are not counted.
constexpr double yearSeconds = 365 * 24 * 3600.0;

// The static is created on first use. Being weak, this handle never keeps the prompt alive by
// itself.
std::weak_ptr<View>& shown()
{
    static std::weak_ptr<View> prompt;
    return prompt;
}

// Builds one of the card's two buttons: a localized title in white on the given background, plus
// the identifier that tests look the button up by.
std::shared_ptr<Button> promptButton(const std::string& title, const std::string& identifier, const Color& background)
{
    auto button = Button::create(ButtonType::Custom);
    button->setTitle(Strings::localized(title), ControlStateNormal);
    button->setTitleColor(Color::white(1), ControlStateNormal);
    button->setBackgroundColor(background);
    button->setAccessibilityIdentifier(identifier);
    return button;
}

}

// A prompt that a button has removed from its superview no longer counts as showing, even while
// its view object is still alive.
bool StoreReviewController::isShowing()
{
    auto prompt = shown().lock();
    return prompt && prompt->superview();
}

std::shared_ptr<View> StoreReviewController::shownPrompt()
{
    return isShowing() ? shown().lock() : nullptr;
}

bool StoreReviewController::requestReview(
    std::function<void()> writeReview, std::shared_ptr<View> host, std::shared_ptr<Preferences> preferences)
{
    assertMainThread();
    // A second request while one is up answers false and records no date.
    if (isShowing())
        return false;
    // Falls back to the main window's root view controller's view. If any link in that chain is
    // missing, host stays null and the request fails with nothing recorded.
    if (!host) {
        auto window = Application::shared().mainWindow();
        host = window ? window->rootViewController() ? window->rootViewController()->view() : nullptr : nullptr;
    }
    if (!host)
        return false;
    // If no preferences are available even after falling back to the standard ones, the yearly
    // limit is skipped and the prompt always shows.
    if (!preferences)
        preferences = Preferences::standard();
    double now = Clock::current().date().secondsSinceReferenceDate;
    ValueArray recent;
    if (preferences) {
        // Dates a year old or older are dropped as they are read, so a successful request also
        // prunes the stored list. Example with the limit of 3: stored dates 400, 200 and 10 days
        // old leave two recent ones, so the request proceeds and the stored list becomes those two
        // plus now.
        for (auto& date : preferences->objectForKey(RequestDatesKey).toArray())
            if (now - date.toDouble() < yearSeconds)
                recent.push_back(date);
        // A refused request writes nothing back, so the stale dates stay stored until a later
        // request passes.
        if (int(recent.size()) >= MaximumRequestsPerYear)
            return false;
        // The date is recorded before the prompt is built, so it counts even if the user only taps
        // Not Now.
        recent.push_back(Value(now));
        preferences->setObject(Value(recent), RequestDatesKey);
    }

    Rect b = host->bounds();
    auto dimming = View::create(b);
    // The dimming view fills the host and follows it when the host resizes.
    dimming->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    dimming->setBackgroundColor(Color::white(0, 0.5));
    dimming->setAccessibilityIdentifier("review.prompt");
    // Laid over whatever screen is up: the touches on it are the prompt's alone.
    dimming->setCoversGesturesBeneath(true);
    // The card is at most 360 points wide and keeps 20 points clear on each side of a narrower
    // host. For example, a 320-wide host gives a card 280 wide at x 20. The height is a fixed 170,
    // centred vertically.
    double width = std::min(360.0, b.size.width - 40), height = 170;
    auto card = View::create(Rect((b.size.width - width) / 2, (b.size.height - height) / 2, width, height));
    card->setBackgroundColor(Color::white(0.12));
    card->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    auto title = Label::create(Rect(16, 16, width - 32, 28));
    title->setText(Strings::localized("Enjoying the app?"));
    title->setTextColor(Color::white(1));
    title->setFont(Font::boldSystemFont(18));
    title->setTextAlignment(TextAlignment::Center);
    auto message = Label::create(Rect(16, 46, width - 32, 50));
    message->setText(Strings::localized("Tap Write a Review to rate it in your software centre."));
    message->setTextColor(Color::white(0.85));
    message->setFont(Font::systemFont(14));
    message->setNumberOfLines(2);
    message->setTextAlignment(TextAlignment::Center);
    // Each button is (width - 42) / 2 wide: 16 points of margin on the left, a 10-point gap and 16
    // points on the right. With width 360, each button is 159 wide, Not Now at x 16 and Write a
    // Review at x 185, both 60 points above the card's bottom.
    auto notNow = promptButton("Not Now", "review.notNow", Color::white(0.3));
    notNow->setFrame(Rect(16, height - 60, (width - 42) / 2, 44));
    auto write = promptButton("Write a Review", "review.write", Color::rgb(0.95, 0.45, 0.1));
    write->setFrame(Rect(26 + (width - 42) / 2, height - 60, (width - 42) / 2, 44));
    for (auto& view : std::initializer_list<std::shared_ptr<View>> { title, message, notNow, write })
        card->addSubview(view);
    dimming->addSubview(card);
    // The handlers capture the prompt only weakly, so a handler never extends the prompt's life.
    std::weak_ptr<View> weakPrompt = dimming;
    notNow->addTarget(ControlEventTouchUpInside, [weakPrompt](Control&, const Event*) {
        if (auto prompt = weakPrompt.lock())
            prompt->removeFromSuperview();
    });
    // The prompt is removed before the handler runs, so isShowing is already false inside
    // writeReview.
    write->addTarget(ControlEventTouchUpInside, [weakPrompt, writeReview](Control&, const Event*) {
        if (auto prompt = weakPrompt.lock())
            prompt->removeFromSuperview();
        if (writeReview)
            writeReview();
    });
    host->addSubview(dimming);
    // The handle is stored only after the prompt is in the host, so isShowing turns true together
    // with the prompt appearing.
    shown() = dimming;
    return true;
}
