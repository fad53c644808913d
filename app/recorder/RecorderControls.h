#pragma once
// RecorderControls: the recorder's controls over the picture, built, styled
// and laid out together: the quick-zoom and message labels, the four
// function buttons and the sequence button along the left edge, the hexagon
// column on the right (settings, play, record, control panel, clips), the
// control panel with the help overlay's button, and the containers the panels
// slide in.  The screen wires their actions; the panel controller places the
// control panel and the containers.
//
// Ownership: a value of the recorder screen; the views sit in its interface.
// Threading: main thread only.

#include <memory>
#include <vector>

class Button;
class Label;
class Touch3DButton;
class View;

struct RecorderControls {
    // Adds the controls to `interface`, above what is there already.
    static RecorderControls build(View& interface);
    // Fonts, colours and images, applied when the screen configures its views.
    void configure();
    // The look that reads well over any picture.
    void showVisibilityHelper();
    void layout(double width, double height);

    std::shared_ptr<Label> magnifyLabel;
    std::shared_ptr<Label> currentFunctionHUDLabel;
    std::shared_ptr<View> functionContainerView;
    std::shared_ptr<View> memorySlotContainerView;
    std::shared_ptr<View> audioControllerContainerView;
    std::shared_ptr<View> sequenceContainerView;
    std::shared_ptr<View> controlPanel;
    std::shared_ptr<View> controlPanelBlock;
    std::shared_ptr<Button> infoButton;
    std::vector<std::shared_ptr<Button>> functionButtons;
    std::shared_ptr<Button> sequenceControlButton;
    // Takes the taps on the sequence button while it is disabled.
    std::shared_ptr<View> disabledSequenceView;
    std::shared_ptr<View> mainHexButtons;
    std::vector<std::shared_ptr<View>> mainHexBackgrounds;
    std::shared_ptr<Button> recordButton;
    std::shared_ptr<Touch3DButton> settingsButton;
    std::shared_ptr<Touch3DButton> recordedClipsButton;
    std::shared_ptr<Button> playSequenceButton;
    std::shared_ptr<Button> controlPanelButton;
};
