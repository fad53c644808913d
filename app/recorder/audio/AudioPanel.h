#pragma once
// AudioPanel: what the recorder screen asks of the audio panel (level meter
// strip and options pane).  The panel attaches to the screen through
// CameraRecorderViewController::setAudioController, which makes the screen
// its delegate and, when the panel is also a ViewController, embeds its view
// in the screen's audio container.  The screen slides the whole panel; the
// panel slides its options pane and asks the screen, through the delegate,
// to slide the rest.
//
// Threading: main thread only.

#include <functional>
#include <memory>

class AudioViewControllerDelegate;

class AudioPanel {
public:
    using Completion = std::function<void()>;

    virtual ~AudioPanel() = default;

    virtual void setDelegate(std::weak_ptr<AudioViewControllerDelegate> delegate) = 0;
    // From now on route changes may bring the panel out.
    virtual void start() = 0;
    // `fully` brings out (or retracts) the options pane together with the
    // panel; otherwise one step at a time.  The completion may be null.
    virtual void show(bool animated, bool fully, Completion completion) = 0;
    virtual void hide(bool animated, bool fully, Completion completion) = 0;
    virtual bool audioOptionsHidden() const = 0;
    virtual void startPollingAudioLevels() = 0;
    virtual void stopPollingAudioLevels() = 0;
    virtual void stopHeadphoneMonitoring() = 0;
};
