/*
 * Plays a list of named clips one after another in a view hosted by the help overlay, with a
 * control bar that appears when a clip ends or the picture is tapped. The parent sets the clip
 * names and a resource state; playClips and setResourceState start playback through
 * playNextClipOrEnd, which advances m_nextClipIndex, turns the name into a URL and hands it to
 * loadClip. loadClip loads a HelpPlayer and installs it on the main queue only if m_loadGeneration
 * still matches, so quitClips or a newer load drops a stale result. Running past the last clip,
 * quitting, or a Failed state each report to the weak delegate.
 */
#include "app/help/InfoMoviePlayerController.h"

#include "app/help/HelpPlayer.h"
#include "app/services/AnalyticsLogger.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/system/OnDemandResourceRequest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {

// One locator shared by every instance; while it is empty, playNextClipOrEnd falls back to the
// on-demand resource lookup of an "m4v" file.
InfoMoviePlayerController::ClipLocator& clipLocator()
{
    static InfoMoviePlayerController::ClipLocator locator;
    return locator;
}

// Builds a bar button that is placed by constraints; the disabled image is set only when an image
// named with the "_disabled" suffix exists.
std::shared_ptr<Button> controlButton(const std::string& image, const std::string& identifier)
{
    auto button = Button::create(ButtonType::Custom);
    button->setImage(Image::named(image), ControlStateNormal);
    if (auto disabled = Image::named(image + "_disabled"))
        button->setImage(disabled, ControlStateDisabled);
    button->setAccessibilityIdentifier(identifier);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    return button;
}

} // namespace

std::shared_ptr<InfoMoviePlayerController> InfoMoviePlayerController::create()
{
    return std::shared_ptr<InfoMoviePlayerController>(new InfoMoviePlayerController());
}

std::shared_ptr<InfoMoviePlayerController> InfoMoviePlayerController::instantiateFromStoryBoardWithDelegate(
    std::weak_ptr<InfoMoviePlayerControllerDelegate> delegate)
{
    // Yields null when the storyboard entry is not an InfoMoviePlayerController; the delegate is
    // then dropped rather than set.
    auto controller = std::dynamic_pointer_cast<InfoMoviePlayerController>(
        Storyboard::instantiate("info", "InfoMoviePlayerController"));
    if (controller)
        controller->setDelegate(std::move(delegate));
    return controller;
}

// playNextClipOrEnd reads the locator for each clip, so a new one applies from the next clip on.
void InfoMoviePlayerController::setClipLocator(ClipLocator locator) { clipLocator() = std::move(locator); }

View* InfoMoviePlayerController::playerView() const { return m_playerHost.get(); }

// False while no clip is installed, which includes the time a load is still running.
bool InfoMoviePlayerController::isPlaying() const { return m_player && m_player->isPlaying(); }

// The player's storyboard scene: the picture, and the control bar at the bottom.
void InfoMoviePlayerController::loadView()
{
    ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(Color::clearColor());
    m_playerHost = View::create();
    m_playerHost->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_playerHost->setAccessibilityIdentifier("help.playerView");
    root->addSubview(m_playerHost);
    LayoutConstraint::activate(m_playerHost->pinToEdges(*root));

    m_moviePlayerControls = View::create();
    m_moviePlayerControls->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_moviePlayerControls->setAccessibilityIdentifier("help.playerControls");
    root->addSubview(m_moviePlayerControls);
    m_moviePlayerControlsBackground = View::create();
    m_moviePlayerControlsBackground->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_moviePlayerControlsBackground->setBackgroundColor(Color::white(0, 0.6));
    m_moviePlayerControls->addSubview(m_moviePlayerControlsBackground);
    LayoutConstraint::activate(m_moviePlayerControlsBackground->pinToEdges(*m_moviePlayerControls));
    // The bar is 320 by 56, centred and 20 above the bottom; the row of items below fills it from
    // 14 to 318.
    LayoutConstraint::activate({ m_moviePlayerControls->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        m_moviePlayerControls->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -20),
        m_moviePlayerControls->widthAnchor().constraintEqualToConstant(320),
        m_moviePlayerControls->heightAnchor().constraintEqualToConstant(56) });

    m_previous = controlButton("moviePlayerPrevious", "help.player.previous");
    m_repeat = controlButton("moviePlayerRepeat", "help.player.repeat");
    m_next = controlButton("moviePlayerNext", "help.player.next");
    m_quit = controlButton("moviePlayerQuit", "help.player.quit");
    m_clipInfoLabel = Label::create();
    m_clipInfoLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_clipInfoLabel->setTextAlignment(TextAlignment::Center);
    m_clipInfoLabel->setAccessibilityIdentifier("help.player.clipInfo");
    std::vector<std::shared_ptr<View>> row { m_previous, m_repeat, m_clipInfoLabel, m_next, m_quit };
    // Items go left to right from x = 14 with gaps of 8, buttons 44 wide and the label 96: leading
    // edges 14, 66, 118, 222 and 274, so the quit button ends at 318 inside the 320-wide bar.
    double x = 14;
    for (auto& item : row) {
        m_moviePlayerControls->addSubview(item);
        double width = item == m_clipInfoLabel ? 96 : 44;
        LayoutConstraint::activate({ item->centerYAnchor().constraintEqualTo(m_moviePlayerControls->centerYAnchor()),
            item->widthAnchor().constraintEqualToConstant(width), item->heightAnchor().constraintEqualToConstant(44),
            item->leadingAnchor().constraintEqualTo(m_moviePlayerControls->leadingAnchor(), x) });
        x += width + 8;
    }
    auto weak = weakFrom(this);
    // Turns a member function into a control action that holds only a weak reference; a press
    // after the controller is gone does nothing.
    auto action = [weak](void (InfoMoviePlayerController::*method)()) {
        return [weak, method](Control&, const Event*) {
            if (auto self = weak.lock())
                (self.get()->*method)();
        };
    };
    m_previous->addTarget(ControlEventTouchUpInside, action(&InfoMoviePlayerController::previousClip));
    m_repeat->addTarget(ControlEventTouchUpInside, action(&InfoMoviePlayerController::repeatClip));
    m_next->addTarget(ControlEventTouchUpInside, action(&InfoMoviePlayerController::nextClip));
    m_quit->addTarget(ControlEventTouchUpInside, action(&InfoMoviePlayerController::quitClips));
    // A tap on the picture toggles the bar; loadClip turns off interaction on the player's own
    // view so the tap reaches this host.
    m_playerHost->addGestureRecognizer(TapGestureRecognizer::create(
        bindWeak(weak, [](InfoMoviePlayerController& self, GestureRecognizer&) { self.showControls(); })));
}

void InfoMoviePlayerController::viewDidLoad()
{
    assertMainThread();
    ViewController::viewDidLoad();
    // Runs after loadView, so the label and background it styles exist; it leaves the bar hidden.
    configureMoviePlayerControls();
}

void InfoMoviePlayerController::configureMoviePlayerControls()
{
    m_clipInfoLabel->setFont(AppearanceHelper::thinExtFontOfSize(15).value_or(Font::systemFont(15)));
    m_clipInfoLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_moviePlayerControlsBackground->layer().setCornerRadius(6);
    setMoviePlayerControlsHidden(true);
}

void InfoMoviePlayerController::setMoviePlayerControlsHidden(bool hidden)
{
    assertMainThread();
    // Forces the view, so the buttons and label exist even when this is called before the
    // controller is shown.
    loadViewIfNeeded();
    m_moviePlayerControlsHidden = hidden;
    // m_nextClipIndex counts clips started, so it is the 1-based number of the current clip: with
    // 3 clips and the second playing it is 2, next and previous are both on, and the label reads
    // "2 of 3".
    long count = long(m_clipsToPlay.size());
    m_next->setEnabled(m_nextClipIndex < count);
    // Previous needs a clip before the current one, hence more than 1 rather than more than 0.
    m_previous->setEnabled(m_nextClipIndex > 1);
    // The text changes only when the bar is shown; hiding keeps the old text.
    if (!hidden)
        m_clipInfoLabel->setText(format("%ld of %ld", m_nextClipIndex, count));
    m_moviePlayerControls->setHidden(hidden);
}

void InfoMoviePlayerController::setResourceState(unsigned state)
{
    assertMainThread();
    // Only the step from Waiting to Available starts a clip here; Available set straight after
    // Downloading only records the state, and playClips then starts the clip itself.
    unsigned previous = m_resourceState;
    m_resourceState = state;
    if (state == InfoResourceStateAvailable && previous == InfoResourceStateWaiting)
        playNextClipOrEnd();
    else if (state == InfoResourceStateFailed)
        if (auto delegate = m_delegate.lock())
            delegate->infoMoviePlayerControllerDidFinish(*this);
}

void InfoMoviePlayerController::playClips()
{
    assertMainThread();
    setMoviePlayerControlsHidden(true);
    // Idle and Downloading fall to default and start nothing; the later change from Waiting to
    // Available plays the first clip through setResourceState.
    switch (m_resourceState) {
    case InfoResourceStateAvailable:
    case InfoResourceStateWaiting:
        playNextClipOrEnd();
        break;
    case InfoResourceStateFailed:
        if (auto delegate = m_delegate.lock())
            delegate->infoMoviePlayerControllerDidFinish(*this);
        break;
    default:
        break;
    }
}

void InfoMoviePlayerController::playNextClipOrEnd()
{
    // Running past the last clip, an empty list included, resets the list and ends through
    // quitClips, which tells the delegate.
    if (m_nextClipIndex >= long(m_clipsToPlay.size())) {
        m_nextClipIndex = 0;
        m_clipsToPlay.clear();
        quitClips();
        return;
    }
    std::string name = m_clipsToPlay[std::size_t(m_nextClipIndex)];
    AnalyticsLogger::logEventWithName("info video view", { { "info video title", Value(name) } });
    // The index moves before the load, so a failed load still shows this clip's number and next
    // and previous work from it.
    ++m_nextClipIndex;
    m_currentClipName = name;
    auto locate = clipLocator() ? clipLocator() : [](const std::string& clip) {
        return OnDemandResourceRequest::urlForResource(clip, "m4v");
    };
    loadClip(locate(name));
}

void InfoMoviePlayerController::loadClip(const std::optional<URL>& url)
{
    // Every load takes a fresh number; a completion whose number no longer matches was overtaken
    // by a newer load or by quitClips.
    auto generation = ++m_loadGeneration;
    auto weak = weakFrom(this);
    // Shared by the missing-file and load-error paths; it always posts to the main queue before
    // touching views.
    auto failed = [weak, generation](const std::string& reason) {
        DispatchQueue::main()->async([weak, generation, reason] {
            auto self = weak.lock();
            if (!self || self->m_loadGeneration != generation)
                return;
            BREADCRUMB("%s line %d $ The asset's tracks were not loaded:\n%@", "loadClip", __LINE__, reason);
            // Nothing plays; the controls let the user move on or quit.
            self->setMoviePlayerControlsHidden(false);
        });
    };
    // A name the locator cannot resolve counts as a failed load, so the user still gets the
    // controls.
    if (!url) {
        failed("The file does not exist.");
        return;
    }
    HelpPlayer::load(*url, [weak, generation, failed](ErrorOr<std::shared_ptr<HelpPlayer>> loaded) {
        if (loaded.isError()) {
            failed(loaded.error().localizedDescription);
            return;
        }
        auto player = loaded.releaseValue();
        DispatchQueue::main()->async([weak, generation, player] {
            auto self = weak.lock();
            // A newer clip was asked for, or playing was quit: this one is dropped.
            if (!self || self->m_loadGeneration != generation)
                return;
            // The old player is torn down only once the new one is ready, so the previous picture
            // stays until it is replaced.
            self->stopObservingItem();
            self->m_player = player;
            auto picture = player->view();
            picture->setTranslatesAutoresizingMaskIntoConstraints(false);
            picture->setUserInteractionEnabled(false);
            self->m_playerHost->addSubview(picture);
            LayoutConstraint::activate(picture->pinToEdges(*self->m_playerHost));
            self->m_playerHost->layoutIfNeeded();
            // Bound weakly, so an end of clip after the controller is gone does nothing.
            player->setDidPlayToEnd(
                bindWeak(weak, [](InfoMoviePlayerController& self) { self.playerItemDidReachEnd(); }));
            player->play();
        });
    });
}

void InfoMoviePlayerController::stopObservingItem()
{
    if (!m_player)
        return;
    // The end callback is cleared first, so the old player can no longer bring up the controls
    // once it is replaced or stopped.
    m_player->setDidPlayToEnd(nullptr);
    m_player->pause();
    m_player->view()->removeFromSuperview();
    m_player.reset();
}

void InfoMoviePlayerController::playerItemDidReachEnd() { setMoviePlayerControlsHidden(false); }

// Toggles rather than shows: a tap while the bar is up hides it.
void InfoMoviePlayerController::showControls() { setMoviePlayerControlsHidden(!m_moviePlayerControlsHidden); }

void InfoMoviePlayerController::nextClip()
{
    assertMainThread();
    setMoviePlayerControlsHidden(true);
    playNextClipOrEnd();
}

void InfoMoviePlayerController::previousClip()
{
    assertMainThread();
    // Steps back two because the index already points past the current clip: with clip 3 playing
    // the index is 3, becomes 1, and playNextClipOrEnd plays the second clip and sets it to 2.
    // From the first clip it clamps to 0 and replays it.
    m_nextClipIndex = std::max(0L, m_nextClipIndex - 2);
    setMoviePlayerControlsHidden(true);
    playNextClipOrEnd();
}

void InfoMoviePlayerController::repeatClip()
{
    assertMainThread();
    setMoviePlayerControlsHidden(true);
    // Restarts the installed clip; with none installed, as after a failed load, only the bar is
    // hidden.
    if (m_player) {
        m_player->seekToStart();
        m_player->play();
    }
}

void InfoMoviePlayerController::quitClips()
{
    assertMainThread();
    m_nextClipIndex = 0;
    m_clipsToPlay.clear();
    // Raising the generation drops any load still under way, so a late clip cannot start after
    // quitting.
    ++m_loadGeneration;
    setMoviePlayerControlsHidden(true);
    stopObservingItem();
    m_currentClipName.clear();
    // Told on every quit, including the automatic one after the last clip.
    if (auto delegate = m_delegate.lock())
        delegate->infoMoviePlayerControllerDidFinish(*this);
}
