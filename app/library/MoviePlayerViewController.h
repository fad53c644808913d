#pragma once
// MoviePlayerViewController: plays one recorded clip at a chosen speed — a
// play/pause and a stop button, a scrubber with elapsed and total time, a
// speed slider whose label reads the playback frame rate against the
// recorded one ("%1.0f/%1.0f fps"), and a playback volume slider.  The pitch
// of the sound follows the speed.  The library makes one for each opening,
// loads a clip into it for each play and dismisses it on its done button.
//
// The periodic time observation is one at most, on the current player, held
// weakly towards the controller; it is removed before another is added, when
// another clip is loaded, and when the player is unloaded (dismissal) or
// destroyed, so no scrubber update runs afterwards.
//
// A clip still being judged when it is loaded shows that it waits; play
// pressed meanwhile starts once the verdict lets it play, or the delegate
// is told why it cannot.
//
// Threading: main thread only; asset loading completes on a background queue
// and hops back.

#include "app/library/MoviePlayerViewControllerDelegate.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Time.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <vector>

class Button;
class Label;
class Player;
class PlayerItem;
class PlayerView;
class RecordedClip;
class Slider;

class MoviePlayerViewController : public ViewController {
public:
    static constexpr const char* StoryboardIdentifier = "MoviePlayerViewController";
    static constexpr double MinimumSpeed = 0.1;
    static constexpr double MaximumSpeed = 2.0;

    static std::shared_ptr<MoviePlayerViewController> create();
    static std::shared_ptr<MoviePlayerViewController> instantiateFromStoryBoardWithDelegate(
        std::weak_ptr<MoviePlayerViewControllerDelegate> delegate);
    ~MoviePlayerViewController() override;

    const std::shared_ptr<RecordedClip>& clip() const { return m_clip; }
    const std::shared_ptr<Player>& player() const { return m_player; }
    const std::shared_ptr<PlayerItem>& playerItem() const { return m_playerItem; }
    void setDelegate(std::weak_ptr<MoviePlayerViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    PlayerView* playerView() const { return m_playerView.get(); }
    Button* doneButton() const { return m_doneButton.get(); }
    Button* playButton() const { return m_playButton.get(); }
    Button* stopButton() const { return m_stopButton.get(); }
    Slider* frameRateSlider() const { return m_frameRateSlider.get(); }
    Slider* volumeSlider() const { return m_volumeSlider.get(); }
    Slider* scrubber() const { return m_scrubber.get(); }
    View* topBar() const { return m_topBar.get(); }
    View* bottomBar() const { return m_bottomBar.get(); }
    Label* frameRateLabel() const { return m_frameRateLabel.get(); }
    Label* startTimeLabel() const { return m_startTimeLabel.get(); }
    Label* endTimeLabel() const { return m_endTimeLabel.get(); }
    // Shown while the loaded clip waits for its verdict.
    Label* waitingLabel() const { return m_waitingLabel.get(); }
    bool hasTimeObserver() const { return m_timeObserver.isActive(); }
    bool isSeeking() const { return m_isSeeking; }
    bool isPaused() const { return m_isPaused; }
    void setIsPaused(bool paused);
    float restoreAfterScrubbingRate() const { return m_restoreAfterScrubbingRate; }
    bool controlBarsHidden() const { return m_controlBarsHidden; }
    // Why the loaded clip cannot be played, once that is known.
    const std::optional<Error>& playbackError() const { return m_playbackError; }
    void setControlBarsHidden(bool hidden);

    void loadClip(std::shared_ptr<RecordedClip> clip);
    // Lets go of the player, its item and every observation (the library's
    // dismissal); a later loadClip starts afresh.
    void unloadClip();
    void play();
    void start();
    void stop();
    void togglePause();
    void reset();

    // Actions.
    void tapGesture();
    void playButtonTapped();
    void stopButtonTapped();
    void doneButtonTapped();
    void frameRateSliderValueChanged();
    void beginScrubbing();
    void scrub(Slider* sender);
    void endScrubbing();

    void initScrubberTimer();
    void syncScrubber();
    void syncUI();
    void removePlayerTimeObserver();
    void resetLabels();
    void updateFrameRateLabel();
    Time playerItemDuration() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    std::string className() const override { return "MoviePlayerViewController"; }

private:
    MoviePlayerViewController() = default;
    bool clipFactsKnown() const;
    void configureControlsAppearance();
    void configureView();
    void customiseAllSliders();
    void assetLoaded(std::shared_ptr<RecordedClip> clip, std::shared_ptr<const class MovieAsset> asset);
    void statusChanged();
    void cannotPlay(Error error);
    void playerItemDidReachEnd();
    double scrubberInterval() const;
    void seekScrubberTo(const Slider& scrubber, double value);
    std::string elapsedText(double seconds) const;

    std::shared_ptr<RecordedClip> m_clip;
    std::shared_ptr<Player> m_player;
    std::shared_ptr<PlayerItem> m_playerItem;
    std::weak_ptr<MoviePlayerViewControllerDelegate> m_delegate;
    std::shared_ptr<PlayerView> m_playerView;
    std::shared_ptr<Button> m_doneButton;
    std::shared_ptr<Button> m_playButton;
    std::shared_ptr<Button> m_stopButton;
    std::shared_ptr<Slider> m_frameRateSlider;
    std::shared_ptr<Slider> m_volumeSlider;
    std::shared_ptr<Slider> m_scrubber;
    std::shared_ptr<View> m_topBar;
    std::shared_ptr<View> m_bottomBar;
    std::shared_ptr<Label> m_frameRateLabel;
    std::shared_ptr<Label> m_startTimeLabel;
    std::shared_ptr<Label> m_endTimeLabel;
    std::shared_ptr<Label> m_waitingLabel;
    std::vector<std::shared_ptr<Label>> m_labels;
    ObserverToken m_timeObserver;
    ObserverToken m_statusObservation;
    ObserverToken m_endObservation;
    std::uint64_t m_loadGeneration = 0;
    float m_restoreAfterScrubbingRate = 0;
    bool m_isSeeking = false;
    std::optional<Error> m_playbackError;
    std::optional<double> m_droppedScrubValue; // the newest scrubber place not yet sought
    bool m_isPaused = true;
    bool m_analyticScrubberUsed = false;
    bool m_analyticFrameRateSliderUsed = false;
    bool m_slidersCustomised = false; // the design's run-once token
    bool m_controlBarsHidden = false;
};
