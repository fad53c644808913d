/*
 * Plays one recorded clip under a top bar (done, volume) and a bottom bar (play, stop, times,
 * scrubber, speed, frames a second), and tells its delegate when the user is done or the clip
 * cannot play. loadClip waits for the clip's asset, then assetLoaded builds the item and player
 * and watches the item's status and its end. statusChanged enables play and starts the scrubber's
 * periodic observer. A load generation counter makes callbacks for replaced clips do nothing. The
 * seek flag and one dropped value keep at most one scrubber seek running at a time.
 */
#include "app/library/MoviePlayerViewController.h"

#include "app/library/RecordedClip.h"
#include "app/services/AnalyticsLogger.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKCameraValueText.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/player/Player.h"
#include "platform/media/player/PlayerItem.h"
#include "platform/media/player/PlayerView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Timescale for seek and observer times, a billionth of a second, so fractional seconds keep their
// precision.
constexpr std::int32_t seekTimeScale = 1000000000;
constexpr double barHeight = 52;

// Playback over recorded frames a second with no decimals: a 30 fps clip at speed 0.5 gives "15/30
// fps".
std::string fpsText(double playback, double recorded)
{
    char text[64];
    std::snprintf(text, sizeof text, "%1.0f/%1.0f fps", playback, recorded);
    return text;
}

}

std::shared_ptr<MoviePlayerViewController> MoviePlayerViewController::create()
{
    return std::shared_ptr<MoviePlayerViewController>(new MoviePlayerViewController);
}

// Falls back to a controller built in code when the storyboard yields none of this type, so the
// caller always gets one with its delegate set.
std::shared_ptr<MoviePlayerViewController> MoviePlayerViewController::instantiateFromStoryBoardWithDelegate(
    std::weak_ptr<MoviePlayerViewControllerDelegate> delegate)
{
    auto controller = std::dynamic_pointer_cast<MoviePlayerViewController>(
        Storyboard::instantiate("filmLibrary", StoryboardIdentifier));
    if (!controller)
        controller = create();
    controller->setDelegate(std::move(delegate));
    return controller;
}

// Closes any player and removes the observers before the controller goes away.
MoviePlayerViewController::~MoviePlayerViewController()
{
    unloadClip();
}

void MoviePlayerViewController::loadView()
{
    // Frames are only placeholders here; viewDidLayoutSubviews sets the real ones. The
    // accessibility identifiers are how automation finds the views, and LibraryAutomation reads
    // "player.picture".
    auto root = View::create(Rect(0, 0, 1280, 720));
    root->setBackgroundColor(Color::blackColor());
    m_playerView = PlayerView::create();
    m_playerView->setAccessibilityIdentifier("player.picture");
    root->addSubview(m_playerView);

    m_topBar = View::create();
    m_topBar->setBackgroundColor(Color::white(0, 0.55));
    m_doneButton = Button::create();
    m_doneButton->setAccessibilityIdentifier("player.done");
    m_volumeSlider = Slider::create();
    m_volumeSlider->setAccessibilityIdentifier("player.volume");
    m_topBar->addSubview(m_doneButton);
    m_topBar->addSubview(m_volumeSlider);

    m_bottomBar = View::create();
    m_bottomBar->setBackgroundColor(Color::white(0, 0.55));
    m_playButton = Button::create();
    m_playButton->setAccessibilityIdentifier("player.play");
    m_stopButton = Button::create();
    m_stopButton->setAccessibilityIdentifier("player.stop");
    m_scrubber = Slider::create();
    m_scrubber->setAccessibilityIdentifier("player.scrubber");
    m_frameRateSlider = Slider::create();
    m_frameRateSlider->setAccessibilityIdentifier("player.speed");
    m_frameRateLabel = Label::create();
    m_frameRateLabel->setAccessibilityIdentifier("player.frameRate");
    m_startTimeLabel = Label::create();
    m_startTimeLabel->setAccessibilityIdentifier("player.elapsed");
    m_endTimeLabel = Label::create();
    m_endTimeLabel->setAccessibilityIdentifier("player.total");
    m_waitingLabel = Label::create();
    m_waitingLabel->setAccessibilityIdentifier("player.waiting");
    m_waitingLabel->setHidden(true);
    // Added after the picture and before the bars, so the waiting text lies over the picture but
    // under both bars.
    root->addSubview(m_waitingLabel);
    std::shared_ptr<View> controls[] = { m_playButton, m_stopButton, m_startTimeLabel, m_scrubber, m_endTimeLabel,
        m_frameRateSlider, m_frameRateLabel };
    for (auto& control : controls)
        m_bottomBar->addSubview(control);
    // The three labels that configureView gives the small font and white text.
    m_labels = { m_frameRateLabel, m_startTimeLabel, m_endTimeLabel };
    root->addSubview(m_topBar);
    root->addSubview(m_bottomBar);
    setView(root);
}

void MoviePlayerViewController::viewDidLoad()
{
    assertMainThread();
    ViewController::viewDidLoad();
    auto weak = weakFrom(this);
    // Makes targets that hold the controller weakly, so the controls never keep it alive and a tap
    // after it is gone does nothing.
    auto action = [weak](void (MoviePlayerViewController::*method)()) {
        return [weak, method](Control&, const Event*) {
            if (auto self = weak.lock())
                (self.get()->*method)();
        };
    };
    m_doneButton->addTarget(ControlEventTouchUpInside, action(&MoviePlayerViewController::doneButtonTapped));
    m_playButton->addTarget(ControlEventTouchUpInside, action(&MoviePlayerViewController::playButtonTapped));
    m_stopButton->addTarget(ControlEventTouchUpInside, action(&MoviePlayerViewController::stopButtonTapped));
    m_frameRateSlider->addTarget(
        ControlEventValueChanged, action(&MoviePlayerViewController::frameRateSliderValueChanged));
    // A touch that misses the thumb is not a drag and ends without a touch-up:
    // pausing for it would leave playback stopped with no observer to resume.
    m_scrubber->addTarget(ControlEventTouchDown, [weak](Control& sender, const Event*) {
        if (auto self = weak.lock(); self && sender.isTracking())
            self->beginScrubbing();
    });
    // Each value change seeks; a change that arrives while a seek runs is stored instead, as scrub
    // explains.
    m_scrubber->addTarget(
        ControlEventValueChanged, bindWeak(weak, [](MoviePlayerViewController& self, Control& sender, const Event*) {
            self.scrub(dynamic_cast<Slider*>(&sender));
        }));
    // Every way a tracked touch can end restores the time observer and the rate saved by
    // beginScrubbing.
    m_scrubber->addTarget(ControlEventTouchUpInside | ControlEventTouchUpOutside | ControlEventTouchCancel,
        action(&MoviePlayerViewController::endScrubbing));
    m_volumeSlider->addTarget(ControlEventValueChanged, [weak](Control&, const Event*) {
        if (auto self = weak.lock(); self && self->m_player)
            self->m_player->setVolume(float(self->m_volumeSlider->value()));
    });
    m_playerView->addGestureRecognizer(TapGestureRecognizer::create(
        bindWeak(weak, [](MoviePlayerViewController& self, GestureRecognizer&) { self.tapGesture(); })));

    // Speed is a multiplier where 1 plays normally. Scrubber and volume are fractions from 0 to 1,
    // so a scrubber at 0.25 means a quarter of the clip.
    m_frameRateSlider->setMinimumValue(MinimumSpeed);
    m_frameRateSlider->setMaximumValue(MaximumSpeed);
    m_frameRateSlider->setValue(1.0);
    m_scrubber->setMinimumValue(0);
    m_scrubber->setMaximumValue(1);
    m_volumeSlider->setMinimumValue(0);
    m_volumeSlider->setMaximumValue(1);
    m_volumeSlider->setValue(1);

    // Starts paused with no player: play stays disabled, no time observer is added, and
    // syncScrubber only sets the minimum.
    m_isSeeking = false;
    setIsPaused(true);
    initScrubberTimer();
    syncScrubber();
    syncUI();
    configureControlsAppearance();
    configureView();
}

void MoviePlayerViewController::configureControlsAppearance()
{
    m_startTimeLabel->setText("");
    m_endTimeLabel->setText("");
}

void MoviePlayerViewController::configureView()
{
    m_playerView->setBackgroundColor(AppearanceHelper::hatchedLineColor());
    for (auto& label : m_labels) {
        if (auto font = AppearanceHelper::lightCondFontOfSize(12))
            label->setFont(*font);
        label->setTextColor(AppearanceHelper::whiteTextColor());
    }
    m_startTimeLabel->setTextAlignment(TextAlignment::Right);
    if (auto font = AppearanceHelper::lightCondFontOfSize(18))
        m_waitingLabel->setFont(*font);
    m_waitingLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_waitingLabel->setTextAlignment(TextAlignment::Center);
    m_waitingLabel->setText(Strings::localized("Checking the clip…"));
    m_doneButton->setTitle(Strings::localized("DONE"), ControlStateNormal);
    m_doneButton->setTitleColor(AppearanceHelper::whiteTextColor(), ControlStateNormal);
    if (auto font = AppearanceHelper::medCondFontOfSize(16))
        m_doneButton->titleLabel().setFont(*font);
    m_playButton->setImage(Image::named("moviePlayerPlay"), ControlStateNormal);
    m_playButton->setImage(Image::named("moviePlayerPause"), ControlStateSelected);
    m_stopButton->setImage(Image::named("moviePlayerStop"), ControlStateNormal);
}

// Example for a 1280-wide view: volume is min(220, 320) = 220 wide; play sits at x 8 and stop at
// 52, so times start at 100. Speed is min(180, 204.8) = 180, and the scrubber takes 1280 - 100 -
// 128 - 180 - 90 - 40 = 742, never less than 40.
void MoviePlayerViewController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    Rect b = view()->bounds();
    double w = b.size.width, h = b.size.height;
    m_playerView->setFrame(b);
    m_waitingLabel->setFrame(Rect(0, h / 2 - 20, w, 40));
    m_topBar->setFrame(Rect(0, 0, w, barHeight));
    m_doneButton->setFrame(Rect(12, 6, 80, barHeight - 12));
    double volumeWidth = std::min(220.0, w * 0.25);
    m_volumeSlider->setFrame(Rect(w - volumeWidth - 16, 6, volumeWidth, barHeight - 12));
    m_bottomBar->setFrame(Rect(0, h - barHeight, w, barHeight));
    double x = 8, y = 6, ch = barHeight - 12;
    m_playButton->setFrame(Rect(x, y, ch, ch));
    x += ch + 4;
    m_stopButton->setFrame(Rect(x, y, ch, ch));
    x += ch + 8;
    double speedWidth = std::min(180.0, w * 0.16), fpsWidth = 90, timeWidth = 64;
    double scrubberWidth = std::max(40.0, w - x - timeWidth * 2 - speedWidth - fpsWidth - 40);
    m_startTimeLabel->setFrame(Rect(x, y, timeWidth, ch));
    x += timeWidth + 8;
    m_scrubber->setFrame(Rect(x, y, scrubberWidth, ch));
    x += scrubberWidth + 8;
    m_endTimeLabel->setFrame(Rect(x, y, timeWidth, ch));
    x += timeWidth + 8;
    m_frameRateSlider->setFrame(Rect(x, y, speedWidth, ch));
    x += speedWidth + 8;
    m_frameRateLabel->setFrame(Rect(x, y, fpsWidth, ch));
}

// The play button shows the pause image, its selected state, while playing; before the view loads
// only the flag changes.
void MoviePlayerViewController::setIsPaused(bool paused)
{
    assertMainThread();
    m_isPaused = paused;
    if (m_playButton)
        m_playButton->setSelected(!paused);
}

void MoviePlayerViewController::setControlBarsHidden(bool hidden)
{
    assertMainThread();
    m_controlBarsHidden = hidden;
    // Loads the view first so that play() and others may call this before the controller is shown.
    // Alpha, not hidden, keeps the bars laid out.
    loadViewIfNeeded();
    m_topBar->setAlpha(hidden ? 0 : 1);
    m_bottomBar->setAlpha(hidden ? 0 : 1);
}

// A new clip clears the earlier playback error, so cannotPlay can report once for this clip.
void MoviePlayerViewController::loadClip(std::shared_ptr<RecordedClip> clip)
{
    assertMainThread();
    loadViewIfNeeded();
    m_clip = std::move(clip);
    m_playbackError.reset();
    resetLabels();
    // The asset callback below compares against this value; unloadClip also bumps it.
    auto generation = ++m_loadGeneration;
    auto path = m_clip ? m_clip->filePath() : std::nullopt;
    // Without a file path (the placeholder, or no clip) nothing is loaded.
    if (!path) {
        m_waitingLabel->setHidden(true);
        return;
    }
    auto weak = weakFrom(this);
    // Until its verdict is in (or in again, for one that was not checked), the clip shows that it waits.
    m_waitingLabel->setHidden(m_clip->isAssetLoaded() && m_clip->refusal() != MovieVerdict::NotChecked);
    // The clip's own movie, which the library has usually read already: the
    // player's decoder is then the only one to open the file again.
    m_clip->loadAsset([weak, generation, clip = m_clip] {
        auto self = weak.lock();
        // A clip loaded meanwhile (or an unload) wins over this one.
        if (!self || generation != self->m_loadGeneration)
            return;
        self->m_waitingLabel->setHidden(true);
        auto asset = clip->asset();
        // The clip's facts are in now.
        self->resetLabels();
        if (!asset) {
            BREADCRUMB("The asset's tracks were not loaded:\n%@", "the movie cannot be read");
            auto refusal = clip->refusalError();
            self->cannotPlay(
                refusal ? *refusal : makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie cannot be read"));
            return;
        }
        self->assetLoaded(clip, asset);
    });
}

// Removes the earlier item's observers and closes its player before building new ones, so none of
// the old notifications reaches the new item's state.
void MoviePlayerViewController::assetLoaded(std::shared_ptr<RecordedClip>, std::shared_ptr<const MovieAsset> asset)
{
    assertMainThread();
    removePlayerTimeObserver();
    m_statusObservation.remove();
    m_endObservation.remove();
    if (m_player)
        m_player->close();
    auto weak = weakFrom(this);
    m_playerItem = PlayerItem::create(std::move(asset));
    m_player = nullptr;
    // Initial delivers the current status at once as well as later changes. Both are posted to the
    // main thread because the item may report from another thread.
    m_statusObservation = m_playerItem->observe(
        "status", ObservingOptions::New | ObservingOptions::Initial, [weak](const ObservedChange&) {
            DispatchQueue::main()->async(bindWeak(weak, [](MoviePlayerViewController& self) { self.statusChanged(); }));
        });
    m_endObservation = NotificationCenter::defaultCenter().addObserver(
        PlayerItemDidPlayToEndTimeNotification, m_playerItem, [weak](const Notification&) {
            DispatchQueue::main()->async(
                bindWeak(weak, [](MoviePlayerViewController& self) { self.playerItemDidReachEnd(); }));
        });
    // The player is created after the observers are in place, so no status change is missed.
    m_player = Player::create(m_playerItem);
    m_player->setVolume(float(m_volumeSlider->value()));
    m_playerView->setPlayer(m_player);
    // Play pressed while the clip was judged starts now.
    if (!m_isPaused)
        m_player->setRate(float(m_frameRateSlider->value()));
}

// A failed item is reported through cannotPlay. Every status change then refreshes the play button
// and restarts the time observer, now that the duration may be known.
void MoviePlayerViewController::statusChanged()
{
    assertMainThread();
    if (m_playerItem && m_playerItem->status() == PlayerItemStatus::Failed) {
        auto error = m_playerItem->error();
        cannotPlay(error ? *error : makeMovieError(MovieErrorCode::DecodingFailed, "The movie cannot be decoded"));
    }
    syncUI();
    initScrubberTimer();
    m_scrubber->setEnabled(true);
}

// Said once per loaded clip; the owner decides what the user sees.
void MoviePlayerViewController::cannotPlay(Error error)
{
    assertMainThread();
    // Only the first failure reaches the delegate, and the player is stopped and marked paused.
    if (m_playbackError)
        return;
    BREADCRUMB("The clip cannot be played: %@", error.description());
    m_playbackError = error;
    if (m_player)
        m_player->setRate(0);
    setIsPaused(true);
    if (auto delegate = m_delegate.lock())
        delegate->moviePlayerViewControllerCannotPlayClip(*this, error);
}

// Each view is checked for null, so this also works before the view has loaded, as from the
// destructor.
void MoviePlayerViewController::unloadClip()
{
    assertMainThread();
    ++m_loadGeneration;
    if (m_waitingLabel)
        m_waitingLabel->setHidden(true);
    removePlayerTimeObserver();
    m_statusObservation.remove();
    m_endObservation.remove();
    if (m_player)
        m_player->close();
    if (m_playerView)
        m_playerView->setPlayer(nullptr);
    m_player = nullptr;
    m_playerItem = nullptr;
}

// At the end the player stops and rewinds, with speed back to 1.
void MoviePlayerViewController::playerItemDidReachEnd()
{
    assertMainThread();
    stop();
    reset();
}

// Hides the bars, tints the sliders on the first play only, rewinds and plays at normal speed.
void MoviePlayerViewController::play()
{
    assertMainThread();
    setControlBarsHidden(true);
    if (!m_slidersCustomised) {
        m_slidersCustomised = true;
        customiseAllSliders();
    }
    reset();
    start();
}

// A 240×2 picture whose gradient runs left to right from yellow to red, drawn on the played part
// of all three sliders.
void MoviePlayerViewController::customiseAllSliders()
{
    // The spectrum track, drawn as the played part of each slider.
    auto track = Image::render({ 240, 2 }, Image::defaultScale(), [](GraphicsContext& context) {
        context.drawLinearGradient(
            { AppearanceHelper::spectrumColorYellow(), AppearanceHelper::redColor() }, { 0, 1 }, { 0, 1 }, { 240, 1 });
    });
    for (auto* slider : { m_scrubber.get(), m_frameRateSlider.get(), m_volumeSlider.get() })
        slider->setMinimumTrackImage(track, ControlStateNormal);
}

// Always plays at rate 1 rather than the slider's speed; play() first puts the slider back to 1.
void MoviePlayerViewController::start()
{
    assertMainThread();
    setIsPaused(false);
    if (m_player)
        m_player->setRate(1.0f);
}

void MoviePlayerViewController::stop()
{
    assertMainThread();
    setIsPaused(true);
    if (m_player)
        m_player->setRate(0);
}

// Resuming uses the speed slider's value, so a speed chosen while paused takes effect here.
void MoviePlayerViewController::togglePause()
{
    assertMainThread();
    setIsPaused(!m_isPaused);
    if (m_player)
        m_player->setRate(m_isPaused ? 0.0f : float(m_frameRateSlider->value()));
}

// Returns to the start with speed 1 and the scrubber at 0; whether the player plays is left to the
// caller.
void MoviePlayerViewController::reset()
{
    // A player still at the start shows (or is decoding) the first picture already.
    if (m_player && m_player->currentTime().seconds() != 0)
        m_player->seekToTime(Time::zero());
    m_frameRateSlider->setValue(1.0);
    m_scrubber->setValue(0);
    updateFrameRateLabel();
}

void MoviePlayerViewController::tapGesture()
{
    assertMainThread();
    setControlBarsHidden(!m_controlBarsHidden);
}

void MoviePlayerViewController::playButtonTapped()
{
    assertMainThread();
    togglePause();
}

void MoviePlayerViewController::stopButtonTapped()
{
    assertMainThread();
    stop();
    reset();
}

// Stops playback and rewinds, but the delegate decides whether the controller goes away; the clip
// stays loaded.
void MoviePlayerViewController::doneButtonTapped()
{
    assertMainThread();
    if (m_player)
        m_player->setRate(0);
    reset();
    if (auto delegate = m_delegate.lock())
        delegate->moviePlayerViewControllerDoneButtonTapped(*this);
}

// While playing, a new speed applies at once; while paused it waits for togglePause. Either way
// the label follows and the change is noted for analytics.
void MoviePlayerViewController::frameRateSliderValueChanged()
{
    assertMainThread();
    if (!m_isPaused && m_player)
        m_player->setRate(float(m_frameRateSlider->value()));
    updateFrameRateLabel();
    m_analyticFrameRateSliderUsed = true;
}

// Until the item is ready to play the duration is invalid, which the scrubber and the time
// observer treat as unknown.
Time MoviePlayerViewController::playerItemDuration() const
{
    if (m_playerItem && m_playerItem->status() == PlayerItemStatus::ReadyToPlay)
        return m_playerItem->duration();
    return Time::invalid();
}

// Aims at a tick for every half point of scrubber travel: a 60 s clip on a 600-wide scrubber gives
// 0.5 × 60 / 600 = 0.05 s. An infinite duration uses 0.1 s.
double MoviePlayerViewController::scrubberInterval() const
{
    double duration = playerItemDuration().seconds();
    if (std::isinf(duration))
        return 0.1;
    double interval = 0.5 * duration / m_scrubber->bounds().size.width;
    // A scrubber not yet laid out has no width: fall back to a tenth of a second.
    return std::isfinite(interval) && interval > 0 ? interval : 0.1;
}

// Removing first keeps at most one observer. Without a player or a known non-zero duration no
// observer is added.
void MoviePlayerViewController::initScrubberTimer()
{
    removePlayerTimeObserver();
    Time duration = playerItemDuration();
    if (!m_player || !duration.isValid() || duration == Time::zero())
        return;
    auto weak = weakFrom(this);
    m_timeObserver = m_player->addPeriodicTimeObserver(Time::withSeconds(scrubberInterval(), seekTimeScale),
        bindWeak(weak, [](MoviePlayerViewController& self, Time) { self.syncScrubber(); }));
}

void MoviePlayerViewController::removePlayerTimeObserver()
{
    m_timeObserver.remove();
}

std::string MoviePlayerViewController::elapsedText(double seconds) const
{
    return VLKCameraValueText::stringFromTimeInSeconds(seconds, true);
}

// Maps the playing time onto the slider range: 15 s into a 60 s clip with range 0 to 1 puts the
// thumb at 0.25, and the elapsed label reads that time.
void MoviePlayerViewController::syncScrubber()
{
    Time duration = playerItemDuration();
    if (!duration.isValid()) {
        m_scrubber->setMinimumValue(0);
        return;
    }
    if (!duration.isNumeric())
        return;
    double seconds = duration.seconds();
    if (!(seconds > 0) || !m_player)
        return;
    double now = m_player->currentTime().seconds();
    double minimum = m_scrubber->minimumValue(), maximum = m_scrubber->maximumValue();
    m_scrubber->setValue(minimum + now * (maximum - minimum) / seconds);
    m_startTimeLabel->setText(elapsedText(now));
}

// Play is enabled only once the item is ready to play.
void MoviePlayerViewController::syncUI()
{
    bool ready = m_playerItem && m_playerItem->status() == PlayerItemStatus::ReadyToPlay;
    m_playButton->setEnabled(ready);
}

// Saves the current rate (0 when paused) for endScrubbing, stops the player, and removes the time
// observer so its ticks do not move the thumb under the finger.
void MoviePlayerViewController::beginScrubbing()
{
    assertMainThread();
    m_restoreAfterScrubbingRate = m_player ? m_player->rate() : 0;
    if (m_player)
        m_player->setRate(0);
    removePlayerTimeObserver();
}

// The scrubber counts as used for analytics even when there is no player to seek.
void MoviePlayerViewController::scrub(Slider* sender)
{
    assertMainThread();
    m_analyticScrubberUsed = true;
    if (!sender || !m_player)
        return;
    if (m_isSeeking) {
        // Dropped for now; the newest place is sought once the seek under way ends,
        // so the time follows the finger's whole travel.
        m_droppedScrubValue = sender->value();
        return;
    }
    seekScrubberTo(*sender, sender->value());
}

// Maps the slider value back to time: 0.25 of a 60 s clip seeks to 15 s. The elapsed label changes
// at once, before the seek ends. Any stored value is cleared because this seek replaces it.
void MoviePlayerViewController::seekScrubberTo(const Slider& scrubber, double value)
{
    Time duration = playerItemDuration();
    if (!duration.isNumeric())
        return;
    double minimum = scrubber.minimumValue(), maximum = scrubber.maximumValue();
    if (!(maximum > minimum))
        return;
    double seconds = duration.seconds() * (value - minimum) / (maximum - minimum);
    m_startTimeLabel->setText(elapsedText(seconds));
    m_isSeeking = true;
    m_droppedScrubValue.reset();
    auto weak = weakFrom(this);
    // The seek's completion may come from another thread, so it is posted to the main thread
    // before the flag is touched.
    m_player->seekToTime(Time::withSeconds(seconds, seekTimeScale), [weak](bool finished) {
        DispatchQueue::main()->async([weak, finished] {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_isSeeking = false;
            auto dropped = std::exchange(self->m_droppedScrubValue, std::nullopt);
            // A seek that was replaced (stop, done, another clip) leaves the place to its successor.
            if (finished && dropped && self->m_player)
                self->seekScrubberTo(*self->m_scrubber, *dropped);
        });
    });
}

// The observer is restarted only when the clip has a positive duration. A rate of 0, from
// scrubbing while paused, is not restored, so the player stays paused.
void MoviePlayerViewController::endScrubbing()
{
    assertMainThread();
    Time duration = playerItemDuration();
    if (!m_timeObserver.isActive() && duration.isNumeric() && duration.seconds() > 0)
        initScrubberTimer();
    if (m_restoreAfterScrubbingRate != 0) {
        if (m_player)
            m_player->setRate(m_restoreAfterScrubbingRate);
        m_restoreAfterScrubbingRate = 0;
    }
}

// The clip's facts come from its movie, which another thread may still be
// reading (a damaged header can take seconds): until it is in, they read as
// none rather than the main thread waiting for them.
bool MoviePlayerViewController::clipFactsKnown() const
{
    return m_clip && m_clip->isAssetLoaded();
}

// Labels are redrawn from the clip's facts: clips longer than an hour use the hours format for
// both times, and the total stays empty until the facts are known.
void MoviePlayerViewController::resetLabels()
{
    updateFrameRateLabel();
    bool known = clipFactsKnown();
    bool long_ = known && m_clip->isLongerThanOneHour();
    m_startTimeLabel->setText(long_ ? "00:00:00" : "00:00");
    m_endTimeLabel->setText(known ? VLKCameraValueText::stringFromTimeInSeconds(m_clip->duration(), !long_) : "");
}

// Before the clip's facts are known the recorded rate counts as 0, so the label reads "0/0 fps".
void MoviePlayerViewController::updateFrameRateLabel()
{
    double recorded = clipFactsKnown() ? m_clip->recordedFrameRate() : 0;
    m_frameRateLabel->setText(fpsText(recorded * m_frameRateSlider->value(), recorded));
}

// Sends one "film library" event each time the player leaves the screen. The duration and the
// frame rate are 0 when unknown, and the scrubber and speed entries appear only when those
// controls were used.
void MoviePlayerViewController::viewWillDisappear(bool animated)
{
    assertMainThread();
    ViewController::viewWillDisappear(animated);
    // A clip that could not be shown was not played.
    if (m_playbackError)
        return;
    ValueDictionary parameters { { "event type", Value("play clip") },
        { "clip duration", Value(clipFactsKnown() ? m_clip->duration() : 0.0) } };
    if (m_analyticScrubberUsed)
        parameters["scrubber used"] = Value("yes");
    if (m_analyticFrameRateSliderUsed) {
        parameters["frame rate"] = Value(double(clipFactsKnown() ? m_clip->recordedFrameRate() : 0));
        parameters["frame rate changed"] = Value("yes");
    }
    AnalyticsLogger::logEventWithName("film library", parameters);
}
