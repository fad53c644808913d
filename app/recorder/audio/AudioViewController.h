#pragma once
// AudioViewController: the recorder's audio panel.  Its meter strip (the
// level meter) shows whenever the panel is on screen; its options pane slides
// out beside it with the input choice (built-in microphone, or an external
// input through the input-route picker), the data sources and polar patterns
// of the current input, the input gain, the output route with its button, the
// output-volume picture and headphone monitoring.  Whether the panel as a
// whole is on screen is the recorder's business: the panel asks through its
// delegate and slides only its options pane.  The panel makes the app's
// changes to the session's input preferences and activates the session for
// monitoring; errors leave a breadcrumb and the panel as it is.
//
// Route changes refresh the panel; once `start` has run, a device plugged or
// unplugged (or a new route configuration) brings the whole panel out.  Level
// polling runs while the panel is on screen and the app is not in the
// background.  Monitoring plays the input in its own format, and is off and
// disabled while the output is the built-in speaker or receiver, or missing.
//
// Threading: main thread only, except the audio queue, which makes every
// change to the preferred input, data source and polar pattern.  What it sets
// is copied on main and checked again on the queue against the session's
// current lists, so a port or source gone in between is never set.

#include "app/recorder/audio/AudioLevelMeterViewController.h"
#include "app/recorder/audio/AudioPanel.h"
#include "app/recorder/audio/InputRouteViewControllerDelegate.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/media/capture/CaptureTypes.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioEngine;
class Button;
class DispatchQueue;
class ImageView;
class InputRouteViewController;
class Label;
class LayoutConstraint;
class SegmentedControl;
class Slider;
class VolumeView;
class Window;

class AudioViewController : public ViewController,
                            public AudioPanel,
                            public InputRouteViewControllerDelegate,
                            public GestureRecognizerDelegate {
public:
    using EngineFactory = std::function<std::shared_ptr<AudioEngine>()>;
    static constexpr double OptionsShownConstant = 5;
    static constexpr double SlideDuration = 0.25;
    // The gain slider's position while the input's gain cannot be set.
    static constexpr float AutomaticGainPosition = 0.76f;

    // Defaults: the shared audio session, the monitoring engine over its
    // microphone and the sound device, and the capture manager's levels.
    static std::shared_ptr<AudioViewController> create(std::shared_ptr<AudioSession> session = nullptr,
        EngineFactory engineFactory = nullptr, AudioLevelMeterViewController::LevelsSource levels = nullptr);
    ~AudioViewController() override;

    // AudioPanel.
    void setDelegate(std::weak_ptr<AudioViewControllerDelegate> delegate) override { m_delegate = std::move(delegate); }
    void start() override;
    void show(bool animated, bool fully, Completion completion) override;
    void hide(bool animated, bool fully, Completion completion) override;
    bool audioOptionsHidden() const override;
    void startPollingAudioLevels() override;
    void stopPollingAudioLevels() override;
    void stopHeadphoneMonitoring() override;

    std::shared_ptr<AudioViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    bool isReady() const { return m_ready; }
    bool isAnimating() const { return m_animating; }
    const std::shared_ptr<AudioSession>& audioSession() const { return m_audioSession; }
    AudioLevelMeterViewController* audioLevelController() const { return m_audioLevelController.get(); }
    // Made on the first start of monitoring.
    const std::shared_ptr<AudioEngine>& audioEngine() const { return m_audioEngine; }
    DispatchQueue& audioQueue() const { return *m_audioQueue; }
    const std::vector<AudioSessionPortDescription>& externalInputs() const { return m_externalInputs; }
    const std::optional<AudioSessionPortDescription>& currentExternalInput() const { return m_currentExternalInput; }
    const std::optional<AudioSessionPortDescription>& internalInput() const { return m_internalInput; }
    // The picker and its window, while shown.
    const std::shared_ptr<InputRouteViewController>& inputRouteController() const { return m_inputRouteController; }
    const std::shared_ptr<Window>& alertWindow() const { return m_alertWindow; }

    // Outlets.
    View* audioMeterContainer() const { return m_audioMeterContainer.get(); }
    View* audioOptionsContainer() const { return m_audioOptionsContainer.get(); }
    View* inputOptionsContainer() const { return m_inputOptionsContainer.get(); }
    View* gainControlContainer() const { return m_gainControlContainer.get(); }
    View* mpvContainer() const { return m_mpvContainer.get(); }
    Label* audioTitleLabel() const { return m_audioTitleLabel.get(); }
    Label* headphoneLabel() const { return m_headphoneLabel.get(); }
    Label* inputGainModeLabel() const { return m_inputGainModeLabel.get(); }
    Label* externalInputCountLabel() const { return m_externalInputCountLabel.get(); }
    Label* inputNameLabel() const { return m_inputNameLabel.get(); }
    Button* deviceInputButton() const { return m_deviceInputButton.get(); }
    Button* externalInputButton() const { return m_externalInputButton.get(); }
    Button* inputOptionsButton() const { return m_inputOptionsButton.get(); }
    Button* inputGainButton() const { return m_inputGainButton.get(); }
    const std::vector<std::shared_ptr<Button>>& dataSourceButtons() const { return m_dataSourceButtons; }
    const std::vector<std::shared_ptr<Button>>& polarButtons() const { return m_polarButtons; }
    ImageView* outputRouteImageView() const { return m_outputRouteImageView.get(); }
    ImageView* volumeImageView() const { return m_volumeImageView.get(); }
    Slider* gainSlider() const { return m_gainSlider.get(); }
    SegmentedControl* headphoneControl() const { return m_headphoneControl.get(); }
    VolumeView* volumeView() const { return m_volumeView.get(); }
    Button* routeButton() const { return m_routeButton.get(); }
    LayoutConstraint* audioOptionsRightConstraint() const { return m_audioOptionsRightConstraint.get(); }
    // The names of the pictures shown now (for automation and tests).
    const std::string& volumeImageName() const { return m_volumeImageName; }
    const std::string& externalInputImageName() const { return m_externalInputImageName; }
    const std::string& routeButtonImageName() const { return m_routeButtonImageName; }

    Color selectedTextColor() const;
    Color unselectedTextColor() const;
    Color disabledTextColor() const;

    // Layout.
    void configureView();
    void configureForCurrentRoute();
    void layoutForNoInput();
    void layoutForHeadphoneMonitoring();
    void layoutForCurrentInput(const AudioSessionPortDescription& port);
    void layoutDataSourcesForCurrentInput(const AudioSessionPortDescription& port);
    void layoutPolarPatternsForCurrentDataSource();
    void layoutForGain();
    void layoutVolume();
    static std::string volumeImageNameForVolume(float volume);
    // "headsetMic", "usbMic"... ("…Selected" when selected); empty for other port types.
    static std::string imageNameForExternalInput(AudioSessionPortType type, bool selected);
    std::shared_ptr<const Image> imageForExternalInput(const AudioSessionPortDescription& port, bool selected) const;
    bool isCurrentInputExternal() const;

    // Actions.
    void deviceInputTapped();
    void externalInputTapped();
    void audioDataSourceTapped(Button& button);
    void polarPatternTapped(Button& button);
    void inputOptionsTapped();
    void inputGainTapped();
    void volumeTapped();
    void headphoneMonitioringValueChange();
    void inputGainValueChanged();
    void audioMeterTapGesture();
    void swipeRightGesture();
    void audioLabelTapped();

    // Slides the options pane; while a slide runs the completion runs at once (finished NO) and nothing changes.
    void showAudioOptions(bool show, bool animated, std::function<void(bool finished)> completion);

    // Monitoring.
    bool startAudioEngine();
    void stopAudioEngine();

    // The built-in microphone follows the camera: reads the capture manager's
    // camera position, or takes it, and sets source and pattern on the queue.
    void setupInternalInputForCameraPosition();
    void setupInternalInputForCameraPosition(CaptureDevicePosition position);
    static std::optional<AudioSessionDataSourceDescription> datasourceForCameraPosition(
        const AudioSessionPortDescription& port, CaptureDevicePosition position);
    static std::optional<AudioSessionPolarPattern> polarPatternForDataSource(const AudioSessionDataSourceDescription& source);

    // `followingCamera`: the change is the built-in microphone turning with the
    // camera, which the panel made itself; it refreshes the panel but opens nothing.
    void audioRouteDidChange(AudioSessionRouteChangeReason reason, bool followingCamera = false);

    // The picker in a window of its own above all others.
    void createExternalInputAlert();
    void dismissInputRouteController();

    // InputRouteViewControllerDelegate.
    void inputRouteViewControllerDidSelectInputAtIndex(InputRouteViewController& controller, std::size_t index) override;
    std::size_t numberOfInputsForInputRouteViewController(InputRouteViewController& controller) override;
    InputRouteData inputRouteViewControllerInputRouteDataForIndex(InputRouteViewController& controller, std::size_t index) override;
    void inputRouteViewControllerDidCancel(InputRouteViewController& controller) override;

    // GestureRecognizerDelegate: the panel's taps wait for the screen's double taps to fail.
    bool gestureRecognizerShouldRequireFailureOf(GestureRecognizer& recognizer, GestureRecognizer& other) override;
    // The pane's swipe leaves a stroke that begins on one of its controls to that control.
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "AudioViewController"; }

private:
    AudioViewController(std::shared_ptr<AudioSession> session, EngineFactory engineFactory,
        AudioLevelMeterViewController::LevelsSource levels);
    // Runs `work` on the main queue while the panel is alive.
    void onMain(std::function<void(AudioViewController&)> work);
    void addObservers();
    void removeObservers();
    void addAvailableInput(const AudioSessionPortDescription& port);
    void styleButton(Button& button, const std::string& title);
    void layoutOptionsPane();
    void hidePanel(bool animated, Completion completion);
    double retractedConstant();

    std::shared_ptr<AudioSession> m_audioSession;
    EngineFactory m_engineFactory;
    std::weak_ptr<AudioViewControllerDelegate> m_delegate;
    std::shared_ptr<DispatchQueue> m_audioQueue;
    bool m_animating = false;
    bool m_ready = false;
    std::shared_ptr<AudioLevelMeterViewController> m_audioLevelController;
    std::shared_ptr<AudioEngine> m_audioEngine;
    std::shared_ptr<Window> m_alertWindow;
    std::shared_ptr<InputRouteViewController> m_inputRouteController;

    std::shared_ptr<VolumeView> m_volumeView;
    std::shared_ptr<Button> m_routeButton;
    std::vector<std::shared_ptr<Label>> m_labels;
    std::vector<std::shared_ptr<Button>> m_dataSourceButtons;
    std::vector<std::shared_ptr<Button>> m_polarButtons;
    std::vector<std::shared_ptr<Button>> m_rightButtons;
    std::shared_ptr<View> m_audioMeterContainer;
    std::shared_ptr<View> m_optionsHost;
    std::shared_ptr<View> m_audioOptionsContainer;
    std::shared_ptr<GestureRecognizer> m_optionsSwipe; // closes the pane
    std::shared_ptr<View> m_headerView;
    std::shared_ptr<View> m_inputOptionsContainer;
    std::shared_ptr<View> m_gainControlContainer;
    std::shared_ptr<View> m_mpvContainer;
    std::shared_ptr<Label> m_audioTitleLabel;
    std::shared_ptr<Label> m_headphoneLabel;
    std::shared_ptr<Label> m_monitoringLabel;
    std::shared_ptr<Label> m_inputGainModeLabel;
    std::shared_ptr<Label> m_externalInputCountLabel;
    std::shared_ptr<Label> m_inputNameLabel;
    std::shared_ptr<Button> m_deviceInputButton;
    std::shared_ptr<Button> m_externalInputButton;
    std::shared_ptr<Button> m_inputOptionsButton;
    std::shared_ptr<Button> m_inputGainButton;
    std::shared_ptr<ImageView> m_outputRouteImageView;
    std::shared_ptr<ImageView> m_volumeImageView;
    std::shared_ptr<Slider> m_gainSlider;
    std::shared_ptr<SegmentedControl> m_headphoneControl;
    std::vector<std::shared_ptr<View>> m_monitoringMarks;
    std::shared_ptr<LayoutConstraint> m_audioOptionsRightConstraint;

    std::vector<AudioSessionPortDescription> m_externalInputs;
    std::optional<AudioSessionPortDescription> m_currentExternalInput;
    std::optional<AudioSessionPortDescription> m_internalInput;
    std::optional<std::string> m_currentInputUID;
    std::string m_volumeImageName;
    std::string m_externalInputImageName;
    std::string m_routeButtonImageName;

    std::vector<ObserverToken> m_observers;
    ObserverToken m_routeChange;
    // Above 0 while the audio queue turns the built-in microphone with the camera.
    std::shared_ptr<std::atomic<int>> m_followingCamera = std::make_shared<std::atomic<int>>(0);
};
