/*
 * Hosts the recorder screen and routes most of its work through helper objects built at load:
 * framing, header, controls, panels, take, function selection and overlays. Inspection and
 * gestures are built in viewDidLoad, and every helper gets a weak pointer back to this screen.
 * loadView builds the view tree and those helpers. viewDidLoad then runs the configuration steps
 * in order and asks the capture manager to configure the session. The manager's answer comes back
 * through the delegate methods here, which enable the controls, add observers and start the
 * session. Changes observed on other threads are sent to the main queue through weak bindings. The
 * RecorderArea and RecorderControl ids map to concrete views, so helpers reach views without
 * holding them.
 */
#include "app/recorder/CameraRecorderViewController.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/MovieWriterNotifications.h"
#include "app/core/capture/PreviewView.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/overlay/OverlayViewController.h"
#include "app/overlay/PeekingOverlayViewController.h"
#include "app/recorder/BatteryLevelView.h"
#include "app/recorder/FineLineView.h"
#include "app/recorder/FramingGrid.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/HardDriveSpaceIndicatorView.h"
#include "app/recorder/HexButton.h"
#include "app/recorder/HexView.h"
#include "app/recorder/LivePictureView.h"
#include "app/recorder/MemorySlotViewController.h"
#include "app/recorder/RecorderControls.h"
#include "app/recorder/RecorderFraming.h"
#include "app/recorder/RecorderFunctionSelection.h"
#include "app/recorder/RecorderGestures.h"
#include "app/recorder/RecorderHeader.h"
#include "app/recorder/RecorderInspection.h"
#include "app/recorder/RecorderMetrics.h"
#include "app/recorder/RecorderOverlayPresenter.h"
#include "app/recorder/RecorderStyle.h"
#include "app/recorder/RecorderTake.h"
#include "app/recorder/SequencePanel.h"
#include "app/recorder/SequenceViewController.h"
#include "app/recorder/SplashScreenViewController.h"
#include "app/recorder/audio/AudioPanel.h"
#include "app/recorder/audio/AudioViewController.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>

using namespace RecorderMetrics;
using RecorderStyle::makeLabel;

namespace {

// A configuration error with this code marks the video input as missing for isVideoInputMissing.
constexpr long VideoInputErrorCode = 90001;

} // namespace

std::shared_ptr<CameraRecorderViewController> CameraRecorderViewController::create()
{
    // The constructor is private, so the controller is only made through a shared_ptr, which
    // self() relies on.
    return std::shared_ptr<CameraRecorderViewController>(new CameraRecorderViewController());
}

CameraRecorderViewController::CameraRecorderViewController() = default;

CameraRecorderViewController::~CameraRecorderViewController() = default;

std::shared_ptr<CameraRecorderViewController> CameraRecorderViewController::self()
{
    // Valid only once the controller is owned by a shared_ptr, as create makes it.
    return std::static_pointer_cast<CameraRecorderViewController>(shared_from_this());
}

std::weak_ptr<CameraRecorderViewController> CameraRecorderViewController::weakSelf()
{
    return self();
}

std::shared_ptr<VideoCaptureSessionManager> CameraRecorderViewController::sessionManager() const
{
    // Always the shared manager, so whatever environment is installed decides which engine this
    // screen drives.
    return VideoCaptureSessionManager::sharedManager();
}

// Loading.

void CameraRecorderViewController::loadView()
{
    // A fixed starting size; layoutInterface and the autoresizing mask set in configureView follow
    // the real bounds afterwards.
    auto root = View::create(Rect(0, 0, 960, 540));
    root->setBackgroundColor(AppearanceHelper::blackColor());

    m_previewView = LivePictureView::create(root->bounds());
    root->addSubview(m_previewView);

    // Crop guides: four hatched bars with fine orange edges, sized by the framing code.
    for (int i = 0; i < 4; ++i) {
        auto guide = View::create();
        guide->setUserInteractionEnabled(false);
        root->addSubview(guide);
        m_croppingGuides.push_back(guide);
        auto line = FineLineView::create();
        line->setUserInteractionEnabled(false);
        root->addSubview(line);
        m_croppingGuideFineLines.push_back(line);
    }
    m_framing
        = std::make_unique<RecorderFraming>(weakSelf(), m_previewView, m_croppingGuides, m_croppingGuideFineLines);

    m_interface = View::create(root->bounds());
    root->addSubview(m_interface);
    // Header: what the camera records, the record counter, disk and battery.
    m_header = RecorderHeader::create();
    m_interface->addSubview(m_header->view());
    // The controls must exist before addButtonTargets and every helper below, which are handed
    // their views.
    m_controls = RecorderControls::build(*m_interface);
    addButtonTargets();

    m_panels = RecorderPanelController::create(weakSelf(),
        { root, m_interface, m_controls.controlPanel, m_controls.controlPanelBlock, m_controls.infoButton,
            m_controls.functionContainerView, m_controls.memorySlotContainerView,
            m_controls.audioControllerContainerView, m_controls.sequenceContainerView, m_controls.magnifyLabel,
            m_controls.mainHexButtons, m_controls.controlPanelButton, m_controls.sequenceControlButton,
            m_controls.disabledSequenceView });
    // The take writes the record counter, so it is given the header built above.
    m_take = RecorderTake::create(weakSelf(), m_controls.recordButton, *m_header);
    m_functions = RecorderFunctionSelection::create(
        weakSelf(), m_controls.functionContainerView, m_controls.sequenceControlButton, m_controls.playSequenceButton);
    m_overlays
        = RecorderOverlayPresenter::create(weakSelf(), m_controls.settingsButton, m_controls.recordedClipsButton);
    // The tree is handed over only once every helper holds its views.
    setView(root);
}

void CameraRecorderViewController::addButtonTargets()
{
    auto weak = weakSelf();
    // Wraps a member function in a weakly bound target, so a tap arriving after the controller is
    // gone does nothing.
    auto on = [weak](void (CameraRecorderViewController::*action)()) {
        return bindWeak(
            weak, [action](CameraRecorderViewController& self, Control&, const Event*) { (self.*action)(); });
    };
    m_controls.recordButton->addTarget(
        ControlEventTouchUpInside, on(&CameraRecorderViewController::toggleMovieRecording));
    // Settings and clips pass their own button to the handler, so they need their own lambdas
    // instead of on.
    m_controls.settingsButton->addTarget(
        ControlEventTouchUpInside, bindWeak(weak, [](CameraRecorderViewController& self, Control&, const Event*) {
            self.settingsButtonTapped(*self.m_controls.settingsButton);
        }));
    m_controls.recordedClipsButton->addTarget(
        ControlEventTouchUpInside, bindWeak(weak, [](CameraRecorderViewController& self, Control&, const Event*) {
            self.recordedClipsButtonTapped(*self.m_controls.recordedClipsButton);
        }));
    m_controls.infoButton->addTarget(ControlEventTouchUpInside, on(&CameraRecorderViewController::infoButtonTapped));
    m_controls.sequenceControlButton->addTarget(
        ControlEventTouchUpInside, on(&CameraRecorderViewController::toggleSequenceTable));
    m_controls.disabledSequenceView->addGestureRecognizer(TapGestureRecognizer::create(
        bindWeak(weak, [](CameraRecorderViewController& self, GestureRecognizer& recognizer) {
            // Only a finished tap counts; other recognizer states are ignored.
            if (recognizer.state() == GestureRecognizerState::Ended)
                self.disabledSequenceTapped();
        })));
}

void CameraRecorderViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    view()->setClipsToBounds(true);
    // Inspection and gestures are made before configureGestureRecognizers and
    // configureLongpressMenu use them below.
    m_inspection = RecorderInspection::create(weakSelf());
    m_gestures = RecorderGestures::create(weakSelf());
    // The splash goes in first, so it covers the screen while the rest is configured.
    showSplashScreen();
    shouldShowVisibilityHelper(false);
    configureView();
    updateHeaderInfo();
    m_gestures->configureGestureRecognizers();
    // Reads the shortcut item, so a shortcut set before loading picks the preset.
    configureSession();
    loadFunctionControllers();
    configureNotifications();
    m_inspection->configureLongpressMenu();
    showControlPanel(false, false);
    // Clamped at zero; e.g. a 960 wide interface gives 960 minus SequencePanelOpenConstant as the
    // container width.
    sequenceContainerWidth()->setConstant(std::max(0.0, m_interface->bounds().width() - SequencePanelOpenConstant));
    showSequenceViewController(false, false, nullptr);
    if (auto& panel = sequenceViewController())
        panel->closeOptionsDraw(false, nullptr);
    showMemorySlotsViewController(false, false);
    showAudioMeter(false, false, nullptr);

    // The audio panel is made at load, closed; it keeps clear of the right column's buttons.
    auto audioPanel = AudioViewController::create();
    // Right inset of SideColumnWidth so the panel's content stays out of the right column.
    audioPanel->view()->setSafeAreaInsets({ 0, 0, 0, SideColumnWidth });
    setAudioController(audioPanel);

    // The sequence panel too; its rows keep clear of the right column's buttons.
    auto sequencePanel = SequenceViewController::create();
    sequencePanel->view()->setSafeAreaInsets({ 0, 0, 0, SideColumnWidth });
    setSequenceViewController(sequencePanel);
}

void CameraRecorderViewController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    layoutInterface();
}

void CameraRecorderViewController::layoutInterface()
{
    Rect b = view()->bounds();
    double w = b.width(), h = b.height();
    m_interface->setFrame(b);
    // The splash follows the full bounds only while it still exists.
    if (m_splashController && m_splashController->isViewLoaded())
        m_splashController->view()->setFrame(b);
    updateAspectRatio();

    m_header->layout(w);
    m_controls.layout(w, h);

    // Panels are placed last, after the header and controls have their frames.
    m_panels->screenDidLayout(w);
}

void CameraRecorderViewController::showSplashScreen()
{
    m_splashController = SplashScreenViewController::create();
    m_splashController->setDelegate(std::static_pointer_cast<SplashScreenViewControllerDelegate>(self()));
    // Child containment order: add the child, add its view, then tell it it moved; the splash
    // removal reverses this.
    addChildViewController(m_splashController);
    auto splashView = m_splashController->view();
    splashView->setFrame(view()->bounds());
    splashView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->addSubview(splashView);
    m_splashController->didMoveToParentViewController(this);
}

void CameraRecorderViewController::shouldShowVisibilityHelper(bool)
{
    // The argument is not read: the panels always use the look that reads well over any picture.
    m_controls.showVisibilityHelper();
    if (auto panel = std::dynamic_pointer_cast<ViewController>(sequenceViewController());
        panel && panel->isViewLoaded())
        panel->view()->setAlpha(0.8);
    m_framing->useDarkGrid();
    m_isShowingVisibilityHelper = true;
}

void CameraRecorderViewController::configureView()
{
    m_framing->configure();
    view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_previewView->setBackgroundColor(AppearanceHelper::blackColor());
    m_header->configure();
    m_controls.configure();

    // This controller answers for both Touch3D buttons.
    auto delegate = std::static_pointer_cast<Touch3DButtonDelegate>(self());
    m_controls.settingsButton->setDelegate(delegate);
    m_controls.recordedClipsButton->setDelegate(delegate);
}

void CameraRecorderViewController::updateHeaderInfo()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    // Timelapse settings show a frame counter, others a seconds counter, both starting at zero.
    if (settings && settings->timelapse())
        setRecordCounterWithTotalFrames(0, 24);
    else
        setRecordCounterWithTotalSeconds(0);
}

void CameraRecorderViewController::configureSession()
{
    auto selection = SettingsSelection::current();
    // A shortcut carrying a preset identifier selects that stored preset; any other case uses the
    // current settings.
    if (auto& item = shortcutItem())
        if (auto identifier = presetIdentifier(*item))
            selection = SettingsSelection::stored(*identifier);
    // The result comes back through videoCaptureSessionManager, not through a return value.
    sessionManager()->configureSessionWithPreviewView(m_previewView->previewView(), weakSelf(), selection);
}

void CameraRecorderViewController::loadFunctionControllers()
{
    m_functions->loadFunctionControllers(m_controls.functionButtons);
    auto weak = weakSelf();
    m_controls.playSequenceButton->addTarget(ControlEventTouchUpInside,
        bindWeak(weak,
            [](CameraRecorderViewController& self, Control&, const Event*) { self.playSequencdeControlTapped(); }));
    m_controls.controlPanelButton->addTarget(ControlEventTouchUpInside,
        bindWeak(weak, [](CameraRecorderViewController& self, Control&, const Event*) { self.toggleControlPanel(); }));

    m_memorySlotViewController = MemorySlotViewController::create();
    m_panels->embedPanel(m_memorySlotViewController, *m_controls.memorySlotContainerView);
    Size memorySlotSize = m_memorySlotViewController->contentSize();
    // The container is sized to the slot controller's content size, fixed at load.
    LayoutConstraint::activate(
        { m_controls.memorySlotContainerView->widthAnchor().constraintEqualToConstant(memorySlotSize.width),
            m_controls.memorySlotContainerView->heightAnchor().constraintEqualToConstant(memorySlotSize.height) });
    // The flag was already set by shouldShowVisibilityHelper during viewDidLoad.
    m_memorySlotViewController->shouldShowVisibilityHelper(m_isShowingVisibilityHelper);

    // No function is current yet: the container waits below the screen.
    m_panels->closeFunctionContainerAtLoad();
}

void CameraRecorderViewController::configureNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    auto weak = weakSelf();
    using Self = CameraRecorderViewController;
    m_notifications.push_back(center.addObserver(ApplicationDidEnterBackgroundNotification, {},
        bindWeak(weak, [](Self& self, const Notification&) { self.enteringBackground(); })));
    m_notifications.push_back(center.addObserver(ApplicationDidBecomeActiveNotification, {},
        bindWeak(weak, [](Self& self, const Notification&) { self.enteringForeground(); })));
    // Posted on the thread that renamed the clip: updateLevel reads there and draws on main.
    m_notifications.push_back(center.addObserver(QVMDidProcessVideoClipNotification, {},
        bindWeak(weak, [](Self& self, const Notification&) { self.didProcessRecordedClip(); })));
    m_notifications.push_back(center.addObserver(QVMMovieFrameWrittenNotification, {},
        bindWeak(weak, [](Self& self, const Notification& n) { self.timelapseFrameWritten(n.object.value()); })));
    m_notifications.push_back(center.addObserver(AutoVideoCodecChangedNotification, {},
        bindWeak(weak, [](Self& self, const Notification&) { self.updateInterfaceForUserSettings(); })));
}

// Capture-manager delegate.

std::string CameraRecorderViewController::configurationErrorMessage(const std::vector<Error>& errors)
{
    // Each description gets a period and a space, then the localized hint follows; unlocalized,
    // errors A and B give "A. B.  Please check your permission settings."
    std::string message;
    for (auto& error : errors)
        message += error.localizedDescription + ". ";
    return message + Strings::localized(" Please check your permission settings.");
}

bool CameraRecorderViewController::isVideoInputMissing(const std::vector<Error>& errors)
{
    for (auto& error : errors)
        if (error.code == VideoInputErrorCode)
            return true;
    return false;
}

void CameraRecorderViewController::videoCaptureSessionManager(
    VideoCaptureSessionManager& manager, const std::vector<Error>& errors)
{
    assertMainThread();
    // Any error raises an alert, but only a missing video input disables the functions, play and
    // record.
    if (!errors.empty()) {
        auto alert
            = AlertController::create(Strings::localized("Failed configuration"), configurationErrorMessage(errors));
        alert->addAction({ Strings::localized("OK"), AlertController::ActionStyle::Default, nullptr });
        presentViewController(alert, true);
    }
    bool videoMissing = isVideoInputMissing(errors);
    for (auto& controller : functionControllers())
        controller->setDisabled(videoMissing);
    m_controls.playSequenceButton->setEnabled(!videoMissing);
    m_controls.recordButton->setEnabled(!videoMissing);
    // Configuration, observers, shortcut items and the session start happen only with a video
    // input.
    if (!videoMissing) {
        configureFunctionControllers();
        addObservers();
        SettingsManager::sharedManager()->updateApplicationShortcutItems();
        manager.startSession();
    }
    // Runs in both cases, so the header reflects the settings even without a camera.
    updateInterfaceForUserSettings();
}

void CameraRecorderViewController::videoCaptureSessionManagerSession(
    VideoCaptureSessionManager& manager, const Error& error)
{
    BREADCRUMB("Runtime error: %@", error.description());
    // The writer may still be finishing a clip: show what the engine says, not a guess.
    m_controls.recordButton->setSelected(manager.recording());
    stopAllSequences();
}

void CameraRecorderViewController::videoCaptureSessionManagerSessionDidRestartFromError(
    VideoCaptureSessionManager& manager)
{
    BREADCRUMB("Restarting session after runtime error");
    m_controls.recordButton->setSelected(manager.recording());
}

void CameraRecorderViewController::videoCaptureSessionManagerSessionWillStartSession(VideoCaptureSessionManager&) { }

void CameraRecorderViewController::videoCaptureSessionManagerSessionDidStartSession(VideoCaptureSessionManager&)
{
    // A pending shortcut is acted on once the session runs.
    handleShortcut();
}

void CameraRecorderViewController::videoCaptureSessionManagerSessionDidStopSession(VideoCaptureSessionManager&)
{
    stopAllSequences();
}

// Observers.

void CameraRecorderViewController::addObservers()
{
    // Makes repeat calls harmless; the observers are added once per configuration.
    if (!m_observers.empty())
        return;
    using Self = CameraRecorderViewController;
    auto weak = weakSelf();
    auto options = ObservingOptions::Old | ObservingOptions::New;
    auto manager = sessionManager();
    m_observers.push_back(manager->observe("recording", options, [weak](const ObservedChange& change) {
        bool oldValue = change.oldValue.value().toBool();
        bool newValue = change.newValue.value().toBool();
        // Only a real change of the recording flag is forwarded, as a main-queue call.
        if (oldValue != newValue)
            DispatchQueue::main()->async(bindWeak(weak, [newValue](Self& self) { self.didChangeRecording(newValue); }));
    }));
    m_observers.push_back(
        SettingsManager::sharedManager()->observe("currentSettings", options, [weak](const ObservedChange& change) {
            // Compares object identity: a new settings object, not an edited value, re-attaches
            // the key observer and refreshes the interface.
            if (change.oldValue.identity() != change.newValue.identity())
                DispatchQueue::main()->async(bindWeak(weak, [](Self& self) {
                    self.observeCurrentSettingsValues();
                    self.updateInterfaceForUserSettings();
                }));
        }));
    // Attaches to the current settings object now; later objects are picked up by the observer
    // above.
    observeCurrentSettingsValues();
    // A lock chosen in the radial menu is done once the camera leaves its one-shot mode.
    auto oneShotEnded = [weak](void (RecorderInspection::*finished)()) {
        return [weak, finished](const ObservedChange& change) {
            // Fires only when the mode leaves 1; e.g. 1 to 2 fires, while 1 to 1 and 2 to 1 do
            // not.
            if (change.oldValue.value().toInteger() != 1 || change.newValue.value().toInteger() == 1)
                return;
            DispatchQueue::main()->async(
                bindWeak(weak, [finished](Self& self) { (self.m_inspection.get()->*finished)(); }));
        };
    };
    m_observers.push_back(
        manager->observe("videoDevice.focusMode", options, oneShotEnded(&RecorderInspection::focusLockDidFinish)));
    m_observers.push_back(manager->observe(
        "videoDevice.exposureMode", options, oneShotEnded(&RecorderInspection::exposureLockDidFinish)));
    m_observers.push_back(manager->observe("videoDevice", options, [weak](const ObservedChange& change) {
        // A different device object, not a changed property, triggers the orientation update.
        if (change.oldValue.identity() != change.newValue.identity())
            DispatchQueue::main()->async(bindWeak(weak, [](Self& self) { self.updateOrientation(); }));
    }));
}

void CameraRecorderViewController::removeObservers()
{
    m_observers.clear();
    // Dropping the tokens ends both observer sets.
    m_currentSettingsValues.remove();
}

// Changes arrive on the thread that made them, often several at once (a
// camera switch relinks resolution, frame rate and format): one refresh on
// main takes them all.
void CameraRecorderViewController::observeCurrentSettingsValues()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    if (!settings) {
        // With no current settings the old key observer is dropped and nothing else is watched.
        m_currentSettingsValues.remove();
        return;
    }
    auto weak = weakSelf();
    m_currentSettingsValues = settings->observeKeys([weak](const std::string&) {
        DispatchQueue::main()->async(bindWeak(weak, [](CameraRecorderViewController& self) {
            // The first change in a burst sets the flag and queues one refresh; any change
            // reaching main before it runs finds the flag set and returns, so three keys changed
            // at once give one refresh.
            if (self.m_interfaceUpdateQueued)
                return;
            self.m_interfaceUpdateQueued = true;
            // A second hop, so changes already queued behind the first reach main before the
            // refresh reads the settings.
            DispatchQueue::main()->async(bindWeak(self.weakSelf(), [](CameraRecorderViewController& self) {
                // Cleared before refreshing, so a change made during the refresh queues another.
                self.m_interfaceUpdateQueued = false;
                // What the values show; the orientation follows its own setting's object.
                if (auto settings = SettingsManager::sharedManager()->currentSettings())
                    self.m_header->showSettings(*settings);
                self.updateAspectRatio();
                self.updateFrameGrid();
            }));
        }));
    });
}

// Record path and shortcuts: RecorderTake and RecorderHeader.

void CameraRecorderViewController::toggleMovieRecording()
{
    sessionManager()->toggleVideoRecording();
}
void CameraRecorderViewController::setShortcutItem(std::optional<ShortcutItem> item)
{
    m_shortcutItem = std::move(item);
    // Acts at once only when loaded with a running session; otherwise the session-start delegate
    // call handles it later.
    if (m_shortcutItem && isViewLoaded() && sessionManager()->isSessionRunning())
        handleShortcut();
}

// Shared operations.

void CameraRecorderViewController::showMessageHUDWithString(const std::string& text, double duration)
{
    auto label = m_controls.currentFunctionHUDLabel;
    label->setText(text);
    label->setAlpha(1);
    // Alpha goes from 1 to 0 over duration; the completion sets 0 again whether or not the
    // animation finished.
    View::animate(
        duration, [label] { label->setAlpha(0); }, [label](bool) { label->setAlpha(0); });
}

void CameraRecorderViewController::resetAllFunctionsToAuto()
{
    showMessageHUDWithString(Strings::localized("RESET TO AUTO CONTROL"), 1.0);
    for (auto& controller : functionControllers())
        controller->resetToAuto();
}

void CameraRecorderViewController::lockAllFunctionsToManual()
{
    showMessageHUDWithString(Strings::localized("LOCK TO MANUAL CONTROL"), 1.0);
    for (auto& controller : functionControllers())
        controller->lockToManual();
}

// Stops the take, every sequence and headphone monitoring.
void CameraRecorderViewController::mainViewWillDisappear()
{
    sessionManager()->stopRecording();
    stopAllSequences();
    if (auto& audio = audioController())
        audio->stopHeadphoneMonitoring();
}

void CameraRecorderViewController::configureFunctionControllers()
{
    for (auto& controller : functionControllers())
        controller->configure();
}

// Panels: RecorderPanelController.

void CameraRecorderViewController::showControlPanel(bool show, bool animated)
{
    assertMainThread();
    // Layout is settled first, so the panel animation starts from current frames.
    view()->layoutIfNeeded();
    m_header->updateDiskLevel();
    m_panels->showControlPanel(show, animated);
}

void CameraRecorderViewController::toggleControlPanel()
{
    // Shows the panel when it is hidden and hides it when shown.
    showControlPanel(isControlPanelHidden(), true);
}

void CameraRecorderViewController::toggleSequenceTable()
{
    showSequenceViewController(isSequenceViewControllerHidden(), true, nullptr);
}

void CameraRecorderViewController::sequenceViewControllerWantsToHide(SequencePanel&)
{
    showSequenceViewController(false, true, nullptr);
}

void CameraRecorderViewController::audioViewControllerWantsToHide(
    AudioPanel&, bool animated, std::function<void()> completion)
{
    showAudioMeter(false, animated, std::move(completion));
}

bool CameraRecorderViewController::audioViewControllerIsHidden(AudioPanel&)
{
    return isAudioControllerHidden();
}

// Function selection and sequences: RecorderFunctionSelection.

void CameraRecorderViewController::disabledSequenceTapped()
{
    showMessageHUDWithString(Strings::localized("No function currently active"), 2.0);
}

void CameraRecorderViewController::updateInterfaceForUserSettings()
{
    if (auto settings = SettingsManager::sharedManager()->currentSettings())
        m_header->showSettings(*settings);
    // A function the new settings disabled (no camera) closes.
    if (auto& current = currentFunctionViewController(); current && current->isDisabled())
        setCurrentFunctionViewController(nullptr);
    updateAspectRatio();
    updateFrameGrid();
    updateOrientation();
}

// Framing and orientation: RecorderFraming.

bool CameraRecorderViewController::shouldAutorotate() const
{
    // Rotation is allowed unless the capture manager locks the interface orientation.
    return !sessionManager()->lockInterfaceRotation();
}

void CameraRecorderViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double)
{
    willRotateToOrientation(orientation);
    // The splash animation pauses during rotation and plays again in
    // didRotateFromInterfaceOrientation.
    if (m_splashController)
        m_splashController->pauseAnimation();
}

void CameraRecorderViewController::didRotateFromInterfaceOrientation(InterfaceOrientation)
{
    if (m_splashController)
        m_splashController->playAnimation();
}

// Gestures, the radial menu and the inspection window.

// Life cycle.

void CameraRecorderViewController::enteringBackground()
{
    if (auto& audio = audioController())
        audio->stopPollingAudioLevels();
}

void CameraRecorderViewController::enteringForeground()
{
    if (auto& audio = audioController(); audio && !isAudioControllerHidden())
        audio->startPollingAudioLevels();
    m_header->updateDiskLevel();
}

void CameraRecorderViewController::spashScreenViewControllerDidFinishAnimation(SplashScreenViewController& controller)
{
    // A call from any splash other than the current one is ignored.
    if (m_splashController.get() != &controller)
        return;
    auto splash = m_splashController;
    splash->willMoveToParentViewController(nullptr);
    splash->view()->removeFromSuperview();
    splash->removeFromParentViewController();
    m_splashController.reset();
    // Audio starts only after the splash has gone.
    if (auto& audio = audioController())
        audio->start();
}

// Overlays: RecorderOverlayPresenter.

// The views behind the ids of RecorderSurface.

View* CameraRecorderViewController::viewOfArea(RecorderArea area) const
{
    switch (area) {
    case RecorderArea::Screen:
        // The interface's superview is the root view built in loadView.
        return m_interface->superview();
    case RecorderArea::Interface:
        return m_interface.get();
    case RecorderArea::Picture:
        return m_previewView.get();
    case RecorderArea::ControlPanel:
        return m_controls.controlPanel.get();
    case RecorderArea::FunctionContainer:
        return m_controls.functionContainerView.get();
    case RecorderArea::MemorySlotContainer:
        return m_controls.memorySlotContainerView.get();
    case RecorderArea::MainHexButtons:
        return m_controls.mainHexButtons.get();
    }
    // frameOfArea, boundsOfArea and the other callers expect an area that maps to a view.
    return nullptr;
}

Rect CameraRecorderViewController::frameOfArea(RecorderArea area) const
{
    return viewOfArea(area)->frame();
}
Rect CameraRecorderViewController::boundsOfArea(RecorderArea area) const
{
    return viewOfArea(area)->bounds();
}
EdgeInsets CameraRecorderViewController::screenSafeAreaInsets() const
{
    return viewOfArea(RecorderArea::Screen)->safeAreaInsets();
}

double CameraRecorderViewController::topOfShownHexButtons() const
{
    // Starts from the container's height, so with every button hidden the result is that height;
    // buttons shown at minY 40 and 10 give 10, in container coordinates.
    double top = m_controls.mainHexButtons->frame().height();
    for (auto& button : m_controls.mainHexButtons->subviews())
        if (!button->isHidden())
            top = std::min(top, button->frame().minY());
    return top;
}

Point CameraRecorderViewController::locationOfGesture(const GestureRecognizer& gesture, RecorderArea area) const
{
    return gesture.locationInView(viewOfArea(area));
}

Point CameraRecorderViewController::locationOfTouch(const Touch& touch, RecorderArea area) const
{
    return touch.locationInView(viewOfArea(area));
}

Point CameraRecorderViewController::convertPointToScreen(Point point, const View& from) const
{
    return from.convertPointToView(point, viewOfArea(RecorderArea::Screen));
}

bool CameraRecorderViewController::isScreenView(const View& candidate) const
{
    return &candidate == viewOfArea(RecorderArea::Screen);
}

View* CameraRecorderViewController::viewOfControl(RecorderControl control) const
{
    switch (control) {
    case RecorderControl::Record:
        return m_controls.recordButton.get();
    case RecorderControl::Settings:
        return m_controls.settingsButton.get();
    case RecorderControl::Clips:
        return m_controls.recordedClipsButton.get();
    case RecorderControl::PlaySequence:
        return m_controls.playSequenceButton.get();
    case RecorderControl::ControlPanel:
        return m_controls.controlPanelButton.get();
    case RecorderControl::Info:
        return m_controls.infoButton.get();
    case RecorderControl::OverlayClose:
        // Only an OverlayViewController presented here has a close button to report.
        auto overlay = std::dynamic_pointer_cast<OverlayViewController>(presentedViewController());
        return overlay ? overlay->closeButton() : nullptr;
    }
    return nullptr;
}

std::optional<Point> CameraRecorderViewController::windowPointOfControl(RecorderControl control)
{
    auto* target = viewOfControl(control);
    if (!target)
        return std::nullopt;
    // The control's center, converted to window coordinates.
    return target->convertPointToWindow(target->bounds().center());
}

// Empty means the control takes a tap; otherwise the first failed check in order: loaded, splash,
// in a window, enabled, hit at its center.
std::string CameraRecorderViewController::whyControlTakesNoTap(RecorderControl control) const
{
    if (!isViewLoaded())
        return "absent";
    // The splash takes every touch while it shows.
    if (m_splashController)
        return "splash";
    auto* target = viewOfControl(control);
    auto* window = target ? target->window() : nullptr;
    if (!window)
        return "absent";
    if (auto* button = dynamic_cast<Control*>(target); button && !button->isEnabled())
        return "disabled";
    auto hit = window->hitTest(target->convertPointToWindow(target->bounds().center()), nullptr);
    // The hit view must be the control or lie inside it.
    if (!hit || !(hit.get() == target || hit->isDescendantOf(target))) {
        // Nothing answers there: the control is hidden, off the screen or still coming in.
        return hit ? "covered by " + hit->className() : std::string("not on the screen");
    }
    return {};
}

bool CameraRecorderViewController::isWithinControl(const View& view, RecorderControl control) const
{
    auto* target = viewOfControl(control);
    return target && (&view == target || view.isDescendantOf(target));
}

void CameraRecorderViewController::attachGestureRecognizer(
    std::shared_ptr<GestureRecognizer> recognizer, RecorderArea area)
{
    // Control-panel gestures go on the panel block rather than the panel view.
    View* on = area == RecorderArea::ControlPanel ? m_controls.controlPanelBlock.get() : viewOfArea(area);
    on->addGestureRecognizer(std::move(recognizer));
}

void CameraRecorderViewController::insertAbovePicture(const std::shared_ptr<View>& above)
{
    view()->insertSubviewAbove(above, m_previewView.get());
}

Point CameraRecorderViewController::pictureDevicePointForPoint(Point point) const
{
    // The preview converts points of the picture as it is shown, turned and
    // mirrored; the view's own coordinates would already undo that turn.
    auto* parent = m_previewView->superview();
    Point inParent = parent ? parent->convertPointFromView(point, viewOfArea(RecorderArea::Screen)) : point;
    // Subtracts the preview's origin; e.g. (100, 50) in the parent with the preview at (20, 10)
    // gives (80, 40).
    Point shown { inParent.x - m_previewView->frame().x(), inParent.y - m_previewView->frame().y() };
    return m_previewView->previewView()->preview()->captureDevicePointOfInterestForPoint(shown);
}

void CameraRecorderViewController::whenFirstPictureShows(std::function<void()> handler)
{
    // Set only while no frame has shown; otherwise the handler is not stored or called.
    if (m_previewView->framesShown() == 0)
        m_previewView->setFirstFrameHandler(std::move(handler));
}

RecorderStatus CameraRecorderViewController::recorderStatus() const
{
    RecorderStatus status;
    status.loaded = isViewLoaded();
    // An unloaded screen reports only loaded as false, with every other field at its default.
    if (!status.loaded)
        return status;
    status.recordSelected = m_controls.recordButton->isSelected();
    // Enabled here means the record button would take a tap, by the same checks as
    // whyControlTakesNoTap.
    status.recordEnabled = whyControlTakesNoTap(RecorderControl::Record).empty();
    status.counter = recordCounterLabel()->effectiveText().text;
    status.diskUpdates = m_header->hardDriveLevel().levelUpdateCount();
    status.framesShown = m_previewView->framesShown();
    status.splash = m_splashController != nullptr;
    status.quickZoom = m_controls.magnifyLabel->text();
    if (auto presented = presentedViewController())
        status.overlay = presented->className();
    if (auto& peeking = peekingOverlayViewController())
        status.peekingDisplayState = peeking->displayState();
    status.framing = previewFraming();
    if (auto* grid = framingGrid())
        status.framingGrid = grid->frame();
    return status;
}

void CameraRecorderViewController::setMagnifyText(const std::string& text)
{
    // Sets the quick-zoom label that recorderStatus reports.
    m_controls.magnifyLabel->setText(text);
}
