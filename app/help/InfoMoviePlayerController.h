#pragma once
// InfoMoviePlayerController: plays the tutorial clips of one help category
// one after another inside the help overlay, with small controls
// (previous, repeat, next, quit and "N of M") that show on a tap on the
// picture and at the end of each clip.  The overlay tells it the state of
// the category's download: 0 idle, 1 downloading, 2 failed, 3 available,
// 4 waiting (on screen until the download ends).  A clip whose load
// finishes after a newer clip was asked for, or after quitting, is dropped.
//
// Ownership: the help overlay holds it as a child; its delegate is weak.
// Threading: main thread only; clip loads finish on other threads and hop
// to the main queue.

#include "app/help/InfoMoviePlayerControllerDelegate.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Button;
class Label;
class HelpPlayer;

enum InfoResourceState : unsigned {
    InfoResourceStateIdle = 0,
    InfoResourceStateDownloading = 1,
    InfoResourceStateFailed = 2,
    InfoResourceStateAvailable = 3,
    InfoResourceStateWaiting = 4,
};

class InfoMoviePlayerController : public ViewController {
public:
    static std::shared_ptr<InfoMoviePlayerController> create();
    // instantiateFromStoryBoardWithDelegate:
    static std::shared_ptr<InfoMoviePlayerController> instantiateFromStoryBoardWithDelegate(
        std::weak_ptr<InfoMoviePlayerControllerDelegate> delegate);
    // Where a clip's file is found; by default the shipped and downloaded on-demand resources.
    using ClipLocator = std::function<std::optional<URL>(const std::string& name)>;
    static void setClipLocator(ClipLocator locator);

    View* playerView() const;
    View* moviePlayerControls() const { return m_moviePlayerControls.get(); }
    Button* moviePlayerControlNext() const { return m_next.get(); }
    Button* moviePlayerControlPrevious() const { return m_previous.get(); }
    Label* moviePlayerClipInfoLabel() const { return m_clipInfoLabel.get(); }
    long nextClipIndex() const { return m_nextClipIndex; }
    bool moviePlayerControlsHidden() const { return m_moviePlayerControlsHidden; }
    void setMoviePlayerControlsHidden(bool hidden);
    std::weak_ptr<InfoMoviePlayerControllerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<InfoMoviePlayerControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::vector<std::string>& clipsToPlay() const { return m_clipsToPlay; }
    void setClipsToPlay(std::vector<std::string> clips) { m_clipsToPlay = std::move(clips); }
    unsigned resourceState() const { return m_resourceState; }
    void setResourceState(unsigned state);
    // The name of the clip loaded last, empty when none.
    const std::string& currentClipName() const { return m_currentClipName; }
    // Whether a clip is loaded and playing.
    bool isPlaying() const;

    void playClips();
    void playNextClipOrEnd();
    void loadClip(const std::optional<URL>& url);

    // Storyboard actions.
    void showControls();
    void nextClip();
    void previousClip();
    void repeatClip();
    void quitClips();

    void playerItemDidReachEnd();

    void loadView() override;
    void viewDidLoad() override;
    std::string className() const override { return "InfoMoviePlayerController"; }

protected:
    InfoMoviePlayerController() = default;

private:
    void configureMoviePlayerControls();
    void stopObservingItem();

    std::shared_ptr<View> m_playerHost;
    std::shared_ptr<HelpPlayer> m_player;
    std::shared_ptr<View> m_moviePlayerControls;
    std::shared_ptr<View> m_moviePlayerControlsBackground;
    std::shared_ptr<Button> m_next;
    std::shared_ptr<Button> m_previous;
    std::shared_ptr<Button> m_repeat;
    std::shared_ptr<Button> m_quit;
    std::shared_ptr<Label> m_clipInfoLabel;
    long m_nextClipIndex = 0;
    bool m_moviePlayerControlsHidden = true;
    std::weak_ptr<InfoMoviePlayerControllerDelegate> m_delegate;
    std::vector<std::string> m_clipsToPlay;
    unsigned m_resourceState = InfoResourceStateIdle;
    // Raised by every load and by quitting: a load that finishes under an older number is dropped.
    unsigned long m_loadGeneration = 0;
    std::string m_currentClipName;
};
