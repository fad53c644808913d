#include "app/recorder/CameraRecorderViewController.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/MovieWriterNotifications.h"
#include "app/core/capture/PreviewView.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/AspectRatio.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmUserSettings.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/overlay/OverlayViewController.h"
#include "app/overlay/PeekingOverlayViewController.h"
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
#include "app/recorder/KXContextMenuView.h"
#include "app/recorder/LivePictureView.h"
#include "app/recorder/RecorderGestures.h"
#include "app/recorder/RecorderInspection.h"
#include "app/recorder/audio/AudioPanel.h"
#include "app/recorder/audio/AudioViewController.h"
#include "app/recorder/SequenceViewController.h"
#include "app/recorder/SequencePanel.h"
#include "app/recorder/SplashScreenViewController.h"
#include "app/services/AnalyticsLogger.h"
#include "app/services/UserStatsManager.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Image.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/store/Store.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/OrientationService.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

constexpr long VideoInputErrorCode = 90001;
constexpr double HeaderHeight = 40;
constexpr double SideColumnWidth = 104;
// The control panel reaches up under the header, so that closed it is out of sight.
constexpr double ControlPanelHeight = HeaderHeight + 60;
constexpr double FunctionContainerHeight = 140;
// The function container's distance from the bottom edge while open.
constexpr double FunctionContainerBottomInset = 10;
// The memory-slot and audio panels start below the open control panel.
constexpr double SidePanelTop = ControlPanelHeight + 10;
constexpr double QuickZoomLabelTop = HeaderHeight + 10;
constexpr double SidePanelBottomInset = FunctionContainerHeight + FunctionContainerBottomInset + 10;
// The audio panel reaches over the right column, which its safe area leaves clear.
constexpr double AudioContainerWidth = 250 + SideColumnWidth;
constexpr double QuickZoomLabelWidth = 110;
constexpr double QuickZoomLabelHeight = 26;
constexpr double QuickZoomLabelNearConstant = 5;
constexpr double QuickZoomLabelFarConstant = -40;
constexpr double QuickZoomLabelMinimumGap = 30;
constexpr double MemorySlotUnanimatedExtraOffset = 20;
constexpr double AudioPanelClosedExtraOffset = 50;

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
    // Shown while the take in progress is losing frames.
    m_droppedFramesLabel
        = makeLabel(AppearanceHelper::medCondFontOfSize(13), 13, AppearanceHelper::redTextColor(), TextAlignment::Left);
    m_droppedFramesLabel->setText(Strings::localized("DROPPING FRAMES"));
    m_droppedFramesLabel->setAccessibilityIdentifier("droppedFrames");
    m_droppedFramesLabel->setHidden(true);
    m_header->addSubview(m_droppedFramesLabel);

    m_magnifyLabel = makeLabel(std::nullopt, 21, AppearanceHelper::whiteColor(), TextAlignment::Right);
    m_interface->addSubview(m_magnifyLabel);
    m_currentFunctionHUDLabel = makeLabel(std::nullopt, 25, AppearanceHelper::whiteTextColor(), TextAlignment::Center);
    m_interface->addSubview(m_currentFunctionHUDLabel);

    // Containers the panels and function controllers attach to, placed by constraints.
    m_functionContainerView = View::create();
    m_memorySlotContainerView = View::create();
    m_audioControllerContainerView = View::create();
    m_sequenceContainerView = View::create();
    // The panel's options drawer closes to the left of the panel: beyond the right edge it must stay unseen.
    m_sequenceContainerView->setClipsToBounds(true);
    m_controlPanel = View::create();
    for (auto& container : { m_functionContainerView, m_memorySlotContainerView, m_audioControllerContainerView,
             m_sequenceContainerView, m_controlPanel })
        m_interface->addSubview(container);
    auto block = View::create();
    m_controlPanel->addSubview(block);
    m_controlPanelBlocks.push_back(block);
    m_infoButton = Button::create(ButtonType::Custom, Rect(0, 0, 44, 44));
    setImages(*m_infoButton, "info");
    block->addSubview(m_infoButton);

    // The four camera functions along the left edge.
    const char* functionTitles[] = { "EXP", "FOCUS", "WB", "ZOOM" };
    const char* functionIdentifiers[] = { "exposure", "focus", "whiteBalance", "zoom" };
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
        button->setAccessibilityIdentifier(functionIdentifiers[m_functionButtons.size()]);
        m_interface->addSubview(button);
        m_functionButtons.push_back(button);
    }
    // The sequence button below them; a disabled button takes no touches, so
    // the view behind it answers those.
    m_disabledSequenceView = View::create();
    m_disabledSequenceView->setHidden(true);
    m_interface->addSubview(m_disabledSequenceView);
    m_sequenceControlButton = HexButton::create(Rect(0, 0, 64, 56));
    static_cast<HexButton&>(*m_sequenceControlButton).setHexButtonStyle(1);
    setImages(*m_sequenceControlButton, "sequenceControl");
    m_sequenceControlButton->setEnabled(false);
    m_sequenceControlButton->setHidden(true);
    m_sequenceControlButton->setAccessibilityIdentifier("sequence");
    m_interface->addSubview(m_sequenceControlButton);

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
    // The names automation's `tap` and `tap-id` know these buttons by.
    m_recordButton->setAccessibilityIdentifier("record");
    m_settingsButton->setAccessibilityIdentifier("settings");
    m_recordedClipsButton->setAccessibilityIdentifier("clips");
    m_playSequenceButton->setAccessibilityIdentifier("playSequence");
    m_controlPanelButton->setAccessibilityIdentifier("controlPanel");

    std::weak_ptr<CameraRecorderViewController> weak = std::static_pointer_cast<CameraRecorderViewController>(shared_from_this());
    m_recordButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->toggleMovieRecording();
    });
    m_settingsButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->settingsButtonTapped(*self->m_settingsButton);
    });
    m_recordedClipsButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->recordedClipsButtonTapped(*self->m_recordedClipsButton);
    });
    m_infoButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->infoButtonTapped();
    });
    m_sequenceControlButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->toggleSequenceTable();
    });
    m_disabledSequenceView->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer& recognizer) {
        auto self = weak.lock();
        if (self && recognizer.state() == GestureRecognizerState::Ended)
            self->disabledSequenceTapped();
    }));
    makePanelConstraints();
    setView(root);
}

void CameraRecorderViewController::makePanelConstraints()
{
    auto& interface = *m_interface;
    auto fixedSize = [](View& view, std::optional<double> width, std::optional<double> height) {
        std::vector<std::shared_ptr<LayoutConstraint>> constraints;
        if (width)
            constraints.push_back(view.widthAnchor().constraintEqualToConstant(*width));
        if (height)
            constraints.push_back(view.heightAnchor().constraintEqualToConstant(*height));
        return constraints;
    };
    for (auto& container : { m_functionContainerView, m_memorySlotContainerView, m_audioControllerContainerView,
             m_sequenceContainerView, m_controlPanel, std::static_pointer_cast<View>(m_magnifyLabel) })
        container->setTranslatesAutoresizingMaskIntoConstraints(false);

    // Each panel is open at the constant 0 against the interface's edge (the
    // sequence panel at 75), so the closed constants carry it just past the
    // screen's edge.
    m_controlPanelTopConstraint = m_controlPanel->topAnchor().constraintEqualTo(interface.topAnchor(), 0);
    LayoutConstraint::activate({ m_controlPanelTopConstraint,
        m_controlPanel->leadingAnchor().constraintEqualTo(interface.leadingAnchor(), SideColumnWidth),
        m_controlPanel->trailingAnchor().constraintEqualTo(interface.trailingAnchor(), -SideColumnWidth) });
    LayoutConstraint::activate(fixedSize(*m_controlPanel, std::nullopt, ControlPanelHeight));
    auto& block = m_controlPanelBlocks[0];
    block->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({ block->topAnchor().constraintEqualTo(m_controlPanel->topAnchor(), HeaderHeight),
        block->bottomAnchor().constraintEqualTo(m_controlPanel->bottomAnchor()),
        block->leadingAnchor().constraintEqualTo(m_controlPanel->leadingAnchor()),
        block->trailingAnchor().constraintEqualTo(m_controlPanel->trailingAnchor()) });
    m_infoButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({ m_infoButton->trailingAnchor().constraintEqualTo(block->trailingAnchor(), -16),
        m_infoButton->centerYAnchor().constraintEqualTo(block->centerYAnchor()) });
    LayoutConstraint::activate(fixedSize(*m_infoButton, 44, 44));

    // interface.bottom = container.bottom + constant: a larger constant lifts the container.
    m_functionContainerBottomConstraint = LayoutConstraint::create(m_interface, LayoutAttribute::Bottom, LayoutRelation::Equal,
        m_functionContainerView, LayoutAttribute::Bottom, 1, FunctionContainerBottomInset);
    LayoutConstraint::activate({ m_functionContainerBottomConstraint,
        m_functionContainerView->leadingAnchor().constraintEqualTo(interface.leadingAnchor(), SideColumnWidth),
        m_functionContainerView->trailingAnchor().constraintEqualTo(interface.trailingAnchor(), -SideColumnWidth) });
    LayoutConstraint::activate(fixedSize(*m_functionContainerView, std::nullopt, FunctionContainerHeight));

    // The memory-slot panel's size is its contents' (set when it is embedded): it
    // stays within the left column, clear of the inspection window and the sequence drawer.
    m_memorySlotViewLeftConstraint = m_memorySlotContainerView->leftAnchor().constraintEqualTo(interface.leftAnchor(), 0);
    LayoutConstraint::activate({ m_memorySlotViewLeftConstraint,
        m_memorySlotContainerView->topAnchor().constraintEqualTo(interface.topAnchor(), SidePanelTop) });

    // interface.right = container.right + constant: a negative constant pushes the panel out to the right.
    m_audioControllerRightConstraint = LayoutConstraint::create(m_interface, LayoutAttribute::Right, LayoutRelation::Equal,
        m_audioControllerContainerView, LayoutAttribute::Right, 1, 0);
    LayoutConstraint::activate({ m_audioControllerRightConstraint,
        m_audioControllerContainerView->topAnchor().constraintEqualTo(interface.topAnchor(), SidePanelTop),
        m_audioControllerContainerView->bottomAnchor().constraintEqualTo(interface.bottomAnchor(), -SidePanelBottomInset) });
    LayoutConstraint::activate(fixedSize(*m_audioControllerContainerView, AudioContainerWidth, std::nullopt));

    // The sequence panel starts beyond the right edge; it ends above the open function container.
    double width = interface.bounds().width();
    m_sequenceViewLeftConstraint = m_sequenceContainerView->leftAnchor().constraintEqualTo(interface.leftAnchor(), width);
    m_sequenceContainerWidth = m_sequenceContainerView->widthAnchor().constraintEqualToConstant(
        std::max(0.0, width - SequencePanelOpenConstant));
    LayoutConstraint::activate({ m_sequenceViewLeftConstraint, m_sequenceContainerWidth,
        m_sequenceContainerView->topAnchor().constraintEqualTo(interface.topAnchor(), HeaderHeight),
        m_sequenceContainerView->bottomAnchor().constraintEqualTo(
            interface.bottomAnchor(), -(FunctionContainerHeight + FunctionContainerBottomInset)) });

    // The quick-zoom factor sits below the header, left of the hexagonal buttons.
    m_quickZoomLabelTrailingConstraint
        = m_magnifyLabel->trailingAnchor().constraintEqualTo(m_mainHexButtons->leadingAnchor(), QuickZoomLabelFarConstant);
    LayoutConstraint::activate({ m_quickZoomLabelTrailingConstraint,
        m_magnifyLabel->topAnchor().constraintEqualTo(interface.topAnchor(), QuickZoomLabelTop) });
    LayoutConstraint::activate(fixedSize(*m_magnifyLabel, QuickZoomLabelWidth, QuickZoomLabelHeight));
}

void CameraRecorderViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    view()->setClipsToBounds(true);
    m_inspection = RecorderInspection::create(weakSelf());
    m_gestures = RecorderGestures::create(weakSelf());
    showSplashScreen();
    shouldShowVisibilityHelper(false);
    configureView();
    updateHeaderInfo();
    m_gestures->configureGestureRecognizers();
    configureSession();
    loadFunctionControllers();
    configureNotifications();
    m_inspection->configureLongpressMenu();
    showControlPanel(false, false);
    m_sequenceContainerWidth->setConstant(std::max(0.0, m_interface->bounds().width() - SequencePanelOpenConstant));
    showSequenceViewController(false, false, nullptr);
    if (m_sequenceViewController)
        m_sequenceViewController->closeOptionsDraw(false, nullptr);
    showMemorySlotsViewController(false, false);
    showAudioMeter(false, false, nullptr);

    // The audio panel is made at load, closed; it keeps clear of the right column's buttons.
    auto audioPanel = AudioViewController::create();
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
    if (m_splashController && m_splashController->isViewLoaded())
        m_splashController->view()->setFrame(b);
    updateAspectRatio();

    m_header->setFrame(Rect(0, 0, w, HeaderHeight));
    m_settingsSummaryLabel->setFrame(Rect(16, 0, w / 2 - 100, HeaderHeight));
    m_recordCounterLabel->setFrame(Rect(w / 2 - 80, 0, 160, HeaderHeight));
    m_droppedFramesLabel->setFrame(Rect(w / 2 + 80, 0, 130, HeaderHeight));
    m_batteryLevel->setFrame(Rect(w - 16 - 40, (HeaderHeight - 20) / 2, 40, 20));
    m_hardDriveLevel->setFrame(Rect(w - 16 - 40 - 14 - 44, (HeaderHeight - 10) / 2, 44, 10));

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
    m_sequenceControlButton->setFrame(Rect(20, h - 56 - 10, 64, 56));
    m_disabledSequenceView->setFrame(m_sequenceControlButton->frame());

    // The window can change size after loading: the sequence panel keeps its
    // width and, while closed, stays just beyond the right edge.
    m_sequenceContainerWidth->setConstant(std::max(0.0, m_interface->bounds().width() - SequencePanelOpenConstant));
    if (m_sequenceViewLeftConstraint->constant() != SequencePanelOpenConstant)
        m_sequenceViewLeftConstraint->setConstant(w);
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
    if (auto panel = std::dynamic_pointer_cast<ViewController>(m_sequenceViewController); panel && panel->isViewLoaded())
        panel->view()->setAlpha(0.8);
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
    // The function and memory panels float over the picture: a dark veil keeps
    // their captions readable over bright or saturated parts of it.
    m_functionContainerView->setBackgroundColor(AppearanceHelper::offBlackColor().withAlpha(0.55));
    m_memorySlotContainerView->setBackgroundColor(AppearanceHelper::offBlackColor().withAlpha(0.55));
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
    embedPanel(m_memorySlotViewController, *m_memorySlotContainerView);
    Size memorySlotSize = m_memorySlotViewController->contentSize();
    LayoutConstraint::activate(
        { m_memorySlotContainerView->widthAnchor().constraintEqualToConstant(memorySlotSize.width),
            m_memorySlotContainerView->heightAnchor().constraintEqualToConstant(memorySlotSize.height) });
    m_memorySlotViewController->shouldShowVisibilityHelper(m_isShowingVisibilityHelper);

    m_functionContainerBottomConstraintInitialValue = m_functionContainerBottomConstraint->constant();
    // No function is current yet: the container waits below the screen.
    view()->layoutIfNeeded();
    m_functionContainerBottomConstraint->setConstant(-(bottomMarginToInterface() + m_functionContainerView->bounds().height()));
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
    // A lock chosen in the radial menu is done once the camera leaves its one-shot mode.
    auto oneShotEnded = [weak](void (RecorderInspection::*finished)()) {
        return [weak, finished](const ObservedChange& change) {
            if (change.oldValue.value().toInteger() != 1 || change.newValue.value().toInteger() == 1)
                return;
            DispatchQueue::main()->async([weak, finished] {
                if (auto self = weak.lock())
                    (self->m_inspection.get()->*finished)();
            });
        };
    };
    m_observers.push_back(manager->observe("videoDevice.focusMode", options, oneShotEnded(&RecorderInspection::focusLockDidFinish)));
    m_observers.push_back(
        manager->observe("videoDevice.exposureMode", options, oneShotEnded(&RecorderInspection::exposureLockDidFinish)));
    m_observers.push_back(manager->observe("videoDevice", options, [weak](const ObservedChange& change) {
        if (change.oldValue.identity() == change.newValue.identity())
            return;
        DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock())
                self->updateOrientation();
        });
    }));
}

void CameraRecorderViewController::removeObservers() { m_observers.clear(); }

// Record path.

void CameraRecorderViewController::toggleMovieRecording() { sessionManager()->toggleVideoRecording(); }

void CameraRecorderViewController::didChangeRecording(bool recording)
{
    m_recordButton->setEnabled(true);
    m_recordButton->setSelected(recording);
    m_droppedFramesLabel->setHidden(true);
    if (!recording) {
        // A take that lost pictures is not passed off as a whole one.
        auto counts = sessionManager()->videoFrameCounts();
        if (counts.dropped > 0)
            VideoCaptureSessionManager::showAlertWithTitile(
                Strings::localized("Frames dropped"), droppedFramesMessage(counts));
        m_hardDriveLevel->updateLevel();
        auto parameters = SettingsManager::sharedManager()->analyticsDictionaryForCurrentSettings();
        parameters["recording duration"] = Value(static_cast<long long>(m_recordedSeconds));
        static const char* modeKeys[] = { "exposure mode", "focus mode", "wb mode", "zoom mode" };
        for (std::size_t i = 0; i < m_functionControllers.size() && i < std::size(modeKeys); ++i)
            parameters[modeKeys[i]] = Value(m_functionControllers[i]->currentModeForAnalytics());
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
    m_droppedFramesLabel->setHidden(sessionManager()->videoFrameCounts().dropped == 0);
}

std::string CameraRecorderViewController::droppedFramesMessage(const VideoFrameCounts& counts)
{
    return format(Strings::localized("%@ of %@ frames of this clip were lost: the computer could not encode them as "
                                     "fast as they came. A lighter format keeps every frame: H.264, a lower "
                                     "resolution or a lower frame rate."),
        counts.dropped, counts.written + counts.dropped);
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

bool CameraRecorderViewController::storedPresetExists(const std::string& identifier)
{
    auto store = RealmDatabase::defaultRealm();
    return !store.isError() && store.value()->objectForPrimaryKey<RealmUserSettings>(Value(identifier));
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
    // A launcher action outlives the preset it names; applying nothing and
    // recording under whatever settings are current would be a take the user
    // did not ask for.
    if (!storedPresetExists(*identifier)) {
        BREADCRUMB("shortcut to a preset that no longer exists ignored: %@", *identifier);
        VideoCaptureSessionManager::showAlertWithTitile(Strings::localized("Preset not found"),
            Strings::localized("The preset this shortcut opens no longer exists. Nothing was recorded."));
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
    // A peeking overlay closes as its close button would close it, so its
    // delegate request still comes once.
    if (m_peekingOverlayViewController)
        m_peekingOverlayViewController->close();
    else if (presentedViewController())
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
    if (m_audioController)
        m_audioController->stopHeadphoneMonitoring();
}

void CameraRecorderViewController::configureFunctionControllers()
{
    for (auto& controller : m_functionControllers)
        controller->configure();
}

// Panels.

void CameraRecorderViewController::embedPanel(const std::shared_ptr<ViewController>& panel, View& container)
{
    addChildViewController(panel);
    auto panelView = panel->view();
    container.addSubview(panelView);
    panelView->pinToEdges(container);
    panel->didMoveToParentViewController(this);
}

template <typename Panel, typename Delegate>
void CameraRecorderViewController::replacePanel(
    std::shared_ptr<Panel>& slot, std::shared_ptr<Panel> panel, std::shared_ptr<Delegate> delegate, View& container)
{
    if (auto old = std::exchange(slot, panel)) {
        old->setDelegate({});
        if (auto controller = std::dynamic_pointer_cast<ViewController>(old); controller && controller->parentViewController() == this) {
            controller->willMoveToParentViewController(nullptr);
            controller->view()->removeFromSuperview();
            controller->removeFromParentViewController();
        }
    }
    if (!panel)
        return;
    panel->setDelegate(delegate);
    if (auto controller = std::dynamic_pointer_cast<ViewController>(panel))
        embedPanel(controller, container);
}

double CameraRecorderViewController::leftMarginToInterface() const { return m_interface->frame().x(); }

double CameraRecorderViewController::topMarginToInterface() const { return m_interface->frame().y(); }

double CameraRecorderViewController::rightMarginToInterface()
{
    return view()->frame().width() - m_interface->frame().width() - leftMarginToInterface();
}

double CameraRecorderViewController::bottomMarginToInterface()
{
    return view()->safeAreaInsets().bottom + (view()->frame().height() - m_interface->frame().height() - topMarginToInterface());
}

void CameraRecorderViewController::updateConstraintsAnimated(bool animated, std::function<void(bool)> completion)
{
    auto root = view();
    if (animated) {
        View::animate(PanelAnimationDuration, [root] { root->layoutIfNeeded(); }, std::move(completion));
        return;
    }
    root->layoutIfNeeded();
    if (completion)
        completion(true);
}

void CameraRecorderViewController::updateQuickZoomLabelConstraint()
{
    // The free height between the control panel, where its constraint puts it, and the audio panel.
    double gap = m_audioControllerContainerView->frame().y()
        - (m_controlPanelTopConstraint->constant() + topMarginToInterface() + m_controlPanel->frame().height());
    m_quickZoomLabelTrailingConstraint->setConstant(gap < QuickZoomLabelMinimumGap ? QuickZoomLabelNearConstant : QuickZoomLabelFarConstant);
}

bool CameraRecorderViewController::isControlPanelHidden() const { return m_controlPanelTopConstraint->constant() != 0; }

void CameraRecorderViewController::showControlPanel(bool show, bool animated)
{
    view()->layoutIfNeeded();
    m_hardDriveLevel->updateLevel();
    m_controlPanelButton->setSelected(show);
    m_controlPanelTopConstraint->setConstant(show ? 0 : -(topMarginToInterface() + m_controlPanel->bounds().height()));
    if (auto* helper = existingFocusHelper())
        helper->adjustInfoConstraints();
    updateQuickZoomLabelConstraint();
    updateConstraintsAnimated(animated, nullptr);
}

void CameraRecorderViewController::toggleControlPanel()
{
    showControlPanel(!m_controlPanelButton->isSelected(), true);
}

bool CameraRecorderViewController::isMemorySlotContainerViewHidden() const
{
    return m_memorySlotViewLeftConstraint->constant() != 0;
}

void CameraRecorderViewController::showMemorySlotsViewController(bool show, bool animated)
{
    view()->layoutIfNeeded();
    double width = m_memorySlotViewController && m_memorySlotViewController->isViewLoaded()
        ? m_memorySlotViewController->view()->bounds().width()
        : m_memorySlotContainerView->bounds().width();
    double constant = show ? 0 : -(rightMarginToInterface() + width);
    // Closed without animation it waits a little further out.  Only a closed
    // panel moves so: an open one at any constant but 0 would count as closed.
    if (!show && !animated)
        constant -= MemorySlotUnanimatedExtraOffset;
    m_memorySlotViewLeftConstraint->setConstant(constant);
    if (auto* helper = existingFocusHelper())
        helper->adjustInfoConstraints();
    updateConstraintsAnimated(animated, nullptr);
}

// The sequence panel.

void CameraRecorderViewController::setSequenceViewController(std::shared_ptr<SequencePanel> panel)
{
    loadViewIfNeeded();
    if (panel == m_sequenceViewController)
        return;
    replacePanel(m_sequenceViewController, panel, std::static_pointer_cast<SequenceViewControllerDelegate>(self()),
        *m_sequenceContainerView);
    // Without a panel nothing can be open.
    if (!panel) {
        m_sequenceViewLeftConstraint->setConstant(view()->bounds().width());
        m_sequenceControlButton->setSelected(false);
    }
    m_sequenceControlButton->setHidden(!panel);
    m_disabledSequenceView->setHidden(!panel);
    if (!panel)
        return;
    if (auto controller = std::dynamic_pointer_cast<ViewController>(panel); controller && m_isShowingVisibilityHelper)
        controller->view()->setAlpha(0.8);
    panel->setActiveFunctionController(m_currentFunctionViewController);
    if (m_currentFunctionViewController)
        m_currentFunctionViewController->setSequenceViewController(panel);
    if (isSequenceViewControllerHidden())
        panel->closeOptionsDraw(false, nullptr);
}

bool CameraRecorderViewController::isSequenceViewControllerHidden()
{
    // The closed constant follows the width at each layout: a resize not yet
    // laid out would otherwise read as an open panel.
    view()->layoutIfNeeded();
    return m_sequenceViewLeftConstraint->constant() == view()->bounds().width();
}

void CameraRecorderViewController::showSequenceViewController(bool show, bool animated, std::function<void()> completion)
{
    view()->layoutIfNeeded();
    if (show && !m_sequenceViewController) {
        // No panel to slide in: it stays closed and the caller goes on.
        if (completion)
            completion();
        return;
    }
    m_sequenceControlButton->setSelected(show);
    auto weak = weakSelf();
    if (show) {
        m_wasShowingAudioMeter = !isAudioControllerHidden();
        auto open = [weak, animated, completion] {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto panel = self->m_sequenceViewController)
                panel->willShow();
            self->m_sequenceViewLeftConstraint->setConstant(SequencePanelOpenConstant);
            self->updateConstraintsAnimated(animated, [weak, completion](bool) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (auto panel = self->m_sequenceViewController)
                    panel->openOptionsDraw(true, nullptr);
                if (completion)
                    completion();
            });
        };
        // The two panels are never open together: the audio panel leaves first.
        if (m_wasShowingAudioMeter)
            m_audioController->hide(true, true, open);
        else
            open();
        return;
    }
    auto panel = m_sequenceViewController;
    if (!panel || isSequenceViewControllerHidden())
        return;
    panel->willHide();
    panel->closeOptionsDraw(true, [weak, animated, completion](bool) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_sequenceViewLeftConstraint->setConstant(self->view()->bounds().width());
        self->updateConstraintsAnimated(animated, [weak, completion](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->m_wasShowingAudioMeter && self->m_audioController) {
                // The audio panel comes back as it left, its options pane retracted.
                self->m_wasShowingAudioMeter = false;
                self->m_audioController->show(true, false, completion);
            } else if (completion) {
                completion();
            }
        });
    });
}

void CameraRecorderViewController::toggleSequenceTable()
{
    showSequenceViewController(isSequenceViewControllerHidden(), true, nullptr);
}

void CameraRecorderViewController::sequenceViewControllerWantsToHide(SequencePanel&)
{
    showSequenceViewController(false, true, nullptr);
}

// The audio panel.

void CameraRecorderViewController::setAudioController(std::shared_ptr<AudioPanel> panel)
{
    loadViewIfNeeded();
    if (panel == m_audioController)
        return;
    replacePanel(m_audioController, panel, std::static_pointer_cast<AudioViewControllerDelegate>(self()),
        *m_audioControllerContainerView);
    if (!panel) {
        // Without a panel nothing can be open.
        m_wasShowingAudioMeter = false;
        showAudioMeter(false, false, nullptr);
        return;
    }
    // Attached after the splash has gone: the panel has missed its start.
    if (isViewLoaded() && !m_splashController)
        panel->start();
}

bool CameraRecorderViewController::isAudioControllerHidden() const
{
    return m_audioControllerRightConstraint->constant() != 0;
}

bool CameraRecorderViewController::isAudioOptionsHidden() const
{
    return isAudioControllerHidden() || !m_audioController || m_audioController->audioOptionsHidden();
}

void CameraRecorderViewController::showAudioMeter(bool show, bool animated, std::function<void()> completion)
{
    view()->layoutIfNeeded();
    // Without a panel there is nothing to bring out.
    bool open = show && m_audioController;
    double width = m_audioControllerContainerView->bounds().width();
    if (auto controller = std::dynamic_pointer_cast<ViewController>(m_audioController); controller && controller->isViewLoaded())
        width = controller->view()->bounds().width();
    m_audioControllerRightConstraint->setConstant(open ? 0 : -(width + rightMarginToInterface() + AudioPanelClosedExtraOffset));
    updateQuickZoomLabelConstraint();
    updateConstraintsAnimated(animated, [completion = std::move(completion)](bool) {
        if (completion)
            completion();
    });
}

void CameraRecorderViewController::audioViewControllerWantsToHide(AudioPanel&, bool animated, std::function<void()> completion)
{
    showAudioMeter(false, animated, std::move(completion));
}

void CameraRecorderViewController::audioViewControllerWantsToShow(AudioPanel&, bool animated, std::function<void()> completion)
{
    if (!isAudioControllerHidden() || isSequenceViewControllerHidden()) {
        showAudioMeter(true, animated, std::move(completion));
        return;
    }
    auto weak = weakSelf();
    showSequenceViewController(false, true, [weak, animated, completion = std::move(completion)] {
        if (auto self = weak.lock())
            self->showAudioMeter(true, animated, completion);
    });
}

bool CameraRecorderViewController::audioViewControllerIsHidden(AudioPanel&) { return isAudioControllerHidden(); }

// Function selection.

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
    if (auto* helper = existingFocusHelper())
        helper->setFunctionType(static_cast<long>(controller->functionType()));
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
    m_sequenceControlButton->setEnabled(controller != nullptr);
    if (m_sequenceViewController)
        m_sequenceViewController->setActiveFunctionController(controller);
    m_memorySlotViewController->setActiveFunctionController(controller);
    if (controller)
        controller->setSequenceViewController(m_sequenceViewController);
    showMemorySlotsViewController(controller != nullptr, true);
    if (!controller)
        showSequenceViewController(false, true, nullptr);
    if (old)
        old->setSelected(false);
    m_functionContainerBottomConstraint->setConstant(controller
            ? m_functionContainerBottomConstraintInitialValue + bottomMarginToInterface()
            : -(bottomMarginToInterface() + m_functionContainerView->bounds().height()));

    // The state changes at once, so a tap during the closing animation is kept.
    m_previousFunctionViewController = old;
    m_currentFunctionViewController = controller;
    auto weak = weakSelf();
    if (!controller) {
        // The container slides out with the old view still in it.
        if (old)
            m_leavingFunctionViewControllers.push_back(old);
        updateConstraintsAnimated(true, [weak, old, generation](bool) {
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
        // Switching: the container is open already.  The name would only
        // flash under an open sequence panel.
        view()->layoutIfNeeded();
        if (isSequenceViewControllerHidden())
            flash();
        return;
    }
    updateConstraintsAnimated(true, [flash](bool) { flash(); });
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
    // A function the new settings disabled (no camera) closes.
    if (m_currentFunctionViewController && m_currentFunctionViewController->isDisabled())
        setCurrentFunctionViewController(nullptr);
    updateAspectRatio();
    updateFrameGrid();
    updateOrientation();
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
    placeFramingGrid();
}

void CameraRecorderViewController::placeFramingGrid()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    if (!m_framingGrid || !settings)
        return;
    auto format = settings->resolution() ? settings->resolution()->aspectRatio() : nullptr;
    Rect b = view()->bounds();
    m_framingGrid->setFrame(PreviewFraming::framingGridRect(
        settings->aspectRatioValue(), format ? double(format->ratio()) : 0, { b.width(), b.height() }, m_previewFraming));
}

// Framing and orientation.

void CameraRecorderViewController::updateAspectRatio()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    auto chosen = settings ? settings->aspectRatio() : nullptr;
    auto format = settings && settings->resolution() ? settings->resolution()->aspectRatio() : nullptr;
    Rect b = view()->bounds();
    double w = b.width(), h = b.height();
    m_previewFraming = PreviewFraming::forAspectRatio(chosen.get(), format ? double(format->ratio()) : 0, { w, h });
    const auto& f = m_previewFraming;
    m_previewView->setVideoGravity(f.gravity);
    m_previewView->setUnturnedFrame(Rect(f.insetX, f.insetY, w - 2 * f.insetX, h - 2 * f.insetY));
    // Top, bottom, left, right; the side bars stand between the top and bottom ones.
    double cx = f.cropWidth, cy = f.cropHeight;
    Rect bars[] = { Rect(0, 0, w, cy), Rect(0, h - cy, w, cy), Rect(0, cy, cx, h - 2 * cy), Rect(w - cx, cy, cx, h - 2 * cy) };
    Rect edges[] = { Rect(0, cy - 1, w, 1), Rect(0, h - cy, w, 1), Rect(cx - 1, cy, 1, h - 2 * cy), Rect(w - cx, cy, 1, h - 2 * cy) };
    for (std::size_t i = 0; i < m_croppingGuides.size() && i < 4; ++i) {
        bool shown = bars[i].width() > 0 && bars[i].height() > 0;
        m_croppingGuides[i]->setHidden(!shown);
        m_croppingGuides[i]->setFrame(shown ? bars[i] : Rect());
        m_croppingGuideFineLines[i]->setHidden(!shown);
        m_croppingGuideFineLines[i]->setFrame(shown ? edges[i] : Rect());
    }
    placeFramingGrid();
}

bool CameraRecorderViewController::shouldAutorotate() const { return !sessionManager()->lockInterfaceRotation(); }

unsigned CameraRecorderViewController::supportedInterfaceOrientations() const
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    auto chosen = settings ? settings->aspectRatio() : nullptr;
    return PreviewFraming::supportedInterfaceOrientations(sessionManager()->cameraOrientation(), chosen && chosen->rotated());
}

void CameraRecorderViewController::willRotateToOrientation(InterfaceOrientation orientation)
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    auto chosen = settings ? settings->aspectRatio() : nullptr;
    if (chosen && chosen->rotated()) {
        if (orientation == InterfaceOrientation::LandscapeRight)
            orientation = InterfaceOrientation::LandscapeLeft;
        else if (orientation == InterfaceOrientation::LandscapeLeft)
            orientation = InterfaceOrientation::LandscapeRight;
    }
    auto manager = sessionManager();
    manager->mainInterfaceWillRotateToOrientation(static_cast<CaptureVideoOrientation>(orientation), chosen && chosen->mirrored());
    if (auto* helper = existingFocusHelper())
        if (auto connection = manager->previewConnection())
            helper->rotateToOrientation(connection->videoOrientation(), connection->isVideoMirrored());
    m_previewView->updateOrientation();
}

void CameraRecorderViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double)
{
    willRotateToOrientation(orientation);
    if (m_splashController)
        m_splashController->pauseAnimation();
}

void CameraRecorderViewController::didRotateFromInterfaceOrientation(InterfaceOrientation)
{
    if (m_splashController)
        m_splashController->playAnimation();
}

void CameraRecorderViewController::updateOrientation()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    auto setting = settings ? settings->cameraOrientation() : CameraOrientation::Automatic;
    auto& orientation = Application::shared().orientation();
    if (setting != CameraOrientation::Automatic) {
        orientation.setDeviceOrientation(
            setting == CameraOrientation::Left ? DeviceOrientation::LandscapeRight : DeviceOrientation::LandscapeLeft);
    } else {
        auto current = orientation.interfaceOrientation();
        // A landscape device orientation stands in, by its number, for the interface's.
        auto device = orientation.deviceOrientation();
        if (device == DeviceOrientation::LandscapeLeft || device == DeviceOrientation::LandscapeRight)
            current = static_cast<InterfaceOrientation>(static_cast<int>(device));
        willRotateToOrientation(current);
    }
    orientation.attemptRotationToDeviceOrientation();
}

// Gestures, the radial menu and the inspection window.

const std::shared_ptr<KXContextMenuView>& CameraRecorderViewController::contextMenu() const { return m_inspection->contextMenu(); }

const std::shared_ptr<FocusHelperController>& CameraRecorderViewController::focusHelper() { return m_inspection->focusHelper(); }

FocusHelperController* CameraRecorderViewController::existingFocusHelper() const
{
    return m_inspection ? m_inspection->existingFocusHelper() : nullptr;
}

void CameraRecorderViewController::showFocusHelperAtPoint(Point point) { m_inspection->showFocusHelperAtPoint(point); }

Point CameraRecorderViewController::devicePointForViewPoint(Point point) { return m_inspection->devicePointForViewPoint(point); }

Rect CameraRecorderViewController::focusHelperRect() const { return m_gestures->focusHelperRect(); }

void CameraRecorderViewController::nextActiveFunction() { m_gestures->nextActiveFunction(); }

void CameraRecorderViewController::previousActiveFunction() { m_gestures->previousActiveFunction(); }

// Life cycle.

void CameraRecorderViewController::enteringBackground()
{
    if (m_audioController)
        m_audioController->stopPollingAudioLevels();
}

void CameraRecorderViewController::enteringForeground()
{
    if (m_audioController && !isAudioControllerHidden())
        m_audioController->startPollingAudioLevels();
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
    if (m_audioController)
        m_audioController->start();
}

// Overlays.

void CameraRecorderViewController::infoButtonTapped()
{
    auto overlay = std::dynamic_pointer_cast<OverlayViewController>(Storyboard::instantiate(InfoStoryboard, InfoOverlayIdentifier));
    if (overlay)
        presentOverlayViewController(overlay);
}

void CameraRecorderViewController::presentOverlayViewController(const std::shared_ptr<OverlayViewController>& overlay)
{
    // Something is over the screen already: it could not be presented, so nothing stops.
    if (!overlay || presentedViewController())
        return;
    mainViewWillDisappear();
    if (auto* helper = existingFocusHelper())
        helper->setHidden(true);
    setDefinesPresentationContext(true);
    setProvidesPresentationContextTransitionStyle(true);
    overlay->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    overlay->setDelegate(std::static_pointer_cast<OverlayViewControllerDelegate>(self()));
    std::weak_ptr<OverlayViewController> weakOverlay = overlay;
    presentViewController(overlay, false, [weakOverlay] {
        if (auto overlay = weakOverlay.lock())
            overlay->showOpeningTransitionAnimation();
    });
}

void CameraRecorderViewController::overlayViewControllerWantsToClose(OverlayViewController&)
{
    dismissViewController(false, [] { });
}

void CameraRecorderViewController::overlayViewControllerWillBeginClosing(OverlayViewController&) { }

bool CameraRecorderViewController::presentPeekingOverlayViewControllerWithIdentifier(const std::string& identifier,
    const std::string& storyboard, std::function<void(PeekingOverlayViewController&)> completion)
{
    if (m_peekingOverlayViewController || presentedViewController())
        return false;
    auto overlay = std::dynamic_pointer_cast<PeekingOverlayViewController>(Storyboard::instantiate(storyboard, identifier));
    if (!overlay)
        return false;
    m_peekingOverlayViewController = overlay;
    setDefinesPresentationContext(true);
    setProvidesPresentationContextTransitionStyle(true);
    overlay->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    overlay->setDelegate(std::static_pointer_cast<PeekingOverlayViewControllerDelegate>(self()));
    std::weak_ptr<PeekingOverlayViewController> weakOverlay = overlay;
    presentViewController(overlay, false, [weakOverlay, completion = std::move(completion)] {
        auto overlay = weakOverlay.lock();
        if (overlay && completion)
            completion(*overlay);
    });
    return true;
}

void CameraRecorderViewController::settingsButtonTapped(Touch3DButton& button)
{
    // Selected only when its overlay comes.
    if (presentPeekingOverlayViewControllerWithIdentifier(SettingsOverlayIdentifier, SettingsStoryboard,
            [](PeekingOverlayViewController& overlay) { overlay.showPreview(); }))
        button.setSelected(true);
}

void CameraRecorderViewController::recordedClipsButtonTapped(Touch3DButton& button)
{
    if (presentPeekingOverlayViewControllerWithIdentifier(LibraryOverlayIdentifier, LibraryStoryboard,
            [](PeekingOverlayViewController& overlay) { overlay.commitFullScreen(); }))
        button.setSelected(true);
}

void CameraRecorderViewController::peekingOverlayViewControllerWantsToGoFullScreen(PeekingOverlayViewController& overlay)
{
    if (&overlay != m_peekingOverlayViewController.get())
        return;
    m_settingsButton->cancelTracking();
    m_recordedClipsButton->cancelTracking();
    mainViewWillDisappear();
    if (auto* helper = existingFocusHelper())
        helper->setHidden(true);
}

void CameraRecorderViewController::peekingOverlayViewControllerWantsToClose(PeekingOverlayViewController& overlay)
{
    if (&overlay != m_peekingOverlayViewController.get())
        return;
    m_settingsButton->setSelected(false);
    m_recordedClipsButton->setSelected(false);
    // Back from full screen the counter shows zero in the mode the settings may have changed.
    if (overlay.displayState() == 3)
        updateHeaderInfo();
    auto weak = weakSelf();
    dismissViewController(false, [weak] {
        if (auto self = weak.lock()) {
            self->m_peekingOverlayViewController.reset();
            self->m_hardDriveLevel->updateLevel();
        }
    });
}

void CameraRecorderViewController::touch3DButtonTouchBeganWithForce(Touch3DButton& button, double force)
{
    bool settings = &button == m_settingsButton.get();
    if (presentPeekingOverlayViewControllerWithIdentifier(settings ? SettingsOverlayIdentifier : LibraryOverlayIdentifier,
            settings ? SettingsStoryboard : LibraryStoryboard, [force](PeekingOverlayViewController& overlay) {
                overlay.beginPeeking(force);
                AnalyticsLogger::logEventWithName("three_d touch",
                    ValueDictionary { { "controller", Value(overlay.className()) }, { "event type", Value("peek") } });
            }))
        button.setSelected(true);
}

void CameraRecorderViewController::touch3DButtonTouchChangedWithForce(Touch3DButton&, double force)
{
    if (m_peekingOverlayViewController)
        m_peekingOverlayViewController->peekPreview(force);
}

void CameraRecorderViewController::touch3DButtonTouchEndedWithForce(Touch3DButton&, double)
{
    if (m_peekingOverlayViewController)
        m_peekingOverlayViewController->close();
}

void CameraRecorderViewController::touch3DButtonTouchCancelled(Touch3DButton&)
{
    auto overlay = m_peekingOverlayViewController;
    if (!overlay)
        return;
    // A peek whose touch was taken away would otherwise stay up in state 1,
    // where taps are ignored and the close button is out of sight; in the
    // preview a tap outside closes it.
    if (overlay->isBeingPresented() || overlay->displayState() == 1)
        overlay->setDisplayState(2);
}

void CameraRecorderViewController::touch3DButtonDidReachCommitForce(Touch3DButton&)
{
    auto overlay = m_peekingOverlayViewController;
    if (!overlay)
        return;
    overlay->peekPreview(1.0);
    overlay->commitFullScreen();
    AnalyticsLogger::logEventWithName("three_d touch",
        ValueDictionary { { "controller", Value(overlay->className()) }, { "event type", Value("pop") } });
}
