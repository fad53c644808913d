#pragma once
// RecorderFunctionSelection: the recorder's four camera functions (exposure, focus,
// white balance, zoom, in the order of their buttons), the one shown in the
// function container, and the sequences they play.  Choosing a function
// opens the container and the memory-slot panel with it, and the sequence
// panel follows it; choosing none closes the container and the memory-slot
// and sequence panels.  The choice changes at once, so a tap while the
// container is still closing is kept (only the old view's removal waits for
// the animation).  The play button shows selected while any function's
// sequence plays, one bit per function.
//
// Ownership: owned by the recorder screen, which it reaches weakly; owns the
// function controllers for the life of the screen.
// Threading: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

class Button;
class CameraRecorderViewController;
class FunctionViewController;
class View;

class RecorderFunctionSelection final : public std::enable_shared_from_this<RecorderFunctionSelection> {
public:
    static std::shared_ptr<RecorderFunctionSelection> create(std::weak_ptr<CameraRecorderViewController> screen,
        std::shared_ptr<View> functionContainer, std::shared_ptr<Button> sequenceControlButton,
        std::shared_ptr<Button> playSequenceButton);

    // Makes the controllers, each with its button and its bit of the sequence-playing state.
    void loadFunctionControllers(const std::vector<std::shared_ptr<Button>>& buttons);
    const std::vector<std::shared_ptr<FunctionViewController>>& functionControllers() const
    {
        return m_functionControllers;
    }
    const std::shared_ptr<FunctionViewController>& currentFunctionViewController() const
    {
        return m_currentFunctionViewController;
    }
    const std::shared_ptr<FunctionViewController>& previousFunctionViewController() const
    {
        return m_previousFunctionViewController;
    }
    void setCurrentFunctionViewController(std::shared_ptr<FunctionViewController> controller);
    // The function of a button: closed when it is the current one, else made current.
    void toggleFunctionAtIndex(std::size_t index);

    void playSequencdeControlTapped();
    void stopAllSequences();
    void updatePlaySequenceButtonState();
    unsigned sequencePlayingState() const { return m_sequencePlayingState; }

private:
    RecorderFunctionSelection(std::weak_ptr<CameraRecorderViewController> screen,
        std::shared_ptr<View> functionContainer, std::shared_ptr<Button> sequenceControlButton,
        std::shared_ptr<Button> playSequenceButton);
    void removeFunctionView(const std::shared_ptr<FunctionViewController>& controller);
    void showFunctionView(const std::shared_ptr<FunctionViewController>& controller);

    std::weak_ptr<CameraRecorderViewController> m_screen;
    std::shared_ptr<View> m_functionContainerView;
    std::shared_ptr<Button> m_sequenceControlButton;
    std::shared_ptr<Button> m_playSequenceButton;
    std::vector<std::shared_ptr<FunctionViewController>> m_functionControllers;
    std::shared_ptr<FunctionViewController> m_currentFunctionViewController;
    std::shared_ptr<FunctionViewController> m_previousFunctionViewController;
    // Views still in the function container while it slides out.
    std::vector<std::shared_ptr<FunctionViewController>> m_leavingFunctionViewControllers;
    std::uint64_t m_functionSelectionGeneration = 0;
    unsigned m_sequencePlayingState = 0;
};
