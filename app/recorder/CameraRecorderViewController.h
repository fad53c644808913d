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
// Five panels slide over the picture: the control panel, the function
// container (the current camera function), the memory-slot panel, the
// sequence panel and the audio panel.  Each is open or closed in the panel
// state (RecorderPanelController), which the layout reads to place it.  The
// sequence and audio panels attach later, through setSequenceViewController
// and setAudioController; until one is attached it counts as closed, asking
// to open it changes nothing and the caller's completion still runs.  The
// sequence panel and the audio panel are never open together.
//
// The screen is split by responsibility: RecorderControls (its controls),
// RecorderHeader (the strip along the top and the record counter),
// RecorderTake (the record path and launcher shortcuts),
// RecorderPanelController (panel state and placement),
// RecorderFunctionSelection (the current camera function and the sequences
// playing), RecorderOverlayPresenter, RecorderFraming, RecorderGestures and
// RecorderInspection.  The design's operations stay here and forward to
// them.  Gestures, the radial menu and automation see the screen only as a
// RecorderSurface; the view getters below are for tests and the app's
// assembly.
//
// Threading: main thread only.  Engine observations arrive on the engine's
// threads and only compare values there before hopping to main.

#include "app/core/capture/MovieWriterProtocol.h"
#include "app/core/capture/VideoCaptureSessionManagerDelegate.h"
#include "app/overlay/OverlayViewControllerDelegate.h"
#include "app/overlay/PeekingOverlayViewControllerDelegate.h"
#include "app/recorder/PreviewFraming.h"
#include "app/recorder/RecorderControls.h"
#include "app/recorder/RecorderFraming.h"
#include "app/recorder/RecorderFunctionSelection.h"
#include "app/recorder/RecorderGestures.h"
#include "app/recorder/RecorderHeader.h"
#include "app/recorder/RecorderInspection.h"
#include "app/recorder/RecorderOverlayPresenter.h"
#include "app/recorder/RecorderPanelController.h"
#include "app/recorder/RecorderSurface.h"
#include "app/recorder/RecorderTake.h"
#include "app/recorder/SequenceViewControllerDelegate.h"
#include "app/recorder/SplashScreenViewControllerDelegate.h"
#include "app/recorder/audio/AudioViewControllerDelegate.h"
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
class KXContextMenuView;
class Label;
class LayoutConstraint;
class LivePictureView;
class OverlayViewController;
class PeekingOverlayViewController;
class SequencePanel;
class SplashScreenViewController;
class Touch3DButton;
class VideoCaptureSessionManager;

class CameraRecorderViewController : public ViewController,
                                     public VideoCaptureSessionManagerDelegate,
                                     public SplashScreenViewControllerDelegate,
                                     public SequenceViewControllerDelegate,
                                     public AudioViewControllerDelegate,
                                     public Touch3DButtonDelegate,
                                     public PeekingOverlayViewControllerDelegate,
                                     public OverlayViewControllerDelegate,
                                     public RecorderSurface {
public:
    static std::shared_ptr<CameraRecorderViewController> create();
    ~CameraRecorderViewController() override;

    std::shared_ptr<VideoCaptureSessionManager> sessionManager() const override;

    // Views and controls.
    LivePictureView* previewView() const { return m_previewView.get(); }
    View* interface() const { return m_interface.get(); }
    Label* recordCounterLabel() const { return m_header->recordCounterLabel(); }
    Label* magnifyLabel() const { return m_controls.magnifyLabel.get(); }
    Label* currentFunctionHUDLabel() const { return m_controls.currentFunctionHUDLabel.get(); }
    HardDriveSpaceIndicatorView* hardDriveLevel() const { return &m_header->hardDriveLevel(); }
    BatteryLevelView* batteryLevel() const { return m_header->batteryLevel(); }
    // In the header: shown while the take in progress is losing frames.
    Label* droppedFramesIndicator() const { return m_header->droppedFramesIndicator(); }
    Button* recordButton() const { return m_controls.recordButton.get(); }
    Button* playSequenceButton() const { return m_controls.playSequenceButton.get(); }
    Button* controlPanelButton() const { return m_controls.controlPanelButton.get(); }
    // Shown once a sequence panel is attached.
    Button* sequenceControlButton() const { return m_controls.sequenceControlButton.get(); }
    Touch3DButton* settingsButton() const { return m_controls.settingsButton.get(); }
    Touch3DButton* recordedClipsButton() const { return m_controls.recordedClipsButton.get(); }
    // In the control panel; opens the help overlay.
    Button* infoButton() const { return m_controls.infoButton.get(); }
    SplashScreenViewController* splashController() const { return m_splashController.get(); }
    FramingGrid* framingGrid() const { return m_framing->framingGrid(); }
    View* functionContainerView() const { return m_controls.functionContainerView.get(); }
    View* memorySlotContainerView() const { return m_controls.memorySlotContainerView.get(); }
    View* audioControllerContainerView() const { return m_controls.audioControllerContainerView.get(); }
    View* sequenceContainerView() const { return m_controls.sequenceContainerView.get(); }
    View* controlPanel() const { return m_controls.controlPanel.get(); }
    // The crop bars: top, bottom, left, right.
    const std::vector<std::shared_ptr<View>>& croppingGuides() const { return m_croppingGuides; }
    long recordedSeconds() const { return m_take->recordedSeconds(); }
    bool isShowingVisibilityHelper() const { return m_isShowingVisibilityHelper; }
    bool hasObservers() const { return !m_observers.empty(); }

    // RecorderSurface.
    Rect frameOfArea(RecorderArea area) const override;
    Rect boundsOfArea(RecorderArea area) const override;
    double topOfShownHexButtons() const override;
    EdgeInsets screenSafeAreaInsets() const override;
    Point locationOfGesture(const GestureRecognizer& gesture, RecorderArea area) const override;
    Point locationOfTouch(const Touch& touch, RecorderArea area) const override;
    Point convertPointToScreen(Point point, const View& from) const override;
    bool isScreenView(const View& view) const override;
    std::optional<Point> windowPointOfControl(RecorderControl control) override;
    std::string whyControlTakesNoTap(RecorderControl control) const override;
    bool isWithinControl(const View& view, RecorderControl control) const override;
    void attachGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer, RecorderArea area) override;
    void insertAbovePicture(const std::shared_ptr<View>& view) override;
    Point pictureDevicePointForPoint(Point point) const override;
    void whenFirstPictureShows(std::function<void()> handler) override;
    RecorderStatus recorderStatus() const override;
    void setMagnifyText(const std::string& text) override;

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

    // Record path (RecorderTake, RecorderHeader).
    void toggleMovieRecording();
    void didChangeRecording(bool recording) { m_take->didChangeRecording(recording); }
    void toggleRecordCounter(bool on) { m_take->toggleRecordCounter(on); }
    void updateRecordCounter() { m_take->updateRecordCounter(); }
    void setRecordCounterWithTotalSeconds(long total) { m_header->setRecordCounterWithTotalSeconds(total); }
    void setRecordCounterWithTotalFrames(long frames, long frameRate)
    {
        m_header->setRecordCounterWithTotalFrames(frames, frameRate);
    }
    void timelapseFrameWritten(const Value& info) { m_take->timelapseFrameWritten(info); }
    void didProcessRecordedClip() { m_header->updateDiskLevel(); }
    static std::string recordCounterText(long total) { return RecorderHeader::recordCounterText(total); }
    static std::string timelapseCounterText(long frames, long frameRate)
    {
        return RecorderHeader::timelapseCounterText(frames, frameRate);
    }
    // The alert after a take that lost frames: how many of how many, and a lighter format.
    static std::string droppedFramesMessage(const VideoFrameCounts& counts)
    {
        return RecorderTake::droppedFramesMessage(counts);
    }
    // The whole frame rate of a timelapse notification's rate.
    static long timelapseFrameRate(const Value& rate) { return RecorderTake::timelapseFrameRate(rate); }

    // Shortcuts.
    const std::optional<ShortcutItem>& shortcutItem() const { return m_shortcutItem; }
    void setShortcutItem(std::optional<ShortcutItem> item);
    void handleShortcut()
    {
        if (auto item = std::exchange(m_shortcutItem, std::nullopt))
            m_take->runShortcut(*item);
    }
    // The stored preset a shortcut item names, if it names one.
    static std::optional<std::string> presetIdentifier(const ShortcutItem& item)
    {
        return RecorderTake::presetIdentifier(item);
    }
    static bool storedPresetExists(const std::string& identifier)
    {
        return RecorderTake::storedPresetExists(identifier);
    }

    void addObservers();
    void removeObservers();
    void observeCurrentSettingsValues();

    // Shared with the gestures, panels and overlays.
    void showMessageHUDWithString(const std::string& text, double duration = 0.75) override;
    void resetAllFunctionsToAuto() override;
    void lockAllFunctionsToManual() override;
    void stopAllSequences() { m_functions->stopAllSequences(); }
    void mainViewWillDisappear();
    void configureFunctionControllers();
    void updateInterfaceForUserSettings();
    void updateFrameGrid() { m_framing->updateFrameGrid(); }

    // Framing and orientation (RecorderFraming).
    void updateAspectRatio() { m_framing->updateAspectRatio(); }
    void updateOrientation() { m_framing->updateOrientation(); }
    void willRotateToOrientation(InterfaceOrientation orientation) { m_framing->willRotateToOrientation(orientation); }
    const PreviewFraming& previewFraming() const { return m_framing->previewFraming(); }
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override { return m_framing->supportedInterfaceOrientations(); }
    void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(InterfaceOrientation orientation) override;

    // Gestures on the picture, the radial menu and the inspection window.
    RecorderGestures& gestures() const { return *m_gestures; }
    RecorderInspection& inspection() const { return *m_inspection; }
    const std::shared_ptr<KXContextMenuView>& contextMenu() const override { return m_inspection->contextMenu(); }
    // Made on first read; existingFocusHelper() is null until then.
    const std::shared_ptr<FocusHelperController>& focusHelper() { return m_inspection->focusHelper(); }
    FocusHelperController* existingFocusHelper() const override
    {
        return m_inspection ? m_inspection->existingFocusHelper() : nullptr;
    }
    void showFocusHelperAtPoint(Point point) { m_inspection->showFocusHelperAtPoint(point); }
    Point devicePointForViewPoint(Point point) { return m_inspection->devicePointForViewPoint(point); }
    Rect focusHelperRect() const override { return m_gestures->focusHelperRect(); }
    void nextActiveFunction() { m_gestures->nextActiveFunction(); }
    void previousActiveFunction() { m_gestures->previousActiveFunction(); }

    // Camera functions and their panels (RecorderFunctionSelection).
    static constexpr double PanelAnimationDuration = RecorderPanelController::PanelAnimationDuration;
    static constexpr double SequencePanelOpenConstant = RecorderPanelController::SequencePanelOpenConstant;
    const std::vector<std::shared_ptr<FunctionViewController>>& functionControllers() const override
    {
        return m_functions->functionControllers();
    }
    const std::shared_ptr<FunctionViewController>& currentFunctionViewController() const override
    {
        return m_functions->currentFunctionViewController();
    }
    const std::shared_ptr<FunctionViewController>& previousFunctionViewController() const override
    {
        return m_functions->previousFunctionViewController();
    }
    MemorySlotViewController* memorySlotViewController() const { return m_memorySlotViewController.get(); }
    void setCurrentFunctionViewController(std::shared_ptr<FunctionViewController> controller) override
    {
        m_functions->setCurrentFunctionViewController(std::move(controller));
    }
    void exposureControlTapped() { m_functions->toggleFunctionAtIndex(0); }
    void focusControlTapped() { m_functions->toggleFunctionAtIndex(1); }
    void whiteBalanceControlTapped() { m_functions->toggleFunctionAtIndex(2); }
    void zoomControlTapped() { m_functions->toggleFunctionAtIndex(3); }

    // Where the panels are (RecorderPanelController): their state, and the constraints that layout sets from it.
    RecorderPanelController& panels() const { return *m_panels; }
    const RecorderPanelState& panelState() const { return m_panels->state(); }
    LayoutConstraint* controlPanelTopConstraint() const { return m_panels->controlPanelTopConstraint(); }
    LayoutConstraint* functionContainerBottomConstraint() const
    {
        return m_panels->functionContainerBottomConstraint();
    }
    double functionContainerBottomConstraintInitialValue() const
    {
        return m_panels->functionContainerBottomConstraintInitialValue();
    }
    LayoutConstraint* memorySlotViewLeftConstraint() const { return m_panels->memorySlotViewLeftConstraint(); }
    LayoutConstraint* sequenceViewLeftConstraint() const { return m_panels->sequenceViewLeftConstraint(); }
    LayoutConstraint* sequenceContainerWidth() const { return m_panels->sequenceContainerWidth(); }
    LayoutConstraint* audioControllerRightConstraint() const { return m_panels->audioControllerRightConstraint(); }
    LayoutConstraint* quickZoomLabelTrailingConstraint() const { return m_panels->quickZoomLabelTrailingConstraint(); }
    // Margins of `interface` inside the screen's view, read from the current frames.
    double leftMarginToInterface() const { return m_panels->leftMarginToInterface(); }
    double topMarginToInterface() const { return m_panels->topMarginToInterface(); }
    double rightMarginToInterface() const { return m_panels->rightMarginToInterface(); }
    double bottomMarginToInterface() const { return m_panels->bottomMarginToInterface(); }

    void showControlPanel(bool show, bool animated) override;
    bool isControlPanelHidden() const override { return m_panels->isControlPanelHidden(); }
    void toggleControlPanel();
    void showMemorySlotsViewController(bool show, bool animated) override
    {
        m_panels->showMemorySlotsViewController(show, animated);
    }
    bool isMemorySlotContainerViewHidden() const override { return m_panels->isMemorySlotContainerViewHidden(); }
    bool isFunctionContainerViewHidden() const { return !currentFunctionViewController(); }
    // Lays the screen out at the constraints' new constants, over 0.25 s when animated.
    void updateConstraintsAnimated(bool animated, std::function<void(bool)> completion)
    {
        m_panels->updateConstraintsAnimated(animated, std::move(completion));
    }
    // The quick-zoom label steps aside when the control panel comes close to the audio panel.
    void updateQuickZoomLabelConstraint() { m_panels->updateQuickZoomLabelConstraint(); }

    // The sequence panel.  Closing a closed panel returns at once without
    // running the completion.
    const std::shared_ptr<SequencePanel>& sequenceViewController() const override
    {
        return m_panels->sequenceViewController();
    }
    void setSequenceViewController(std::shared_ptr<SequencePanel> panel)
    {
        loadViewIfNeeded();
        m_panels->setSequenceViewController(std::move(panel));
    }
    void showSequenceViewController(bool show, bool animated, std::function<void()> completion)
    {
        m_panels->showSequenceViewController(show, animated, std::move(completion));
    }
    bool isSequenceViewControllerHidden() const override { return m_panels->isSequenceViewControllerHidden(); }
    void toggleSequenceTable();
    void sequenceViewControllerWantsToHide(SequencePanel& panel) override;

    // The audio panel.
    const std::shared_ptr<AudioPanel>& audioController() const override { return m_panels->audioController(); }
    void setAudioController(std::shared_ptr<AudioPanel> panel)
    {
        loadViewIfNeeded();
        m_panels->setAudioController(std::move(panel));
    }
    void showAudioMeter(bool show, bool animated, std::function<void()> completion)
    {
        m_panels->showAudioMeter(show, animated, std::move(completion));
    }
    bool isAudioControllerHidden() const override { return m_panels->isAudioControllerHidden(); }
    bool isAudioOptionsHidden() const override { return m_panels->isAudioOptionsHidden(); }
    // The audio panel was open when the sequence panel opened, and comes back when it closes.
    bool wasShowingAudioMeter() const { return m_panels->wasShowingAudioMeter(); }
    void audioViewControllerWantsToHide(AudioPanel& panel, bool animated, std::function<void()> completion) override;
    void audioViewControllerWantsToShow(AudioPanel&, bool animated, std::function<void()> completion) override
    {
        m_panels->audioPanelWantsToShow(animated, std::move(completion));
    }
    bool audioViewControllerIsHidden(AudioPanel& panel) override;

    // Sequences.
    void playSequencdeControlTapped() { m_functions->playSequencdeControlTapped(); }
    void updatePlaySequenceButtonState() { m_functions->updatePlaySequenceButtonState(); }
    void disabledSequenceTapped();
    unsigned sequencePlayingState() const { return m_functions->sequencePlayingState(); }

    // Life cycle.
    void enteringBackground();
    void enteringForeground();
    void spashScreenViewControllerDidFinishAnimation(SplashScreenViewController& controller) override;

    // Overlays (RecorderOverlayPresenter).  The storyboard pairs the overlays are made from.
    static constexpr const char* SettingsStoryboard = "settings";
    static constexpr const char* SettingsOverlayIdentifier = "SettingsSplitViewControllerSliding";
    static constexpr const char* LibraryStoryboard = "filmLibrary";
    static constexpr const char* LibraryOverlayIdentifier = "RecordedClipsSplitViewController";
    static constexpr const char* InfoStoryboard = "info";
    static constexpr const char* InfoOverlayIdentifier = "InfoViewController";
    const std::shared_ptr<PeekingOverlayViewController>& peekingOverlayViewController() const
    {
        return m_overlays->peekingOverlayViewController();
    }
    void infoButtonTapped() { m_overlays->infoButtonTapped(); }
    void presentOverlayViewController(const std::shared_ptr<OverlayViewController>& overlay)
    {
        m_overlays->presentOverlayViewController(overlay);
    }
    // Does nothing (and runs no completion) while an overlay is held or nothing
    // is registered for the pair; answers whether it presented one.
    bool presentPeekingOverlayViewControllerWithIdentifier(const std::string& identifier, const std::string& storyboard,
        std::function<void(PeekingOverlayViewController&)> completion)
    {
        return m_overlays->presentPeekingOverlayViewControllerWithIdentifier(
            identifier, storyboard, std::move(completion));
    }
    void settingsButtonTapped(Touch3DButton& button) { m_overlays->settingsButtonTapped(button); }
    void recordedClipsButtonTapped(Touch3DButton& button) { m_overlays->recordedClipsButtonTapped(button); }
    void overlayViewControllerWantsToClose(OverlayViewController&) override
    {
        m_overlays->overlayViewControllerWantsToClose();
    }
    void overlayViewControllerWillBeginClosing(OverlayViewController&) override { }
    void peekingOverlayViewControllerWantsToClose(PeekingOverlayViewController& overlay) override
    {
        m_overlays->peekingOverlayViewControllerWantsToClose(overlay);
    }
    void peekingOverlayViewControllerWantsToGoFullScreen(PeekingOverlayViewController& overlay) override
    {
        m_overlays->peekingOverlayViewControllerWantsToGoFullScreen(overlay);
    }

    // Pressure on the settings and clip-library buttons peeks at their overlays.
    void touch3DButtonTouchBeganWithForce(Touch3DButton& button, double force) override
    {
        m_overlays->touchBeganWithForce(button, force);
    }
    void touch3DButtonTouchChangedWithForce(Touch3DButton&, double force) override
    {
        m_overlays->touchChangedWithForce(force);
    }
    void touch3DButtonTouchEndedWithForce(Touch3DButton&, double) override { m_overlays->touchEnded(); }
    void touch3DButtonTouchCancelled(Touch3DButton&) override { m_overlays->touchCancelled(); }
    void touch3DButtonDidReachCommitForce(Touch3DButton&) override { m_overlays->didReachCommitForce(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return true; }
    std::string className() const override { return "CameraRecorderViewController"; }

protected:
    CameraRecorderViewController();

private:
    View* viewOfControl(RecorderControl control) const;
    std::shared_ptr<CameraRecorderViewController> self();
    std::weak_ptr<CameraRecorderViewController> weakSelf();
    void addButtonTargets();
    void layoutInterface();
    View* viewOfArea(RecorderArea area) const;

    std::shared_ptr<LivePictureView> m_previewView;
    std::shared_ptr<View> m_interface;
    std::unique_ptr<RecorderHeader> m_header;
    RecorderControls m_controls;
    std::vector<std::shared_ptr<View>> m_croppingGuides;
    std::vector<std::shared_ptr<View>> m_croppingGuideFineLines;
    std::unique_ptr<RecorderFraming> m_framing;
    std::shared_ptr<RecorderPanelController> m_panels;
    std::shared_ptr<RecorderTake> m_take;
    std::shared_ptr<RecorderFunctionSelection> m_functions;
    std::shared_ptr<RecorderOverlayPresenter> m_overlays;
    std::shared_ptr<RecorderGestures> m_gestures;
    std::shared_ptr<RecorderInspection> m_inspection;
    std::shared_ptr<SplashScreenViewController> m_splashController;

    bool m_isShowingVisibilityHelper = false;
    std::shared_ptr<MemorySlotViewController> m_memorySlotViewController;
    std::optional<ShortcutItem> m_shortcutItem;
    std::vector<ObserverToken> m_observers;
    // The values of the current settings object, which the engine corrects in
    // place (a camera switched, an apply adjusted): the header follows them.
    ObserverToken m_currentSettingsValues;
    bool m_interfaceUpdateQueued = false;
    std::vector<ObserverToken> m_notifications;
};
