#pragma once
// RecorderPanelController: the five panels that slide over the recorder's picture:
// the control panel, the function container, the memory-slot panel, the
// sequence panel and the audio panel.  Whether each is open is kept in
// `state()`, set only by the operations that open and close it.  The layout
// reads that state and places each panel by the constant of one constraint,
// open at a fixed constant and closed just past the screen's edge; no
// decision reads a constraint back, so where a panel sits is never what it is.
//
// The sequence and audio panels attach later and count as closed until one
// is attached; asking to open a missing one changes nothing and the caller's
// completion still runs.  The two are never open together: opening the
// sequence panel sends the audio panel away first, and closing it brings the
// audio panel back as it left.
//
// Ownership: owned by the recorder screen, which it reaches weakly; holds the
// constraints and the attached sequence and audio panels, and shares the
// screen's views.
// Threading: main thread only.

#include "app/recorder/RecorderPanelState.h"

#include <functional>
#include <memory>

class AudioPanel;
class Button;
class CameraRecorderViewController;
class LayoutConstraint;
class SequencePanel;
class View;
class ViewController;

class RecorderPanelController final : public std::enable_shared_from_this<RecorderPanelController> {
public:
    // The screen's views the panels are placed among.
    struct Views {
        std::shared_ptr<View> screen;
        std::shared_ptr<View> interface;
        std::shared_ptr<View> controlPanel;
        // The control panel's background block, with the help overlay's button in it.
        std::shared_ptr<View> controlPanelBlock;
        std::shared_ptr<View> infoButton;
        std::shared_ptr<View> functionContainer;
        std::shared_ptr<View> memorySlotContainer;
        std::shared_ptr<View> audioContainer;
        std::shared_ptr<View> sequenceContainer;
        std::shared_ptr<View> magnifyLabel;
        std::shared_ptr<View> mainHexButtons;
        std::shared_ptr<Button> controlPanelButton;
        std::shared_ptr<Button> sequenceControlButton;
        // Takes the taps on the sequence button while it is disabled.
        std::shared_ptr<View> disabledSequenceView;
    };

    static constexpr double PanelAnimationDuration = 0.25;
    static constexpr double SequencePanelOpenConstant = 75;

    // Makes the panels' constraints; the panels start where the loading closes them.
    static std::shared_ptr<RecorderPanelController> create(
        std::weak_ptr<CameraRecorderViewController> screen, Views views);

    const RecorderPanelState& state() const { return m_state; }

    LayoutConstraint* controlPanelTopConstraint() const { return m_controlPanelTopConstraint.get(); }
    LayoutConstraint* functionContainerBottomConstraint() const { return m_functionContainerBottomConstraint.get(); }
    double functionContainerBottomConstraintInitialValue() const
    {
        return m_functionContainerBottomConstraintInitialValue;
    }
    LayoutConstraint* memorySlotViewLeftConstraint() const { return m_memorySlotViewLeftConstraint.get(); }
    LayoutConstraint* sequenceViewLeftConstraint() const { return m_sequenceViewLeftConstraint.get(); }
    LayoutConstraint* sequenceContainerWidth() const { return m_sequenceContainerWidth.get(); }
    LayoutConstraint* audioControllerRightConstraint() const { return m_audioControllerRightConstraint.get(); }
    LayoutConstraint* quickZoomLabelTrailingConstraint() const { return m_quickZoomLabelTrailingConstraint.get(); }

    double leftMarginToInterface() const;
    double topMarginToInterface() const;
    double rightMarginToInterface() const;
    double bottomMarginToInterface() const;
    // At each layout of the screen: the sequence panel keeps its width and, closed, its place past the edge.
    void screenDidLayout(double width);
    void updateConstraintsAnimated(bool animated, std::function<void(bool finished)> completion);
    void updateQuickZoomLabelConstraint();

    // The control panel, after the screen has laid out and refreshed its disk level.
    void showControlPanel(bool show, bool animated);
    bool isControlPanelHidden() const { return m_state.controlPanel == PanelPosition::Closed; }

    // The function container: the loading reads its open constant, then closes it.
    void closeFunctionContainerAtLoad();
    void setFunctionContainerOpen(bool open);

    void showMemorySlotsViewController(bool show, bool animated);
    bool isMemorySlotContainerViewHidden() const { return m_state.memorySlots == PanelPosition::Closed; }

    const std::shared_ptr<SequencePanel>& sequenceViewController() const { return m_sequenceViewController; }
    void setSequenceViewController(std::shared_ptr<SequencePanel> panel);
    void showSequenceViewController(bool show, bool animated, std::function<void()> completion);
    bool isSequenceViewControllerHidden() const { return m_state.sequencePanel == PanelPosition::Closed; }

    const std::shared_ptr<AudioPanel>& audioController() const { return m_audioController; }
    void setAudioController(std::shared_ptr<AudioPanel> panel);
    void showAudioMeter(bool show, bool animated, std::function<void()> completion);
    bool isAudioControllerHidden() const { return m_state.audioPanel == PanelPosition::Closed; }
    bool isAudioOptionsHidden() const;
    bool wasShowingAudioMeter() const { return m_wasShowingAudioMeter; }
    // The audio panel's own request to come out: the sequence panel leaves first.
    void audioPanelWantsToShow(bool animated, std::function<void()> completion);
    // Makes `panel` the screen's child, filling `container`.
    void embedPanel(const std::shared_ptr<ViewController>& panel, View& container);

private:
    RecorderPanelController(std::weak_ptr<CameraRecorderViewController> screen, Views views);
    void makeConstraints();
    void placeControlPanel();
    void placeFunctionContainer();
    void placeMemorySlots();
    void placeSequencePanel();
    void placeAudioPanel();
    // Lets the attached panel go and attaches `panel` (which may be null) with the screen as its delegate.
    template <typename Panel, typename Delegate>
    void replacePanel(std::shared_ptr<Panel>& slot, std::shared_ptr<Panel> panel, std::shared_ptr<Delegate> delegate,
        View& container);

    std::weak_ptr<CameraRecorderViewController> m_screen;
    Views m_views;
    RecorderPanelState m_state;
    std::shared_ptr<SequencePanel> m_sequenceViewController;
    std::shared_ptr<AudioPanel> m_audioController;
    bool m_wasShowingAudioMeter = false;
    std::shared_ptr<LayoutConstraint> m_controlPanelTopConstraint;
    std::shared_ptr<LayoutConstraint> m_functionContainerBottomConstraint;
    double m_functionContainerBottomConstraintInitialValue = 0;
    std::shared_ptr<LayoutConstraint> m_memorySlotViewLeftConstraint;
    std::shared_ptr<LayoutConstraint> m_sequenceViewLeftConstraint;
    std::shared_ptr<LayoutConstraint> m_sequenceContainerWidth;
    std::shared_ptr<LayoutConstraint> m_audioControllerRightConstraint;
    std::shared_ptr<LayoutConstraint> m_quickZoomLabelTrailingConstraint;
};
