#pragma once
// RecorderOverlayPresenter: the overlays the recorder screen opens.  The settings and
// clip-library overlays are peeking overlays, made at every tap or press on
// their buttons; the help overlay opens from the info button.  One peeking
// overlay is held at a time, from its making until its dismissal has ended,
// and only the one held is heeded.  While nothing is registered for a
// storyboard pair, its button does nothing and stops nothing.
//
// Ownership: owned by the recorder screen, which it reaches weakly and which
// stays the overlays' delegate and presenter.
// Threading: main thread only.

#include <functional>
#include <memory>
#include <string>

class CameraRecorderViewController;
class OverlayViewController;
class PeekingOverlayViewController;
class Touch3DButton;

class RecorderOverlayPresenter final : public std::enable_shared_from_this<RecorderOverlayPresenter> {
public:
    static std::shared_ptr<RecorderOverlayPresenter> create(std::weak_ptr<CameraRecorderViewController> screen,
        std::shared_ptr<Touch3DButton> settingsButton, std::shared_ptr<Touch3DButton> recordedClipsButton);

    const std::shared_ptr<PeekingOverlayViewController>& peekingOverlayViewController() const
    {
        return m_peekingOverlayViewController;
    }

    void infoButtonTapped();
    void presentOverlayViewController(const std::shared_ptr<OverlayViewController>& overlay);
    void overlayViewControllerWantsToClose();
    bool presentPeekingOverlayViewControllerWithIdentifier(const std::string& identifier, const std::string& storyboard,
        std::function<void(PeekingOverlayViewController&)> completion);
    void settingsButtonTapped(Touch3DButton& button);
    void recordedClipsButtonTapped(Touch3DButton& button);
    void peekingOverlayViewControllerWantsToClose(PeekingOverlayViewController& overlay);
    void peekingOverlayViewControllerWantsToGoFullScreen(PeekingOverlayViewController& overlay);

    void touchBeganWithForce(Touch3DButton& button, double force);
    void touchChangedWithForce(double force);
    void touchEnded();
    void touchCancelled();
    void didReachCommitForce();

private:
    RecorderOverlayPresenter(std::weak_ptr<CameraRecorderViewController> screen,
        std::shared_ptr<Touch3DButton> settingsButton, std::shared_ptr<Touch3DButton> recordedClipsButton);

    std::weak_ptr<CameraRecorderViewController> m_screen;
    std::shared_ptr<Touch3DButton> m_settingsButton;
    std::shared_ptr<Touch3DButton> m_recordedClipsButton;
    std::shared_ptr<PeekingOverlayViewController> m_peekingOverlayViewController;
};
