#pragma once
// CameraRecorderViewController: the root screen, alive for the whole
// process.  It shows the live picture with the recorder's controls over it,
// configures the capture session when it loads, hears every report of the
// capture engine, turns the engine's `recording` flag into the record
// button's state, the record counter, the disk-space indicator and the
// "clip recorded" event, and runs launcher shortcuts (apply a preset, start
// recording).
//
// Overlays open over it: the settings and clip-library overlays (peeking
// overlays, from taps and pressure on their buttons) and the help overlay
// (from the info button).  They are made through the storyboard registry at
// every tap or press; while nothing is registered for a pair the button does
// nothing and stops nothing.  One peeking overlay is held at a time, from its
// making until its dismissal has ended; the screen heeds only the overlay it
// holds.
//
// Five panels slide over the picture, each placed by the constant of one
// layout constraint and counted open or closed by that constant alone: the
// control panel, the function container (the current camera function), the
// memory-slot panel, the sequence panel and the audio panel.  The sequence
// and audio panels attach later, through setSequenceViewController and
// setAudioController; until one is attached it counts as closed, asking to
// open it changes nothing and the caller's completion still runs.  The
// sequence panel and the audio panel are never open together.
//
// Threading: main thread only.  Engine observations arrive on the engine's
// threads and only compare values there before hopping to main.

#include "app/core/capture/MovieWriterProtocol.h"
#include "app/core/capture/VideoCaptureSessionManagerDelegate.h"
#include "app/overlay/OverlayViewControllerDelegate.h"
#include "app/recorder/PreviewFraming.h"
#include "app/overlay/PeekingOverlayViewControllerDelegate.h"
#include "app/recorder/audio/AudioViewControllerDelegate.h"
#include "app/recorder/SequenceViewControllerDelegate.h"
#include "app/recorder/SplashScreenViewControllerDelegate.h"
#include "app/toolkit/Touch3DButtonDelegate.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/system/ShortcutItem.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioPanel;
class Button;
class FocusHelperController;
class FramingGrid;
class FunctionViewController;
class MemorySlotViewController;
class HardDriveSpaceIndicatorView;
class BatteryLevelView;
class HexButton;
class KXContextMenuView;
class Label;
class LayoutConstraint;
class LivePictureView;
class OverlayViewController;
class PeekingOverlayViewController;
class RecorderGestures;
class RecorderInspection;
class SequencePanel;
class SplashScreenViewController;
class Timer;
class Touch3DButton;
class VideoCaptureSessionManager;

class CameraRecorderViewController : public ViewController,
                                     public VideoCaptureSessionManagerDelegate,
                                     public SplashScreenViewControllerDelegate,
                                     public SequenceViewControllerDelegate,
                                     public AudioViewControllerDelegate,
                                     public Touch3DButtonDelegate,
                                     public PeekingOverlayViewControllerDelegate,
                                     public OverlayViewControllerDelegate {
public:
    static std::shared_ptr<CameraRecorderViewController> create();
    ~CameraRecorderViewController() override;

    std::shared_ptr<VideoCaptureSessionManager> sessionManager() const;

    // Views and controls.
    LivePictureView* previewView() const { return m_previewView.get(); }
    View* interface() const { return m_interface.get(); }
    Label* recordCounterLabel() const { return m_recordCounterLabel.get(); }
    Label* magnifyLabel() const { return m_magnifyLabel.get(); }
    Label* currentFunctionHUDLabel() const { return m_currentFunctionHUDLabel.get(); }
    HardDriveSpaceIndicatorView* hardDriveLevel() const { return m_hardDriveLevel.get(); }
    BatteryLevelView* batteryLevel() const { return m_batteryLevel.get(); }
    // In the header: shown while the take in progress is losing frames.
    Label* droppedFramesIndicator() const { return m_droppedFramesLabel.get(); }
    Button* recordButton() const { return m_recordButton.get(); }
    Button* playSequenceButton() const { return m_playSequenceButton.get(); }
    Button* controlPanelButton() const { return m_controlPanelButton.get(); }
    // Shown once a sequence panel is attached.
    Button* sequenceControlButton() const { return m_sequenceControlButton.get(); }
    Touch3DButton* settingsButton() const { return m_settingsButton.get(); }
    Touch3DButton* recordedClipsButton() const { return m_recordedClipsButton.get(); }
    // In the control panel; opens the help overlay.
    Button* infoButton() const { return m_infoButton.get(); }
    const std::vector<std::shared_ptr<Button>>& functionHUDButtons() const { return m_functionButtons; }
    SplashScreenViewController* splashController() const { return m_splashController.get(); }
    FramingGrid* framingGrid() const { return m_framingGrid.get(); }
    View* functionContainerView() const { return m_functionContainerView.get(); }
    View* memorySlotContainerView() const { return m_memorySlotContainerView.get(); }
    View* audioControllerContainerView() const { return m_audioControllerContainerView.get(); }
    View* sequenceContainerView() const { return m_sequenceContainerView.get(); }
    View* controlPanel() const { return m_controlPanel.get(); }
    View* mainHexButtons() const { return m_mainHexButtons.get(); }
    // The crop bars: top, bottom, left, right.
    const std::vector<std::shared_ptr<View>>& croppingGuides() const { return m_croppingGuides; }
    long recordedSeconds() const { return m_recordedSeconds; }
    bool isShowingVisibilityHelper() const { return m_isShowingVisibilityHelper; }
    bool hasObservers() const { return !m_observers.empty(); }

    // Set-up, in the order the loading runs them.
    void showSplashScreen();
    void shouldShowVisibilityHelper(bool);
    void configureView();
    void updateHeaderInfo();
    void configureSession();
    void loadFunctionControllers();
    void configureNotifications();

    // Capture-manager delegate.
    void videoCaptureSessionManager(VideoCaptureSessionManager& manager, const std::vector<Error>& errors) override;
    void videoCaptureSessionManagerSession(VideoCaptureSessionManager& manager, const Error& error) override;
    void videoCaptureSessionManagerSessionDidRestartFromError(VideoCaptureSessionManager& manager) override;
    void videoCaptureSessionManagerSessionWillStartSession(VideoCaptureSessionManager& manager) override;
    void videoCaptureSessionManagerSessionDidStartSession(VideoCaptureSessionManager& manager) override;
    void videoCaptureSessionManagerSessionDidStopSession(VideoCaptureSessionManager& manager) override;
    // The alert message for configuration errors, and whether the video input is missing.
    static std::string configurationErrorMessage(const std::vector<Error>& errors);
    static bool isVideoInputMissing(const std::vector<Error>& errors);

    // Record path.
    void toggleMovieRecording();
    void didChangeRecording(bool recording);
    void toggleRecordCounter(bool on);
    void updateRecordCounter();
    void setRecordCounterWithTotalSeconds(long total);
    void setRecordCounterWithTotalFrames(long frames, long frameRate);
    void timelapseFrameWritten(const Value& info);
    void didProcessRecordedClip();
    static std::string recordCounterText(long totalSeconds);
    static std::string timelapseCounterText(long frames, long frameRate);
    // The alert after a take that lost frames: how many of how many, and a lighter format.
    static std::string droppedFramesMessage(const VideoFrameCounts& counts);
    // The whole frame rate of a timelapse notification's rate.
    static long timelapseFrameRate(const Value& rate);

    // Shortcuts.
    const std::optional<ShortcutItem>& shortcutItem() const { return m_shortcutItem; }
    void setShortcutItem(std::optional<ShortcutItem> item);
    void handleShortcut();
    // The stored preset a shortcut item names, if it names one.
    static std::optional<std::string> presetIdentifier(const ShortcutItem& item);
    static bool storedPresetExists(const std::string& identifier);

    void addObservers();
    void removeObservers();

    // Shared with the gestures, panels and overlays.
    void showMessageHUDWithString(const std::string& text, double duration = 0.75);
    void resetAllFunctionsToAuto();
    void lockAllFunctionsToManual();
    void stopAllSequences();
    void mainViewWillDisappear();
    void configureFunctionControllers();
    void updateInterfaceForUserSettings();
    void updateFrameGrid();

    // Framing and orientation.  The crop bars mask what the chosen ratio
    // leaves out, the preview is inset so that the picture fills the rest, and
    // the framing grid covers exactly that.  A desktop window never turns: the
    // orientation setting turns the picture, the file and the inspection
    // window (a camera mounted upside down); the controls stay.
    void updateAspectRatio();
    void updateOrientation();
    void willRotateToOrientation(InterfaceOrientation orientation);
    const PreviewFraming& previewFraming() const { return m_previewFraming; }
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(InterfaceOrientation orientation) override;

    // Gestures on the picture, the radial menu and the inspection window.
    RecorderGestures& gestures() const { return *m_gestures; }
    RecorderInspection& inspection() const { return *m_inspection; }
    const std::shared_ptr<KXContextMenuView>& contextMenu() const;
    // Made on first read; existingFocusHelper() is null until then.
    const std::shared_ptr<FocusHelperController>& focusHelper();
    FocusHelperController* existingFocusHelper() const;
    void showFocusHelperAtPoint(Point point);
    Point devicePointForViewPoint(Point point);
    Rect focusHelperRect() const;
    void nextActiveFunction();
    void previousActiveFunction();

    // Camera functions and their panels.  A function tap while the container
    // is still closing takes effect at once (only the old view's removal
    // waits for the animation).
    static constexpr double PanelAnimationDuration = 0.25;
    static constexpr double SequencePanelOpenConstant = 75;
    const std::vector<std::shared_ptr<FunctionViewController>>& functionControllers() const { return m_functionControllers; }
    const std::shared_ptr<FunctionViewController>& currentFunctionViewController() const { return m_currentFunctionViewController; }
    const std::shared_ptr<FunctionViewController>& previousFunctionViewController() const { return m_previousFunctionViewController; }
    MemorySlotViewController* memorySlotViewController() const { return m_memorySlotViewController.get(); }
    void setCurrentFunctionViewController(std::shared_ptr<FunctionViewController> controller);
    void exposureControlTapped();
    void focusControlTapped();
    void whiteBalanceControlTapped();
    void zoomControlTapped();

    // Where the panels are.
    LayoutConstraint* controlPanelTopConstraint() const { return m_controlPanelTopConstraint.get(); }
    LayoutConstraint* functionContainerBottomConstraint() const { return m_functionContainerBottomConstraint.get(); }
    double functionContainerBottomConstraintInitialValue() const { return m_functionContainerBottomConstraintInitialValue; }
    LayoutConstraint* memorySlotViewLeftConstraint() const { return m_memorySlotViewLeftConstraint.get(); }
    LayoutConstraint* sequenceViewLeftConstraint() const { return m_sequenceViewLeftConstraint.get(); }
    LayoutConstraint* sequenceContainerWidth() const { return m_sequenceContainerWidth.get(); }
    LayoutConstraint* audioControllerRightConstraint() const { return m_audioControllerRightConstraint.get(); }
    LayoutConstraint* quickZoomLabelTrailingConstraint() const { return m_quickZoomLabelTrailingConstraint.get(); }
    // Margins of `interface` inside the screen's view, read from the current frames.
    double leftMarginToInterface() const;
    double topMarginToInterface() const;
    double rightMarginToInterface();
    double bottomMarginToInterface();

    void showControlPanel(bool show, bool animated);
    bool isControlPanelHidden() const;
    void toggleControlPanel();
    void showMemorySlotsViewController(bool show, bool animated);
    bool isMemorySlotContainerViewHidden() const;
    bool isFunctionContainerViewHidden() const { return !m_currentFunctionViewController; }
    // Lays the screen out at the constraints' new constants, over 0.25 s when animated.
    void updateConstraintsAnimated(bool animated, std::function<void(bool finished)> completion);
    // The quick-zoom label steps aside when the control panel comes close to the audio panel.
    void updateQuickZoomLabelConstraint();

    // The sequence panel.  Closing a closed panel returns at once without
    // running the completion.
    const std::shared_ptr<SequencePanel>& sequenceViewController() const { return m_sequenceViewController; }
    void setSequenceViewController(std::shared_ptr<SequencePanel> panel);
    void showSequenceViewController(bool show, bool animated, std::function<void()> completion);
    bool isSequenceViewControllerHidden();
    void toggleSequenceTable();
    void sequenceViewControllerWantsToHide(SequencePanel& panel) override;

    // The audio panel.
    const std::shared_ptr<AudioPanel>& audioController() const { return m_audioController; }
    void setAudioController(std::shared_ptr<AudioPanel> panel);
    void showAudioMeter(bool show, bool animated, std::function<void()> completion);
    bool isAudioControllerHidden() const;
    bool isAudioOptionsHidden() const;
    // The audio panel was open when the sequence panel opened, and comes back when it closes.
    bool wasShowingAudioMeter() const { return m_wasShowingAudioMeter; }
    void audioViewControllerWantsToHide(AudioPanel& panel, bool animated, std::function<void()> completion) override;
    void audioViewControllerWantsToShow(AudioPanel& panel, bool animated, std::function<void()> completion) override;
    bool audioViewControllerIsHidden(AudioPanel& panel) override;

    // Sequences.
    void playSequencdeControlTapped();
    void updatePlaySequenceButtonState();
    void disabledSequenceTapped();
    unsigned sequencePlayingState() const { return m_sequencePlayingState; }

    // Life cycle.
    void enteringBackground();
    void enteringForeground();
    void spashScreenViewControllerDidFinishAnimation(SplashScreenViewController& controller) override;

    // Overlays.  The storyboard pairs the overlays are made from.
    static constexpr const char* SettingsStoryboard = "settings";
    static constexpr const char* SettingsOverlayIdentifier = "SettingsSplitViewControllerSliding";
    static constexpr const char* LibraryStoryboard = "filmLibrary";
    static constexpr const char* LibraryOverlayIdentifier = "RecordedClipsSplitViewController";
    static constexpr const char* InfoStoryboard = "info";
    static constexpr const char* InfoOverlayIdentifier = "InfoViewController";
    const std::shared_ptr<PeekingOverlayViewController>& peekingOverlayViewController() const { return m_peekingOverlayViewController; }
    void infoButtonTapped();
    void presentOverlayViewController(const std::shared_ptr<OverlayViewController>& overlay);
    // Does nothing (and runs no completion) while an overlay is held or nothing
    // is registered for the pair; answers whether it presented one.
    bool presentPeekingOverlayViewControllerWithIdentifier(const std::string& identifier, const std::string& storyboard,
        std::function<void(PeekingOverlayViewController&)> completion);
    void settingsButtonTapped(Touch3DButton& button);
    void recordedClipsButtonTapped(Touch3DButton& button);
    void overlayViewControllerWantsToClose(OverlayViewController& overlay) override;
    void overlayViewControllerWillBeginClosing(OverlayViewController& overlay) override;
    void peekingOverlayViewControllerWantsToClose(PeekingOverlayViewController& overlay) override;
    void peekingOverlayViewControllerWantsToGoFullScreen(PeekingOverlayViewController& overlay) override;

    // Pressure on the settings and clip-library buttons peeks at their overlays.
    void touch3DButtonTouchBeganWithForce(Touch3DButton& button, double force) override;
    void touch3DButtonTouchChangedWithForce(Touch3DButton& button, double force) override;
    void touch3DButtonTouchEndedWithForce(Touch3DButton& button, double force) override;
    void touch3DButtonTouchCancelled(Touch3DButton& button) override;
    void touch3DButtonDidReachCommitForce(Touch3DButton& button) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return true; }
    std::string className() const override { return "CameraRecorderViewController"; }

protected:
    CameraRecorderViewController() = default;

private:
    std::shared_ptr<CameraRecorderViewController> self();
    std::weak_ptr<CameraRecorderViewController> weakSelf();
    void layoutInterface();
    void placeFramingGrid();
    void toggleFunctionAtIndex(std::size_t index);
    void removeFunctionView(const std::shared_ptr<FunctionViewController>& controller);
    void showFunctionView(const std::shared_ptr<FunctionViewController>& controller);
    void makePanelConstraints();
    void embedPanel(const std::shared_ptr<ViewController>& panel, View& container);
    // Lets the attached panel go and attaches `panel` (which may be null) with this screen as its delegate.
    template <typename Panel, typename Delegate>
    void replacePanel(std::shared_ptr<Panel>& slot, std::shared_ptr<Panel> panel, std::shared_ptr<Delegate> delegate, View& container);

    std::shared_ptr<LivePictureView> m_previewView;
    std::shared_ptr<View> m_interface;
    std::shared_ptr<View> m_header;
    std::shared_ptr<Label> m_settingsSummaryLabel;
    std::shared_ptr<Label> m_recordCounterLabel;
    std::shared_ptr<Label> m_magnifyLabel;
    std::shared_ptr<Label> m_currentFunctionHUDLabel;
    std::shared_ptr<HardDriveSpaceIndicatorView> m_hardDriveLevel;
    std::shared_ptr<BatteryLevelView> m_batteryLevel;
    std::shared_ptr<Label> m_droppedFramesLabel;
    std::shared_ptr<View> m_mainHexButtons;
    std::vector<std::shared_ptr<View>> m_mainHexBackgrounds;
    std::shared_ptr<Button> m_recordButton;
    std::shared_ptr<Button> m_controlPanelButton;
    std::shared_ptr<Button> m_playSequenceButton;
    std::shared_ptr<Button> m_sequenceControlButton;
    // Takes the taps on the sequence button while it is disabled.
    std::shared_ptr<View> m_disabledSequenceView;
    std::shared_ptr<Touch3DButton> m_settingsButton;
    std::shared_ptr<Touch3DButton> m_recordedClipsButton;
    std::shared_ptr<Button> m_infoButton;
    std::shared_ptr<PeekingOverlayViewController> m_peekingOverlayViewController;
    std::vector<std::shared_ptr<Button>> m_functionButtons;
    std::shared_ptr<View> m_controlPanel;
    std::vector<std::shared_ptr<View>> m_controlPanelBlocks;
    std::shared_ptr<View> m_functionContainerView;
    std::shared_ptr<View> m_memorySlotContainerView;
    std::shared_ptr<View> m_audioControllerContainerView;
    std::shared_ptr<View> m_sequenceContainerView;
    std::vector<std::shared_ptr<View>> m_croppingGuides;
    std::vector<std::shared_ptr<View>> m_croppingGuideFineLines;
    std::shared_ptr<FramingGrid> m_framingGrid;
    PreviewFraming m_previewFraming;
    std::shared_ptr<RecorderGestures> m_gestures;
    std::shared_ptr<RecorderInspection> m_inspection;
    std::shared_ptr<SplashScreenViewController> m_splashController;

    std::shared_ptr<Timer> m_recordCounterTimer;
    long m_recordedSeconds = 0;
    bool m_isShowingVisibilityHelper = false;
    unsigned m_sequencePlayingState = 0;
    std::vector<std::shared_ptr<FunctionViewController>> m_functionControllers;
    std::shared_ptr<FunctionViewController> m_currentFunctionViewController;
    std::shared_ptr<FunctionViewController> m_previousFunctionViewController;
    // Views still in the function container while it slides out.
    std::vector<std::shared_ptr<FunctionViewController>> m_leavingFunctionViewControllers;
    std::uint64_t m_functionSelectionGeneration = 0;
    std::shared_ptr<MemorySlotViewController> m_memorySlotViewController;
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
    std::optional<ShortcutItem> m_shortcutItem;
    std::vector<ObserverToken> m_observers;
    std::vector<ObserverToken> m_notifications;
};
