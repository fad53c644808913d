#include "app/recorder/CameraRecorderViewController.h"

#include "app/core/capture/MovieWriterNotifications.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/SettingsManager.h"
#include "app/recorder/BatteryLevelView.h"
#include "app/recorder/ExposureFunctionViewController.h"
#include "app/recorder/FocusFunctionViewController.h"
#include "app/recorder/MemorySlotViewController.h"
#include "app/recorder/WhiteBalanceFunctionViewController.h"
#include "app/recorder/ZoomFunctionViewController.h"
#include "app/recorder/FineLineView.h"
#include "app/recorder/FramingGrid.h"
#include "app/recorder/HardDriveSpaceIndicatorView.h"
#include "app/recorder/HexButton.h"
#include "app/recorder/HexView.h"
#include "app/recorder/LivePictureView.h"
#include "app/recorder/SplashScreenViewController.h"
#include "app/services/AnalyticsLogger.h"
#include "app/services/UserStatsManager.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

constexpr long VideoInputErrorCode = 90001;
constexpr double HeaderHeight = 40;
constexpr double SideColumnWidth = 104;

Font font(std::optional<Font> face, double size) { return face.value_or(Font::systemFont(size)); }

std::shared_ptr<Label> makeLabel(std::optional<Font> face, double size, const Color& color, TextAlignment alignment)
{
    auto label = Label::create();
    label->setFont(font(std::move(face), size));
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setUserInteractionEnabled(false);
    return label;
}

void setImages(Button& button, const std::string& name)
{
    button.setImage(Image::named(name), ControlStateNormal);
    if (auto selected = Image::named(name + "_selected"))
        button.setImage(selected, ControlStateSelected);
    if (auto highlighted = Image::named(name + "_highlighted"))
        button.setImage(highlighted, ControlStateHighlighted);
    if (auto disabled = Image::named(name + "_disabled"))
        button.setImage(disabled, ControlStateDisabled);
}

} // namespace

std::shared_ptr<CameraRecorderViewController> CameraRecorderViewController::create()
{
    return std::shared_ptr<CameraRecorderViewController>(new CameraRecorderViewController());
}

CameraRecorderViewController::~CameraRecorderViewController()
{
    if (m_recordCounterTimer)
        m_recordCounterTimer->invalidate();
}

std::shared_ptr<CameraRecorderViewController> CameraRecorderViewController::self()
{
    return std::static_pointer_cast<CameraRecorderViewController>(shared_from_this());
}

std::weak_ptr<CameraRecorderViewController> CameraRecorderViewController::weakSelf() { return self(); }

std::shared_ptr<VideoCaptureSessionManager> CameraRecorderViewController::sessionManager() const
{
    return VideoCaptureSessionManager::sharedManager();
}

// Loading.

void CameraRecorderViewController::loadView()
{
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

    m_interface = View::create(root->bounds());
    root->addSubview(m_interface);

    // Header: what the camera records, the record counter, disk and battery.
    m_header = View::create();
    m_header->setBackgroundColor(AppearanceHelper::offBlackColor().withAlpha(0.55));
    m_interface->addSubview(m_header);
    m_settingsSummaryLabel = makeLabel(AppearanceHelper::medCondFontOfSize(15), 15, AppearanceHelper::offWhiteTextColor(),
        TextAlignment::Left);
    m_header->addSubview(m_settingsSummaryLabel);
    m_recordCounterLabel = makeLabel(std::nullopt, 20, AppearanceHelper::whiteTextColor(), TextAlignment::Center);
    m_header->addSubview(m_recordCounterLabel);
    m_hardDriveLevel = HardDriveSpaceIndicatorView::create(Rect(0, 0, 44, 12));
    m_header->addSubview(m_hardDriveLevel);
    m_batteryLevel = BatteryLevelView::create(Rect(0, 0, 40, 20));
    m_header->addSubview(m_batteryLevel);

    m_magnifyLabel = makeLabel(std::nullopt, 21, AppearanceHelper::whiteColor(), TextAlignment::Right);
    m_interface->addSubview(m_magnifyLabel);
    m_currentFunctionHUDLabel = makeLabel(std::nullopt, 25, AppearanceHelper::whiteTextColor(), TextAlignment::Center);
    m_interface->addSubview(m_currentFunctionHUDLabel);

    // Containers the panels and function controllers attach to.
    m_functionContainerView = View::create();
    m_memorySlotContainerView = View::create();
    m_audioControllerContainerView = View::create();
    m_controlPanel = View::create();
    for (auto& container : { m_functionContainerView, m_memorySlotContainerView, m_audioControllerContainerView, m_controlPanel }) {
        container->setHidden(true);
        m_interface->addSubview(container);
    }
    auto block = View::create();
    m_controlPanel->addSubview(block);
    m_controlPanelBlocks.push_back(block);

    // The four camera functions along the left edge.
    const char* functionTitles[] = { "EXP", "FOCUS", "WB", "ZOOM" };
    for (auto* title : functionTitles) {
        auto button = HexButton::create(Rect(0, 0, 64, 56));
        button->setHexButtonStyle(1);
        button->setTitle(std::string(title), ControlStateNormal);
        button->setTitleColor(AppearanceHelper::whiteTextColor(), ControlStateNormal);
        button->setTitleColor(AppearanceHelper::redTextColor(), ControlStateSelected);
        button->setTitleColor(AppearanceHelper::whiteTextColor().withAlpha(0.35), ControlStateDisabled);
        button->titleLabel().setFont(font(AppearanceHelper::medCondFontOfSize(14), 14));
        // Each function controller enables its button when it takes it.
        button->setEnabled(false);
        m_interface->addSubview(button);
        m_functionButtons.push_back(button);
    }

    // The hexagonal buttons on the right: settings, record, clips, sequences, control panel.
    m_mainHexButtons = View::create();
    m_interface->addSubview(m_mainHexButtons);
    for (int i = 0; i < 2; ++i) {
        auto background = HexView::create(Rect(0, 0, 56, 50));
        background->setUserInteractionEnabled(false);
        m_mainHexButtons->addSubview(background);
        m_mainHexBackgrounds.push_back(background);
    }
    m_recordButton = Button::create(ButtonType::Custom, Rect(0, 0, 80, 80));
    setImages(*m_recordButton, "record");
    m_recordButton->setAdjustsImageWhenHighlighted(false);
    m_mainHexButtons->addSubview(m_recordButton);
    m_settingsButton = Touch3DButton::create(Rect(0, 0, 44, 44));
    setImages(*m_settingsButton, "settings");
    m_mainHexButtons->addSubview(m_settingsButton);
    m_recordedClipsButton = Touch3DButton::create(Rect(0, 0, 44, 44));
    setImages(*m_recordedClipsButton, "recordedClips");
    m_mainHexButtons->addSubview(m_recordedClipsButton);
    m_playSequenceButton = HexButton::create(Rect(0, 0, 56, 50));
    setImages(*m_playSequenceButton, "sequencePlay");
    m_mainHexButtons->addSubview(m_playSequenceButton);
    m_controlPanelButton = HexButton::create(Rect(0, 0, 56, 50));
    setImages(*m_controlPanelButton, "controlPanel");
    m_mainHexButtons->addSubview(m_controlPanelButton);

    std::weak_ptr<CameraRecorderViewController> weak = std::static_pointer_cast<CameraRecorderViewController>(shared_from_this());
    m_recordButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->toggleMovieRecording();
    });
    setView(root);
}

void CameraRecorderViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    view()->setClipsToBounds(true);
    showSplashScreen();
    shouldShowVisibilityHelper(false);
    configureView();
    updateHeaderInfo();
    configureSession();
    loadFunctionControllers();
    configureNotifications();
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
    m_previewView->setFrame(b);
    m_interface->setFrame(b);
    if (m_splashController && m_splashController->isViewLoaded())
        m_splashController->view()->setFrame(b);
    if (m_framingGrid)
        m_framingGrid->setFrame(b);

    m_header->setFrame(Rect(0, 0, w, HeaderHeight));
    m_settingsSummaryLabel->setFrame(Rect(16, 0, w / 2 - 100, HeaderHeight));
    m_recordCounterLabel->setFrame(Rect(w / 2 - 80, 0, 160, HeaderHeight));
    m_batteryLevel->setFrame(Rect(w - 16 - 40, (HeaderHeight - 20) / 2, 40, 20));
    m_hardDriveLevel->setFrame(Rect(w - 16 - 40 - 14 - 44, (HeaderHeight - 10) / 2, 44, 10));

    m_magnifyLabel->setFrame(Rect(w - SideColumnWidth - 120, HeaderHeight + 10, 110, 26));
    m_currentFunctionHUDLabel->setFrame(Rect(SideColumnWidth, h / 2 - 20, w - 2 * SideColumnWidth, 40));

    double top = HeaderHeight;
    double spacing = std::min(70.0, (h - top - 20) / 4);
    double firstY = top + (h - top - spacing * 4) / 2;
    for (std::size_t i = 0; i < m_functionButtons.size(); ++i)
        m_functionButtons[i]->setFrame(Rect(20, firstY + i * spacing + (spacing - 56) / 2, 64, 56));

    // Right column, centred on the record button.
    double columnX = w - SideColumnWidth;
    m_mainHexButtons->setFrame(Rect(columnX, top, SideColumnWidth, h - top));
    double cx = SideColumnWidth / 2, cy = (h - top) / 2;
    m_recordButton->setFrame(Rect(cx - 40, cy - 40, 80, 80));
    double step = std::min(92.0, (h - top) / 5);
    m_playSequenceButton->setFrame(Rect(cx - 28, cy - step - 25 - 18, 56, 50));
    m_controlPanelButton->setFrame(Rect(cx - 28, cy + step - 25 + 18, 56, 50));
    m_mainHexBackgrounds[0]->setFrame(m_playSequenceButton->frame());
    m_mainHexBackgrounds[1]->setFrame(m_controlPanelButton->frame());
    m_settingsButton->setFrame(Rect(cx - 22, std::max(8.0, cy - 2 * step - 22 - 30), 44, 44));
    m_recordedClipsButton->setFrame(Rect(cx - 22, std::min(h - top - 52, cy + 2 * step - 22 + 30), 44, 44));

    m_functionContainerView->setFrame(Rect(SideColumnWidth, h - 150, w - 2 * SideColumnWidth, 140));
    m_memorySlotContainerView->setFrame(Rect(SideColumnWidth, top + 10, 220, h - top - 170));
    m_audioControllerContainerView->setFrame(Rect(w - SideColumnWidth - 260, top + 10, 250, h - top - 170));
    m_controlPanel->setFrame(Rect(SideColumnWidth, top, w - 2 * SideColumnWidth, 60));
    m_controlPanelBlocks[0]->setFrame(m_controlPanel->bounds());
}

void CameraRecorderViewController::showSplashScreen()
{
    m_splashController = SplashScreenViewController::create();
    m_splashController->setDelegate(std::static_pointer_cast<SplashScreenViewControllerDelegate>(self()));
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
    m_controlPanel->setAlpha(0.8);
    m_memorySlotContainerView->setAlpha(0.8);
    m_mainHexButtons->setAlpha(0.8);
    for (auto& background : m_mainHexBackgrounds)
        background->setAlpha(1.0);
    m_magnifyLabel->layer().setShadowColor(AppearanceHelper::blackColor());
    m_magnifyLabel->layer().setShadowOffset({ 0, 0 });
    m_magnifyLabel->layer().setShadowOpacity(1.0);
    m_magnifyLabel->layer().setShadowRadius(0.5);
    if (m_framingGrid) {
        m_framingGrid->setDarkGrid(true);
        m_framingGrid->setNeedsDisplay();
    }
    m_isShowingVisibilityHelper = true;
}

void CameraRecorderViewController::configureView()
{
    for (auto& guide : m_croppingGuides) {
        guide->setBackgroundColor(AppearanceHelper::hatchedLineColor());
        guide->setAlpha(0.5);
    }
    for (auto& line : m_croppingGuideFineLines)
        line->setBackgroundColor(AppearanceHelper::orangeColor());
    for (auto& block : m_controlPanelBlocks)
        block->setBackgroundColor(AppearanceHelper::offBlackColor());
    view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_previewView->setBackgroundColor(AppearanceHelper::blackColor());

    m_recordCounterLabel->setFont(font(AppearanceHelper::lightCondFontOfSize(20), 20));
    m_recordCounterLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_magnifyLabel->setFont(font(AppearanceHelper::lightCondFontOfSize(21), 21));
    m_magnifyLabel->setText("");
    m_magnifyLabel->setTextColor(AppearanceHelper::whiteColor());
    m_currentFunctionHUDLabel->setFont(font(AppearanceHelper::thinExtFontOfSize(25), 25));
    m_currentFunctionHUDLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_currentFunctionHUDLabel->setShadowColor(AppearanceHelper::blackColor());
    m_currentFunctionHUDLabel->setShadowOffset({ 1, 1 });
    m_currentFunctionHUDLabel->setAlpha(0);

    constexpr unsigned SelectedHighlighted = ControlStateSelected | ControlStateHighlighted;
    m_playSequenceButton->setBackgroundImage(Image::named("sequencePlay_selected_highlighted"), SelectedHighlighted);
    m_recordButton->setBackgroundImage(Image::named("record_selected_highlighted"), SelectedHighlighted);
    m_controlPanelButton->setBackgroundImage(Image::named("controlPanel_selected_highlighted"), SelectedHighlighted);

    auto delegate = std::static_pointer_cast<Touch3DButtonDelegate>(self());
    m_settingsButton->setDelegate(delegate);
    m_recordedClipsButton->setDelegate(delegate);
}

void CameraRecorderViewController::updateHeaderInfo()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    if (settings && settings->timelapse())
        setRecordCounterWithTotalFrames(0, 24);
    else
        setRecordCounterWithTotalSeconds(0);
}

void CameraRecorderViewController::configureSession()
{
    auto selection = SettingsSelection::current();
    if (m_shortcutItem)
        if (auto identifier = presetIdentifier(*m_shortcutItem))
            selection = SettingsSelection::stored(*identifier);
    sessionManager()->configureSessionWithPreviewView(m_previewView->previewView(), weakSelf(), selection);
}

void CameraRecorderViewController::loadFunctionControllers()
{
    // Exposure, focus, white balance and zoom, in the order of the buttons,
    // each with its bit of the sequence-playing state.
    m_functionControllers = { ExposureFunctionViewController::create(), FocusFunctionViewController::create(),
        WhiteBalanceFunctionViewController::create(), ZoomFunctionViewController::create() };
    auto weak = weakSelf();
    for (std::size_t i = 0; i < m_functionControllers.size(); ++i) {
        auto& controller = m_functionControllers[i];
        controller->loadViewIfNeeded();
        controller->setSequenceIsPlayingBitMask(1u << i);
        if (i < m_functionButtons.size()) {
            controller->configureWithControlButton(m_functionButtons[i]);
            m_functionButtons[i]->addTarget(ControlEventTouchUpInside, [weak, i](Control&, const Event*) {
                if (auto self = weak.lock())
                    self->toggleFunctionAtIndex(i);
            });
        }
    }
    m_playSequenceButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->playSequencdeControlTapped();
    });
    m_controlPanelButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->toggleControlPanel();
    });

    m_memorySlotViewController = MemorySlotViewController::create();
    addChildViewController(m_memorySlotViewController);
    auto slots = m_memorySlotViewController->view();
    slots->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_memorySlotContainerView->addSubview(slots);
    slots->pinToEdges(*m_memorySlotContainerView);
    m_memorySlotViewController->didMoveToParentViewController(this);
    m_memorySlotViewController->shouldShowVisibilityHelper(m_isShowingVisibilityHelper);

    // Both start closed.
    m_functionContainerView->setHidden(false);
    m_memorySlotContainerView->setHidden(false);
    m_controlPanel->setHidden(false);
    placeControlPanel(false);
    placeFunctionContainer(false);
    placeMemorySlotContainer(false, false);
}

void CameraRecorderViewController::configureNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    auto weak = weakSelf();
    m_notifications.push_back(center.addObserver(ApplicationDidEnterBackgroundNotification, {}, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->enteringBackground();
    }));
    m_notifications.push_back(center.addObserver(ApplicationDidBecomeActiveNotification, {}, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->enteringForeground();
    }));
    // Posted on the thread that renamed the clip: updateLevel reads there and draws on main.
    m_notifications.push_back(center.addObserver(QVMDidProcessVideoClipNotification, {}, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->didProcessRecordedClip();
    }));
    m_notifications.push_back(center.addObserver(QVMMovieFrameWrittenNotification, {}, [weak](const Notification& n) {
        if (auto self = weak.lock())
            self->timelapseFrameWritten(n.object.value());
    }));
}

// Capture-manager delegate.

std::string CameraRecorderViewController::configurationErrorMessage(const std::vector<Error>& errors)
{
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

void CameraRecorderViewController::videoCaptureSessionManager(VideoCaptureSessionManager& manager, const std::vector<Error>& errors)
{
    if (!errors.empty()) {
        auto alert = AlertController::create(Strings::localized("Failed configuration"), configurationErrorMessage(errors));
        alert->addAction({ Strings::localized("OK"), AlertController::ActionStyle::Default, nullptr });
        presentViewController(alert, true);
    }
    bool videoMissing = isVideoInputMissing(errors);
    for (auto& controller : m_functionControllers)
        controller->setDisabled(videoMissing);
    m_playSequenceButton->setEnabled(!videoMissing);
    m_recordButton->setEnabled(!videoMissing);
    if (!videoMissing) {
        configureFunctionControllers();
        addObservers();
        SettingsManager::sharedManager()->updateApplicationShortcutItems();
        manager.startSession();
    }
    updateInterfaceForUserSettings();
}

void CameraRecorderViewController::videoCaptureSessionManagerSession(VideoCaptureSessionManager& manager, const Error& error)
{
    BREADCRUMB("Runtime error: %@", error.description());
    // The writer may still be finishing a clip: show what the engine says, not a guess.
    m_recordButton->setSelected(manager.recording());
    stopAllSequences();
}

void CameraRecorderViewController::videoCaptureSessionManagerSessionDidRestartFromError(VideoCaptureSessionManager& manager)
{
    BREADCRUMB("Restarting session after runtime error");
    m_recordButton->setSelected(manager.recording());
}

void CameraRecorderViewController::videoCaptureSessionManagerSessionWillStartSession(VideoCaptureSessionManager&) { }

void CameraRecorderViewController::videoCaptureSessionManagerSessionDidStartSession(VideoCaptureSessionManager&)
{
    handleShortcut();
}

void CameraRecorderViewController::videoCaptureSessionManagerSessionDidStopSession(VideoCaptureSessionManager&)
{
    stopAllSequences();
}

// Observers.

void CameraRecorderViewController::addObservers()
{
    if (!m_observers.empty())
        return;
    auto weak = weakSelf();
    auto options = ObservingOptions::Old | ObservingOptions::New;
    auto manager = sessionManager();
    m_observers.push_back(manager->observe("recording", options, [weak](const ObservedChange& change) {
        bool oldValue = change.oldValue.value().toBool();
        bool newValue = change.newValue.value().toBool();
        if (oldValue == newValue)
            return;
        DispatchQueue::main()->async([weak, newValue] {
            if (auto self = weak.lock())
                self->didChangeRecording(newValue);
        });
    }));
    m_observers.push_back(SettingsManager::sharedManager()->observe("currentSettings", options, [weak](const ObservedChange& change) {
        if (change.oldValue.identity() == change.newValue.identity())
            return;
        DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock())
                self->updateInterfaceForUserSettings();
        });
    }));
    // The focus and exposure completions of the context menu, and the
    // orientation after a camera switch, attach to "videoDevice.focusMode",
    // "videoDevice.exposureMode" and "videoDevice" here.
}

void CameraRecorderViewController::removeObservers() { m_observers.clear(); }

// Record path.

void CameraRecorderViewController::toggleMovieRecording() { sessionManager()->toggleVideoRecording(); }

void CameraRecorderViewController::didChangeRecording(bool recording)
{
    m_recordButton->setEnabled(true);
    m_recordButton->setSelected(recording);
    if (!recording) {
        m_hardDriveLevel->updateLevel();
        auto parameters = SettingsManager::sharedManager()->analyticsDictionaryForCurrentSettings();
        parameters["recording duration"] = Value(static_cast<long long>(m_recordedSeconds));
        // The function controllers add "focus mode", "exposure mode", "wb mode" and "zoom mode" here.
        AnalyticsLogger::logEventWithName("clip recorded", parameters);
        auto stats = UserStatsManager::sharedManager().userStats();
        stats->setRecordedClips(stats->recordedClips() + 1);
    }
    toggleRecordCounter(recording);
}

void CameraRecorderViewController::toggleRecordCounter(bool on)
{
    if (m_recordCounterTimer) {
        m_recordCounterTimer->invalidate();
        m_recordCounterTimer.reset();
    }
    if (on) {
        auto settings = SettingsManager::sharedManager()->currentSettings();
        if (!(settings && settings->timelapse())) {
            auto weak = weakSelf();
            m_recordCounterTimer = Timer::scheduled(1.0, true, [weak](Timer&) {
                if (auto self = weak.lock())
                    self->updateRecordCounter();
            });
        }
        setRecordCounterWithTotalSeconds(0);
    }
    m_recordedSeconds = 0;
}

void CameraRecorderViewController::updateRecordCounter()
{
    m_recordedSeconds += 1;
    setRecordCounterWithTotalSeconds(m_recordedSeconds);
}

std::string CameraRecorderViewController::recordCounterText(long total)
{
    long hours = total / 3600, rest = total % 3600;
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", hours, rest / 60, rest % 60);
    return text;
}

void CameraRecorderViewController::setRecordCounterWithTotalSeconds(long total)
{
    m_recordCounterLabel->setAttributedText(std::nullopt);
    m_recordCounterLabel->setText(recordCounterText(total));
    long seconds = total % 3600 % 60;
    if (seconds == 0 || seconds == 20 || seconds == 40)
        m_hardDriveLevel->updateLevel();
}

std::string CameraRecorderViewController::timelapseCounterText(long frames, long frameRate)
{
    // A rate of 0 is never divided by: the frame field then shows the whole count.
    long wholeSeconds = frameRate > 0 ? frames / frameRate : 0;
    long frame = frameRate > 0 ? frames % frameRate : frames;
    long rest = wholeSeconds % 3600;
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld.%02ld", rest / 60, rest % 60, frame);
    return text;
}

void CameraRecorderViewController::setRecordCounterWithTotalFrames(long frames, long frameRate)
{
    std::string text = timelapseCounterText(frames, frameRate);
    TextAttributes whole;
    whole.font = font(AppearanceHelper::lightCondFontOfSize(20), 20);
    whole.foregroundColor = AppearanceHelper::whiteTextColor();
    AttributedString attributed(text, whole);
    TextAttributes red;
    red.foregroundColor = Color::redColor();
    if (text.size() > 5)
        attributed.addAttributes(5, text.size() - 5, red);
    m_recordCounterLabel->setAttributedText(attributed);
    long frame = frameRate > 0 ? frames % frameRate : frames;
    long wholeSeconds = frameRate > 0 ? frames / frameRate : 0;
    if (frame == 0 && wholeSeconds % 3600 % 60 >= 1)
        m_hardDriveLevel->updateLevel();
}

long CameraRecorderViewController::timelapseFrameRate(const Value& rate)
{
    // Rates such as 29.97 count as 30 frames per second of output, not 29.
    double value = rate.isDouble() ? rate.toDouble() : double(rate.toInteger());
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return std::lround(value);
}

void CameraRecorderViewController::timelapseFrameWritten(const Value& info)
{
    long frames = long(info[QVMMovieFrameWrittenNotificationInfoCountKey].toInteger());
    long rate = timelapseFrameRate(info[QVMMovieFrameWrittenNotificationInfoFrameRateKey]);
    setRecordCounterWithTotalFrames(frames, rate);
}

void CameraRecorderViewController::didProcessRecordedClip() { m_hardDriveLevel->updateLevel(); }

// Shortcuts.

std::optional<std::string> CameraRecorderViewController::presetIdentifier(const ShortcutItem& item)
{
    const Value& identifier = item.userInfo[QVMShortcutInfoPresetIdentifierKey];
    if (!identifier.isString() || identifier.toString().empty())
        return std::nullopt;
    return identifier.toString();
}

void CameraRecorderViewController::setShortcutItem(std::optional<ShortcutItem> item)
{
    m_shortcutItem = std::move(item);
    if (m_shortcutItem && isViewLoaded() && sessionManager()->isSessionRunning())
        handleShortcut();
}

void CameraRecorderViewController::handleShortcut()
{
    if (!m_shortcutItem)
        return;
    auto identifier = presetIdentifier(*m_shortcutItem);
    m_shortcutItem.reset();
    if (!identifier) {
        BREADCRUMB("shortcut without a preset identifier ignored");
        return;
    }
    AnalyticsLogger::logEventWithName("three_d touch",
        ValueDictionary { { "preset name", Value(*identifier) }, { "event type", Value("start from shortcut") } });
    auto weak = weakSelf();
    // Looked up only as a stored preset's key, whatever the text says.
    SettingsManager::sharedManager()->applyUserSettingsWithIdentifier(SettingsSelection::stored(*identifier), [weak] {
        DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) {
                self->resetAllFunctionsToAuto();
                self->sessionManager()->startRecording();
            }
        });
    });
    // The peeking overlays close themselves here once they exist.
    if (presentedViewController())
        dismissViewController(false);
}

// Shared operations.

void CameraRecorderViewController::showMessageHUDWithString(const std::string& text, double duration)
{
    auto label = m_currentFunctionHUDLabel;
    label->setText(text);
    label->setAlpha(1);
    View::animate(duration, [label] { label->setAlpha(0); }, [label](bool) { label->setAlpha(0); });
}

void CameraRecorderViewController::resetAllFunctionsToAuto()
{
    showMessageHUDWithString(Strings::localized("RESET TO AUTO CONTROL"), 1.0);
    for (auto& controller : m_functionControllers)
        controller->resetToAuto();
}

void CameraRecorderViewController::lockAllFunctionsToManual()
{
    showMessageHUDWithString(Strings::localized("LOCK TO MANUAL CONTROL"), 1.0);
    for (auto& controller : m_functionControllers)
        controller->lockToManual();
}

void CameraRecorderViewController::stopAllSequences()
{
    for (auto& controller : m_functionControllers)
        controller->stopSequence();
    m_sequencePlayingState = 0;
    updatePlaySequenceButtonState();
}

void CameraRecorderViewController::mainViewWillDisappear()
{
    sessionManager()->stopRecording();
    stopAllSequences();
    // The audio panel stops headphone monitoring here.
}

void CameraRecorderViewController::configureFunctionControllers()
{
    for (auto& controller : m_functionControllers)
        controller->configure();
}

// Function selection and panels.

void CameraRecorderViewController::updateConstraintsAnimated(
    bool animated, std::function<void()> changes, std::function<void(bool)> completion)
{
    if (animated) {
        View::animate(PanelAnimationDuration, [changes = std::move(changes)] { changes(); }, std::move(completion));
        return;
    }
    changes();
    if (completion)
        completion(true);
}

void CameraRecorderViewController::placeFunctionContainer(bool open)
{
    // Closed: below the bottom edge of the screen.
    double closedOffset = view()->bounds().height() - m_functionContainerView->frame().y() + m_functionContainerView->transform().ty;
    m_functionContainerView->setTransform(open ? AffineTransform::identity() : AffineTransform::translation(0, std::max(closedOffset, 0.0) + 1));
}

void CameraRecorderViewController::placeMemorySlotContainer(bool open, bool animated)
{
    // Closed: beyond the left edge; without animation a further 20 points out.
    double right = m_memorySlotContainerView->frame().maxX() - m_memorySlotContainerView->transform().tx;
    double closed = -(right + (animated ? 0 : 20));
    m_memorySlotContainerView->setTransform(open ? AffineTransform::identity() : AffineTransform::translation(closed, 0));
}

void CameraRecorderViewController::placeControlPanel(bool open)
{
    // Closed: above the top edge of the screen.
    double bottom = m_controlPanel->frame().maxY() - m_controlPanel->transform().ty;
    m_controlPanel->setTransform(open ? AffineTransform::identity() : AffineTransform::translation(0, -bottom));
}

bool CameraRecorderViewController::isControlPanelHidden() const
{
    return m_controlPanel->transform().ty != 0;
}

void CameraRecorderViewController::showControlPanel(bool show, bool animated)
{
    view()->layoutIfNeeded();
    m_hardDriveLevel->updateLevel();
    m_controlPanelButton->setSelected(show);
    auto weak = weakSelf();
    updateConstraintsAnimated(animated, [weak, show] {
        if (auto self = weak.lock())
            self->placeControlPanel(show);
    }, nullptr);
}

void CameraRecorderViewController::toggleControlPanel()
{
    showControlPanel(!m_controlPanelButton->isSelected(), true);
}

bool CameraRecorderViewController::isMemorySlotContainerViewHidden() const
{
    return m_memorySlotContainerView->transform().tx != 0;
}

void CameraRecorderViewController::showMemorySlotsViewController(bool show, bool animated)
{
    view()->layoutIfNeeded();
    auto weak = weakSelf();
    updateConstraintsAnimated(animated, [weak, show, animated] {
        if (auto self = weak.lock())
            self->placeMemorySlotContainer(show, animated);
    }, nullptr);
}

void CameraRecorderViewController::removeFunctionView(const std::shared_ptr<FunctionViewController>& controller)
{
    if (!controller || controller->parentViewController() != this)
        return;
    controller->willMoveToParentViewController(nullptr);
    controller->view()->removeFromSuperview();
    controller->removeFromParentViewController();
}

void CameraRecorderViewController::showFunctionView(const std::shared_ptr<FunctionViewController>& controller)
{
    // Whatever is still sliding out leaves now.
    for (auto& leaving : std::exchange(m_leavingFunctionViewControllers, {}))
        if (leaving != controller)
            removeFunctionView(leaving);
    if (controller->parentViewController() != this) {
        addChildViewController(controller);
        auto functionView = controller->view();
        functionView->setTranslatesAutoresizingMaskIntoConstraints(false);
        m_functionContainerView->addSubview(functionView);
        functionView->pinToEdges(*m_functionContainerView);
        m_functionContainerView->layoutIfNeeded();
        controller->didMoveToParentViewController(this);
    }
    controller->setSelected(true);
    controller->shouldShowVisibilityHelper(m_isShowingVisibilityHelper);
}

void CameraRecorderViewController::setCurrentFunctionViewController(std::shared_ptr<FunctionViewController> controller)
{
    view()->layoutIfNeeded();
    auto old = m_currentFunctionViewController;
    if (controller == old)
        return;
    auto generation = ++m_functionSelectionGeneration;
    if (m_sequenceControlButton)
        m_sequenceControlButton->setEnabled(controller != nullptr);
    m_memorySlotViewController->setActiveFunctionController(controller);
    showMemorySlotsViewController(controller != nullptr, true);
    if (old)
        old->setSelected(false);

    // The state changes at once, so a tap during the closing animation is kept.
    m_previousFunctionViewController = old;
    m_currentFunctionViewController = controller;
    auto weak = weakSelf();
    if (!controller) {
        if (old)
            m_leavingFunctionViewControllers.push_back(old);
        updateConstraintsAnimated(true, [weak] {
            if (auto self = weak.lock())
                self->placeFunctionContainer(false);
        }, [weak, old, generation](bool) {
            auto self = weak.lock();
            // A newer selection has already cleared the container.
            if (!self || self->m_functionSelectionGeneration != generation)
                return;
            std::erase(self->m_leavingFunctionViewControllers, old);
            self->removeFunctionView(old);
        });
        return;
    }
    if (old)
        m_leavingFunctionViewControllers.push_back(old);
    showFunctionView(controller);
    auto flash = [weak, controller, generation] {
        auto self = weak.lock();
        if (!self || self->m_functionSelectionGeneration != generation)
            return;
        std::string name = controller->displayName();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        self->showMessageHUDWithString(name, 0.75);
    };
    if (old) {
        // Switching: the sequence panel, when it exists, suppresses the flash while open.
        flash();
        return;
    }
    updateConstraintsAnimated(true, [weak] {
        if (auto self = weak.lock())
            self->placeFunctionContainer(true);
    }, [flash](bool) { flash(); });
}

void CameraRecorderViewController::toggleFunctionAtIndex(std::size_t index)
{
    if (index >= m_functionControllers.size())
        return;
    auto& controller = m_functionControllers[index];
    setCurrentFunctionViewController(controller == m_currentFunctionViewController ? nullptr : controller);
}

void CameraRecorderViewController::exposureControlTapped() { toggleFunctionAtIndex(0); }
void CameraRecorderViewController::focusControlTapped() { toggleFunctionAtIndex(1); }
void CameraRecorderViewController::whiteBalanceControlTapped() { toggleFunctionAtIndex(2); }
void CameraRecorderViewController::zoomControlTapped() { toggleFunctionAtIndex(3); }

void CameraRecorderViewController::playSequencdeControlTapped()
{
    if (m_playSequenceButton->isSelected()) {
        stopAllSequences();
        return;
    }
    bool anyToPlay = false;
    auto weak = weakSelf();
    for (auto& controller : m_functionControllers) {
        anyToPlay = anyToPlay || controller->hasSequenceToPlay();
        unsigned bit = static_cast<unsigned>(controller->sequenceIsPlayingBitMask());
        m_sequencePlayingState |= bit;
        updatePlaySequenceButtonState();
        controller->playSequenceWithCompletion([weak, bit] {
            if (auto self = weak.lock()) {
                self->m_sequencePlayingState &= ~bit;
                self->updatePlaySequenceButtonState();
            }
        });
    }
    if (!anyToPlay)
        showMessageHUDWithString(Strings::localized("No automation ready to play"), 2.0);
}

void CameraRecorderViewController::updatePlaySequenceButtonState()
{
    m_playSequenceButton->setSelected(m_sequencePlayingState != 0);
}

void CameraRecorderViewController::disabledSequenceTapped()
{
    showMessageHUDWithString(Strings::localized("No function currently active"), 2.0);
}

void CameraRecorderViewController::updateInterfaceForUserSettings()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    if (settings) {
        std::string summary = settings->resolutionDisplayValue() + "   " + settings->frameRateDisplayValue() + " FPS   "
            + settings->videoCodecTypeDisplayValue() + "   " + settings->audioFormatDisplayName();
        if (settings->timelapse())
            summary += "   TIMELAPSE " + settings->timelapseRateDisplayValue();
        m_settingsSummaryLabel->setText(summary);
    }
    // The aspect-ratio guides and the orientation are updated here as well.
    updateFrameGrid();
}

void CameraRecorderViewController::updateFrameGrid()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    bool on = settings && settings->framingGridOn();
    if (on && !m_framingGrid) {
        m_framingGrid = FramingGrid::create(view()->bounds());
        m_framingGrid->setDarkGrid(m_isShowingVisibilityHelper);
        view()->insertSubviewAbove(m_framingGrid, m_previewView.get());
    } else if (!on && m_framingGrid) {
        m_framingGrid->removeFromSuperview();
        m_framingGrid.reset();
    }
}

// Life cycle.

void CameraRecorderViewController::enteringBackground()
{
    // The audio panel stops polling its levels here.
}

void CameraRecorderViewController::enteringForeground()
{
    // The audio panel, when on screen, polls its levels again here.
    m_hardDriveLevel->updateLevel();
}

void CameraRecorderViewController::spashScreenViewControllerDidFinishAnimation(SplashScreenViewController& controller)
{
    if (m_splashController.get() != &controller)
        return;
    auto splash = m_splashController;
    splash->willMoveToParentViewController(nullptr);
    splash->view()->removeFromSuperview();
    splash->removeFromParentViewController();
    m_splashController.reset();
    // The audio panel is told to start here.
}

// Pressure on the overlay buttons: the peeking overlays attach here.
void CameraRecorderViewController::touch3DButtonTouchBeganWithForce(Touch3DButton&, double) { }
void CameraRecorderViewController::touch3DButtonTouchChangedWithForce(Touch3DButton&, double) { }
void CameraRecorderViewController::touch3DButtonTouchEndedWithForce(Touch3DButton&, double) { }
void CameraRecorderViewController::touch3DButtonTouchCancelled(Touch3DButton&) { }
void CameraRecorderViewController::touch3DButtonDidReachCommitForce(Touch3DButton&) { }
