/*
 * Opens the overlays that cover the recorder screen. The info button presents a plain overlay. The
 * settings and library buttons, tapped or force-pressed, go through
 * `presentPeekingOverlayViewControllerWithIdentifier`. That method holds the single peeking
 * overlay in `m_peekingOverlayViewController` from its making until its dismissal completion
 * clears it, and refuses new presentations meanwhile. Force-touch callbacks are forwarded to the
 * held overlay: change peeks, end closes, commit force goes full screen. Overlay callbacks are
 * matched against the held pointer, and stale overlays are ignored.
 */
#include "app/recorder/RecorderOverlayPresenter.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "app/recorder/HardDriveSpaceIndicatorView.h"
#include "app/overlay/OverlayViewController.h"
#include "app/overlay/PeekingOverlayViewController.h"
#include "app/services/AnalyticsLogger.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Storyboard.h"

using Screen = CameraRecorderViewController;

std::shared_ptr<RecorderOverlayPresenter> RecorderOverlayPresenter::create(
    std::weak_ptr<CameraRecorderViewController> screen, std::shared_ptr<Touch3DButton> settingsButton,
    std::shared_ptr<Touch3DButton> recordedClipsButton)
{
    // The constructor is private, so instances come only through `create`; both buttons are held
    // strongly for their whole life.
    return std::shared_ptr<RecorderOverlayPresenter>(
        new RecorderOverlayPresenter(std::move(screen), std::move(settingsButton), std::move(recordedClipsButton)));
}

RecorderOverlayPresenter::RecorderOverlayPresenter(std::weak_ptr<CameraRecorderViewController> screen,
    std::shared_ptr<Touch3DButton> settingsButton, std::shared_ptr<Touch3DButton> recordedClipsButton)
    : m_screen(std::move(screen))
    , m_settingsButton(std::move(settingsButton))
    , m_recordedClipsButton(std::move(recordedClipsButton))
{
}

void RecorderOverlayPresenter::infoButtonTapped()
{
    // A storyboard entry that is missing or of another type casts to null and nothing is shown.
    auto overlay = std::dynamic_pointer_cast<OverlayViewController>(
        Storyboard::instantiate(Screen::InfoStoryboard, Screen::InfoOverlayIdentifier));
    if (overlay)
        presentOverlayViewController(overlay);
}

void RecorderOverlayPresenter::presentOverlayViewController(const std::shared_ptr<OverlayViewController>& overlay)
{
    assertMainThread();
    // Checks come first, so `mainViewWillDisappear` and hiding the helper happen only for an
    // overlay that is really presented. `existingFocusHelper` avoids creating a window just to
    // hide it.
    auto screen = m_screen.lock();
    // Something is over the screen already: it could not be presented, so nothing stops.
    if (!screen || !overlay || screen->presentedViewController())
        return;
    screen->mainViewWillDisappear();
    if (auto* helper = screen->existingFocusHelper())
        helper->setHidden(true);
    screen->setDefinesPresentationContext(true);
    screen->setProvidesPresentationContextTransitionStyle(true);
    overlay->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    overlay->setDelegate(std::static_pointer_cast<OverlayViewControllerDelegate>(screen));
    // Unanimated presentation. The completion's closure holds the overlay only through a weak
    // pointer before starting its opening animation.
    screen->presentViewController(overlay, false,
        bindWeak(std::weak_ptr<OverlayViewController>(overlay),
            [](OverlayViewController& overlay) { overlay.showOpeningTransitionAnimation(); }));
}

void RecorderOverlayPresenter::overlayViewControllerWantsToClose()
{
    // Dismisses whatever the screen is presenting, unanimated, with no follow-up work.
    if (auto screen = m_screen.lock())
        screen->dismissViewController(false, [] {});
}

bool RecorderOverlayPresenter::presentPeekingOverlayViewControllerWithIdentifier(const std::string& identifier,
    const std::string& storyboard, std::function<void(PeekingOverlayViewController&)> completion)
{
    assertMainThread();
    auto screen = m_screen.lock();
    // Returns false, with nothing changed, when the screen is gone, a peeking overlay is still
    // held, or the screen is already presenting. A true return means the presentation has started.
    if (!screen || m_peekingOverlayViewController || screen->presentedViewController())
        return false;
    auto overlay
        = std::dynamic_pointer_cast<PeekingOverlayViewController>(Storyboard::instantiate(storyboard, identifier));
    if (!overlay)
        return false;
    // Held before `presentViewController`, so callbacks arriving during the presentation already
    // match the held pointer.
    m_peekingOverlayViewController = overlay;
    screen->setDefinesPresentationContext(true);
    screen->setProvidesPresentationContextTransitionStyle(true);
    overlay->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    overlay->setDelegate(std::static_pointer_cast<PeekingOverlayViewControllerDelegate>(screen));
    screen->presentViewController(overlay, false,
        bindWeak(std::weak_ptr<PeekingOverlayViewController>(overlay),
            [completion = std::move(completion)](PeekingOverlayViewController& overlay) {
                // An empty completion is skipped; the caller's completion runs from the
                // presentation's completion.
                if (completion)
                    completion(overlay);
            }));
    return true;
}

void RecorderOverlayPresenter::settingsButtonTapped(Touch3DButton& button)
{
    // Selected only when its overlay comes.
    if (presentPeekingOverlayViewControllerWithIdentifier(Screen::SettingsOverlayIdentifier, Screen::SettingsStoryboard,
            [](PeekingOverlayViewController& overlay) { overlay.showPreview(); }))
        button.setSelected(true);
}

void RecorderOverlayPresenter::recordedClipsButtonTapped(Touch3DButton& button)
{
    // The library opens straight into full screen, where settings opens in preview.
    if (presentPeekingOverlayViewControllerWithIdentifier(Screen::LibraryOverlayIdentifier, Screen::LibraryStoryboard,
            [](PeekingOverlayViewController& overlay) { overlay.commitFullScreen(); }))
        button.setSelected(true);
}

void RecorderOverlayPresenter::peekingOverlayViewControllerWantsToGoFullScreen(PeekingOverlayViewController& overlay)
{
    auto screen = m_screen.lock();
    // Callbacks from any overlay other than the held one are ignored.
    if (!screen || &overlay != m_peekingOverlayViewController.get())
        return;
    // Both buttons stop tracking, whichever opened the overlay, then the main view is told it is
    // disappearing.
    m_settingsButton->cancelTracking();
    m_recordedClipsButton->cancelTracking();
    screen->mainViewWillDisappear();
    if (auto* helper = screen->existingFocusHelper())
        helper->setHidden(true);
}

void RecorderOverlayPresenter::peekingOverlayViewControllerWantsToClose(PeekingOverlayViewController& overlay)
{
    auto screen = m_screen.lock();
    if (!screen || &overlay != m_peekingOverlayViewController.get())
        return;
    // Both buttons are deselected, whichever one opened the overlay.
    m_settingsButton->setSelected(false);
    m_recordedClipsButton->setSelected(false);
    // Back from full screen the counter shows zero in the mode the settings may have changed.
    if (overlay.displayState() == 3)
        screen->updateHeaderInfo();
    // The held pointer is cleared only when dismissal ends, so no new peeking overlay can start
    // mid-dismissal. The closure reaches this object weakly, and the storage level is refreshed
    // afterwards.
    screen->dismissViewController(false, bindWeak(weakFrom(this), [](RecorderOverlayPresenter& self) {
        self.m_peekingOverlayViewController.reset();
        if (auto screen = self.m_screen.lock())
            screen->hardDriveLevel()->updateLevel();
    }));
}

void RecorderOverlayPresenter::touchBeganWithForce(Touch3DButton& button, double force)
{
    // Any button other than the settings button is treated as the library button.
    bool settings = &button == m_settingsButton.get();
    if (presentPeekingOverlayViewControllerWithIdentifier(
            settings ? Screen::SettingsOverlayIdentifier : Screen::LibraryOverlayIdentifier,
            settings ? Screen::SettingsStoryboard : Screen::LibraryStoryboard,
            [force](PeekingOverlayViewController& overlay) {
                // Runs only once the presentation completes, starting the peek at the force that
                // began it.
                overlay.beginPeeking(force);
                AnalyticsLogger::logEventWithName("three_d touch",
                    ValueDictionary { { "controller", Value(overlay.className()) }, { "event type", Value("peek") } });
            }))
        button.setSelected(true);
}

void RecorderOverlayPresenter::touchChangedWithForce(double force)
{
    // Without a held overlay, force changes are dropped.
    if (m_peekingOverlayViewController)
        m_peekingOverlayViewController->peekPreview(force);
}

void RecorderOverlayPresenter::touchEnded()
{
    if (m_peekingOverlayViewController)
        m_peekingOverlayViewController->close();
}

void RecorderOverlayPresenter::touchCancelled()
{
    // The local copy keeps the overlay alive across the calls below, even if it is released
    // meanwhile.
    auto overlay = m_peekingOverlayViewController;
    if (!overlay)
        return;
    // A peek whose touch was taken away would otherwise stay up in state 1,
    // where taps are ignored and the close button is out of sight; in the
    // preview a tap outside closes it.
    if (overlay->isBeingPresented() || overlay->displayState() == 1)
        overlay->setDisplayState(2);
}

void RecorderOverlayPresenter::didReachCommitForce()
{
    auto overlay = m_peekingOverlayViewController;
    if (!overlay)
        return;
    // Full force is applied to the preview before committing to full screen, then the pop is
    // logged.
    overlay->peekPreview(1.0);
    overlay->commitFullScreen();
    AnalyticsLogger::logEventWithName("three_d touch",
        ValueDictionary { { "controller", Value(overlay->className()) }, { "event type", Value("pop") } });
}
