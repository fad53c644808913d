/*
 * Runs the recorder's audio panel: a level-meter strip with an options pane that slides out of it,
 * where the user picks the input port, its data source and polar pattern, sets gain and turns
 * headphone monitoring on or off. viewDidLoad configures the audio session, builds every control's
 * state from the current route and subscribes to route changes and session properties; each route
 * change rebuilds that state on the main thread through configureForCurrentRoute. A user's choice
 * is taken on the main thread and applied on a serial queue, which first looks the port, data
 * source or pattern up again and drops the choice when it is gone. Showing and hiding go through
 * the delegate for the whole panel and through one constraint for the pane, with a flag that
 * refuses a second slide while one runs. A shared counter tells route changes caused by moving the
 * built-in microphone with the camera apart from the user's own changes.
 */
#include "app/recorder/audio/AudioViewController.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/recorder/audio/AudioViewControllerDelegate.h"
#include "app/recorder/audio/InputRouteViewController.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/ui/VolumeSettingsAlert.h"
#include "platform/audio/ui/VolumeView.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

// Width of the meter strip; viewDidLayoutSubviews sets the strip against the right edge of the
// safe area.
constexpr double MeterStripWidth = 60;
// The pane's fixed width, given to it by a constraint in loadView and used by retractedConstant to
// push it out of sight.
constexpr double OptionsPaneWidth = 185;
// Inner margin of the options pane: layoutOptionsPane insets most rows by it on both sides.
constexpr double Margin = 8;
// How many data-source and polar-pattern buttons are made; a port or source with more entries than
// this leaves the extra ones without a button and leaves a breadcrumb.
constexpr std::size_t ButtonsPerGroup = 3;

// A view that takes no touches of its own, only its subviews' (the panel's
// empty part must leave the picture underneath to the recorder's gestures).
class PassThroughView : public View {
public:
    static std::shared_ptr<View> create() { return makeView<PassThroughView>(); }
    // Returns what the base hit test finds unless that is this view itself, so a touch on the
    // empty area yields nullptr and goes on to the views underneath, while subviews still get
    // their touches.
    std::shared_ptr<View> hitTest(Point point, const Event* event) override
    {
        auto hit = View::hitTest(point, event);
        return hit.get() == this ? nullptr : hit;
    }

    PassThroughView() = default;
};

// A view that lays out its subviews with a function of its bounds.
class LayoutView : public View {
public:
    // The layout function gets the view's bounds on each layout pass, after the base class has
    // laid out; a null function is skipped.
    static std::shared_ptr<LayoutView> create(std::function<void(const Rect&)> layout)
    {
        auto view = makeView<LayoutView>();
        view->m_layout = std::move(layout);
        return view;
    }
    void layoutSubviews() override
    {
        View::layoutSubviews();
        if (m_layout)
            m_layout(bounds());
    }

    LayoutView() = default;

private:
    std::function<void(const Rect&)> m_layout;
};

// Falls back to the system font of the same size when the app's font is not available.
Font font(std::optional<Font> face, double size) { return face.value_or(Font::systemFont(size)); }

// Speaker and receiver are the outputs that count as built-in; headphone monitoring is refused on
// them and the output label is greyed.
bool isBuiltInOutput(AudioSessionPortType type)
{
    return type == AudioSessionPortType::BuiltInSpeaker || type == AudioSessionPortType::BuiltInReceiver;
}

// Returns a copy of the first port whose UID matches, or nullopt; the queued actions use it to get
// a fresh description of a port chosen earlier.
std::optional<AudioSessionPortDescription> findPort(const std::vector<AudioSessionPortDescription>& ports, const std::string& UID)
{
    for (auto& port : ports) {
        if (port.UID() == UID)
            return port;
    }
    return std::nullopt;
}

// Same lookup for data sources, matched by their numeric ID rather than by name.
std::optional<AudioSessionDataSourceDescription> findSource(
    const std::vector<AudioSessionDataSourceDescription>& sources, std::int64_t dataSourceID)
{
    for (auto& source : sources) {
        if (source.dataSourceID() == dataSourceID)
            return source;
    }
    return std::nullopt;
}

// Maps a pattern to the base of its image name; the selected image appends "Selected" to it.
const char* polarPatternImageName(AudioSessionPolarPattern pattern)
{
    switch (pattern) {
    case AudioSessionPolarPattern::Omnidirectional:
        return "omnidirectional";
    case AudioSessionPolarPattern::Cardioid:
        return "cardioid";
    case AudioSessionPolarPattern::Subcardioid:
        return "subcardioid";
    }
    return "";
}

// Leaves a breadcrumb with the calling function, line and error text only when the result is an
// error; a success leaves nothing.
void leaveErrorBreadcrumb(const char* function, int line, const ErrorOr<void>& result)
{
    if (result.isError())
        Breadcrumbs::leave(function, line, format("%@", result.error()));
}

// Wraps an ErrorOr<void> call so that its failure is recorded and execution goes on; no failure
// wrapped this way stops the caller.
#define BREADCRUMB_ON_ERROR(result) leaveErrorBreadcrumb(__PRETTY_FUNCTION__, __LINE__, result)

}

// Fills in the shared audio session and an AudioEngine factory when none is given; a null levels
// source is passed on, so the meter then reads the capture manager. The constructor is private,
// hence the plain new.
std::shared_ptr<AudioViewController> AudioViewController::create(
    std::shared_ptr<AudioSession> session, EngineFactory engineFactory, AudioLevelMeterViewController::LevelsSource levels)
{
    if (!session)
        session = AudioSession::sharedInstance();
    if (!engineFactory)
        engineFactory = [] { return AudioEngine::create(); };
    return std::shared_ptr<AudioViewController>(
        new AudioViewController(std::move(session), std::move(engineFactory), std::move(levels)));
}

AudioViewController::AudioViewController(std::shared_ptr<AudioSession> session, EngineFactory engineFactory,
    AudioLevelMeterViewController::LevelsSource levels)
    : m_audioSession(std::move(session))
    , m_engineFactory(std::move(engineFactory))
    , m_audioLevelController(AudioLevelMeterViewController::create(std::move(levels)))
{
}

// Drops the observers first so no callback reaches a controller being torn down, then stops
// monitoring and hides any picker window still up.
AudioViewController::~AudioViewController()
{
    removeObservers();
    stopAudioEngine();
    if (m_alertWindow)
        m_alertWindow->setHidden(true);
}

// Queues work on the main queue, bound weakly to this controller; callers on other threads go
// through it before touching views.
void AudioViewController::onMain(std::function<void(AudioViewController&)> work)
{
    DispatchQueue::main()->async(bindWeak(weakFrom(this), std::move(work)));
}

// Text colours for the selected, unselected and disabled states of buttons and labels, used by
// styleButton and the route code.
Color AudioViewController::selectedTextColor() const { return AppearanceHelper::darkTextColor(); }
Color AudioViewController::unselectedTextColor() const { return AppearanceHelper::lightGrayColor(); }
Color AudioViewController::disabledTextColor() const { return AppearanceHelper::veryLightGrayColor(); }

// Loading.

void AudioViewController::loadView()
{
    auto root = PassThroughView::create();
    // A starting size of 60 + 185 + 5 = 250 by 400 points; viewDidLayoutSubviews places the strip
    // and the pane from whatever bounds the view has later.
    root->setFrame(Rect(0, 0, MeterStripWidth + OptionsPaneWidth + 5, 400));
    // Every target and gesture below captures this weak pointer rather than the controller itself.
    auto weak = weakFrom(this);
    // Turns work on the controller and the sending control into a control target through the weak
    // binding, dropping the event.
    auto action = [weak](std::function<void(AudioViewController&, Control&)> work) {
        return bindWeak(weak,
            [work = std::move(work)](AudioViewController& self, Control& sender, const Event*) { work(self, sender); });
    };
    // Gesture handlers run their work only when the recognizer has ended and the controller still
    // exists.
    auto gesture = [weak](std::function<void(AudioViewController&)> work) {
        return [weak, work = std::move(work)](GestureRecognizer& recognizer) {
            auto self = weak.lock();
            if (self && recognizer.state() == GestureRecognizerState::Ended)
                work(*self);
        };
    };

    // The meter strip on the right; the options pane slides out of it to the left.
    m_audioMeterContainer = View::create();
    m_audioMeterContainer->setAccessibilityIdentifier("audio.meter");
    m_audioMeterContainer->setBackgroundColor(AppearanceHelper::blackColor().withAlpha(0.45));
    root->addSubview(m_audioMeterContainer);
    // Child controller containment: the child is added, its view embedded, then the child is told
    // it moved, in that order.
    addChildViewController(m_audioLevelController);
    m_audioMeterContainer->addSubview(m_audioLevelController->view());
    m_audioLevelController->didMoveToParentViewController(this);
    // A tap on the strip toggles the pane; see audioMeterTapGesture.
    auto meterTap = TapGestureRecognizer::create(gesture([](AudioViewController& self) { self.audioMeterTapGesture(); }));
    // Being the delegate makes this tap wait for double taps to fail and pass through
    // gestureRecognizerShouldReceiveTouch.
    meterTap->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(weak.lock()));
    m_audioMeterContainer->addGestureRecognizer(meterTap);

    // The host clips, so a pane pushed past the host's trailing edge by the retracted constant is
    // not drawn.
    m_optionsHost = PassThroughView::create();
    m_optionsHost->setClipsToBounds(true);
    root->addSubview(m_optionsHost);
    // The pane lays out its rows itself, with layoutOptionsPane, on each layout pass.
    m_audioOptionsContainer
        = LayoutView::create(bindWeak(weak, [](AudioViewController& self, const Rect&) { self.layoutOptionsPane(); }));
    m_audioOptionsContainer->setAccessibilityIdentifier("audio.pane");
    m_audioOptionsContainer->setBackgroundColor(AppearanceHelper::offWhiteColor().withAlpha(0.92));
    // The pane lies over the live picture: the recorder's gestures stay out of its touches.
    m_audioOptionsContainer->setCoversGesturesBeneath(true);
    m_optionsHost->addSubview(m_audioOptionsContainer);
    // A swipe to the right over the pane retracts it.
    m_optionsSwipe = SwipeGestureRecognizer::create(
        SwipeRight, gesture([](AudioViewController& self) { self.swipeRightGesture(); }));
    m_optionsSwipe->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(weak.lock()));
    m_audioOptionsContainer->addGestureRecognizer(m_optionsSwipe);
    auto& pane = *m_audioOptionsContainer;

    m_headerView = View::create();
    pane.addSubview(m_headerView);
    m_audioTitleLabel = Label::create();
    m_headerView->addSubview(m_audioTitleLabel);
    // Tapping the header also retracts the pane.
    auto titleTap = TapGestureRecognizer::create(gesture([](AudioViewController& self) { self.audioLabelTapped(); }));
    titleTap->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(weak.lock()));
    m_headerView->addGestureRecognizer(titleTap);

    m_deviceInputButton = Button::create();
    m_deviceInputButton->setAccessibilityIdentifier("audio.device");
    m_deviceInputButton->setImage(Image::named("builtInMic"), ControlStateNormal);
    m_deviceInputButton->setImage(Image::named("builtInMicSelected"), ControlStateSelected);
    m_deviceInputButton->addTarget(ControlEventTouchUpInside, action([](AudioViewController& self, Control&) { self.deviceInputTapped(); }));
    m_externalInputButton = Button::create();
    m_externalInputButton->setAccessibilityIdentifier("audio.external");
    m_externalInputButton->addTarget(
        ControlEventTouchUpInside, action([](AudioViewController& self, Control&) { self.externalInputTapped(); }));
    m_externalInputCountLabel = Label::create();
    m_inputNameLabel = Label::create();
    for (auto view : std::initializer_list<std::shared_ptr<View>> { m_deviceInputButton, m_externalInputButton,
             m_externalInputCountLabel, m_inputNameLabel })
        pane.addSubview(view);

    m_inputOptionsButton = Button::create();
    m_inputOptionsButton->setAccessibilityIdentifier("audio.options");
    m_inputOptionsButton->addTarget(
        ControlEventTouchUpInside, action([](AudioViewController& self, Control&) { self.inputOptionsTapped(); }));
    m_inputGainButton = Button::create();
    m_inputGainButton->setAccessibilityIdentifier("audio.gain");
    m_inputGainButton->addTarget(ControlEventTouchUpInside, action([](AudioViewController& self, Control&) { self.inputGainTapped(); }));
    pane.addSubview(m_inputOptionsButton);
    pane.addSubview(m_inputGainButton);

    // Two containers on the same frame: one for the data-source and polar buttons, one for the
    // gain label and slider; inputOptionsTapped and inputGainTapped show one and hide the other.
    m_inputOptionsContainer = View::create();
    m_gainControlContainer = View::create();
    pane.addSubview(m_inputOptionsContainer);
    pane.addSubview(m_gainControlContainer);
    // Made in reverse tag order: the load sorts them by tag, as it must for any order.
    for (int tag = int(ButtonsPerGroup) - 1; tag >= 0; --tag) {
        auto source = Button::create();
        // The tag is the button's index: layoutOptionsPane positions by it and the tap handlers
        // index sources and patterns with it.
        source->setTag(tag);
        source->setAccessibilityIdentifier("audio.source." + std::to_string(tag));
        source->addTarget(ControlEventTouchUpInside,
            action([](AudioViewController& self, Control& sender) { self.audioDataSourceTapped(static_cast<Button&>(sender)); }));
        m_inputOptionsContainer->addSubview(source);
        // These vectors hold the buttons in reverse tag order here; configureView sorts them.
        m_dataSourceButtons.push_back(source);
        auto pattern = Button::create();
        pattern->setTag(tag);
        pattern->setAccessibilityIdentifier("audio.pattern." + std::to_string(tag));
        pattern->addTarget(ControlEventTouchUpInside,
            action([](AudioViewController& self, Control& sender) { self.polarPatternTapped(static_cast<Button&>(sender)); }));
        m_inputOptionsContainer->addSubview(pattern);
        m_polarButtons.push_back(pattern);
    }
    m_inputGainModeLabel = Label::create();
    m_gainSlider = Slider::create();
    m_gainSlider->setAccessibilityIdentifier("audio.gain.slider");
    m_gainSlider->addTarget(ControlEventValueChanged, action([](AudioViewController& self, Control&) { self.inputGainValueChanged(); }));
    m_gainControlContainer->addSubview(m_inputGainModeLabel);
    m_gainControlContainer->addSubview(m_gainSlider);

    m_mpvContainer = View::create();
    m_outputRouteImageView = ImageView::create();
    // The image view lies over the route button and takes no touches, so taps reach the button
    // beneath.
    m_outputRouteImageView->setUserInteractionEnabled(false);
    m_outputRouteImageView->setContentMode(ContentMode::Center);
    m_headphoneLabel = Label::create();
    m_volumeImageView = ImageView::create();
    m_volumeImageView->setAccessibilityIdentifier("audio.volume");
    m_volumeImageView->setContentMode(ContentMode::Center);
    // A tap on the volume picture brings the volume alert.
    m_volumeImageView->setUserInteractionEnabled(true);
    m_volumeImageView->addGestureRecognizer(
        TapGestureRecognizer::create(gesture([](AudioViewController& self) { self.volumeTapped(); })));
    m_monitoringLabel = Label::create();
    // Segment 0 is Off and 1 is On; headphoneMonitioringValueChange reads the index.
    m_headphoneControl = SegmentedControl::create({ Strings::localized("Off"), Strings::localized("On") });
    m_headphoneControl->setSelectedSegmentIndex(0);
    m_headphoneControl->addTarget(
        ControlEventValueChanged, action([](AudioViewController& self, Control&) { self.headphoneMonitioringValueChange(); }));
    for (auto view : std::initializer_list<std::shared_ptr<View>> { m_mpvContainer, m_outputRouteImageView, m_headphoneLabel,
             m_volumeImageView, m_monitoringLabel, m_headphoneControl })
        pane.addSubview(view);
    // Marks over the two segments, so that automation can find each by name; they take no touches.
    for (int segment = 0; segment < 2; ++segment) {
        auto mark = View::create();
        mark->setUserInteractionEnabled(false);
        mark->setAccessibilityIdentifier("audio.monitoring." + std::to_string(segment));
        m_headphoneControl->addSubview(mark);
        m_monitoringMarks.push_back(mark);
    }
    // configureView gives these labels their font and colour.
    m_labels = { m_inputNameLabel, m_inputGainModeLabel, m_headphoneLabel, m_monitoringLabel };

    // The pane is placed by constraints alone, while the host keeps using frames.
    m_audioOptionsContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    // host.trailing = pane.trailing + constant: 5 shows the pane, minus its width tucks it under the meter.
    m_audioOptionsRightConstraint = LayoutConstraint::create(
        m_optionsHost, LayoutAttribute::Trailing, LayoutRelation::Equal, m_audioOptionsContainer, LayoutAttribute::Trailing, 1, 0);
    // Besides the trailing constraint the pane is pinned to the host's top and bottom and held at
    // 185 points wide.
    LayoutConstraint::activate({ m_audioOptionsRightConstraint,
        m_audioOptionsContainer->topAnchor().constraintEqualTo(m_optionsHost->topAnchor()),
        m_audioOptionsContainer->bottomAnchor().constraintEqualTo(m_optionsHost->bottomAnchor()),
        m_audioOptionsContainer->widthAnchor().constraintEqualToConstant(OptionsPaneWidth) });
    setView(root);
}

// With bounds 250 by 400 and no right inset, right is 250: the strip sits at x 190, 60 wide, and
// the host takes the 190 points to its left. A negative host width is clamped to zero.
void AudioViewController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    // The meter strip stands at the right edge of the safe area; the options pane slides out of it.
    Rect b = view()->bounds();
    double right = b.width() - view()->safeAreaInsets().right;
    m_audioMeterContainer->setFrame(Rect(right - MeterStripWidth, 0, MeterStripWidth, b.height()));
    m_optionsHost->setFrame(Rect(0, 0, std::max(0.0, right - MeterStripWidth), b.height()));
    // Room below the bar for the scale's "dB".
    m_audioLevelController->view()->setFrame(Rect(5, 10, 50, std::max(0.0, b.height() - 40)));
}

// Fixed rows from the top of a pane w wide; with w 185 the inner width is 169, data-source button
// k sits at y 26k and polar button k at x 8 + 52k, so tag 2 lands at x 112.
void AudioViewController::layoutOptionsPane()
{
    double w = m_audioOptionsContainer->bounds().width();
    double inner = w - 2 * Margin;
    m_headerView->setFrame(Rect(0, 0, w, 28));
    m_audioTitleLabel->setFrame(Rect(Margin, 0, inner, 28));
    m_deviceInputButton->setFrame(Rect(Margin, 34, 48, 44));
    m_externalInputButton->setFrame(Rect(Margin + 56, 34, 48, 44));
    m_externalInputCountLabel->setFrame(Rect(Margin + 108, 34, inner - 108, 44));
    m_inputNameLabel->setFrame(Rect(Margin, 82, inner, 20));
    m_inputOptionsButton->setFrame(Rect(Margin, 106, inner / 2, 26));
    m_inputGainButton->setFrame(Rect(Margin + inner / 2, 106, inner / 2, 26));
    m_inputOptionsContainer->setFrame(Rect(0, 136, w, 122));
    m_gainControlContainer->setFrame(Rect(0, 136, w, 122));
    for (auto& button : m_dataSourceButtons)
        button->setFrame(Rect(0, 26.0 * button->tag(), w, 24));
    for (auto& button : m_polarButtons)
        button->setFrame(Rect(Margin + 52.0 * button->tag(), 82, 44, 38));
    m_inputGainModeLabel->setFrame(Rect(Margin, 10, inner, 20));
    m_gainSlider->setFrame(Rect(Margin, 40, inner, 34));
    m_mpvContainer->setFrame(Rect(Margin, 264, 36, 36));
    // Same frame as the route button's container, so the no-output image covers it.
    m_outputRouteImageView->setFrame(m_mpvContainer->frame());
    m_headphoneLabel->setFrame(Rect(Margin + 42, 264, inner - 42 - 40, 36));
    m_volumeImageView->setFrame(Rect(w - Margin - 36, 264, 36, 36));
    m_monitoringLabel->setFrame(Rect(Margin, 306, inner, 20));
    m_headphoneControl->setFrame(Rect(Margin, 330, inner, 29));
    // Each mark takes the rect of the segment with its index.
    for (std::size_t i = 0; i < m_monitoringMarks.size(); ++i)
        m_monitoringMarks[i]->setFrame(m_headphoneControl->rectForSegment(i));
}

void AudioViewController::viewDidLoad()
{
    assertMainThread();
    ViewController::viewDidLoad();
    auto& session = *m_audioSession;
    // Sets the session up for recording video with other audio mixed in, Bluetooth allowed and the
    // speaker as default; failures only leave breadcrumbs.
    BREADCRUMB_ON_ERROR(session.setCategory(AudioSessionCategory::PlayAndRecord,
        AudioSessionCategoryOptionMixWithOthers | AudioSessionCategoryOptionAllowBluetooth
            | AudioSessionCategoryOptionDefaultToSpeaker));
    BREADCRUMB_ON_ERROR(session.setMode(AudioSessionMode::VideoRecording));
    BREADCRUMB_ON_ERROR(session.setActive(true));
    // Serial queue: the session changes chosen by the user and by the camera run one at a time, in
    // order, off the main thread.
    m_audioQueue = DispatchQueue::createSerial("org.skelliper.audio-panel");

    // The pane starts retracted and ignores touches until showAudioOptions shows it.
    m_audioOptionsRightConstraint->setConstant(retractedConstant());
    m_audioOptionsContainer->setUserInteractionEnabled(false);
    // configureView must come first: it sorts the buttons by tag and makes the volume view, both
    // of which configureForCurrentRoute uses.
    configureView();
    configureForCurrentRoute();
    auto weak = weakFrom(this);
    // Delivered on the thread that changed the route, so a change the audio
    // queue makes for the camera is known as such here.
    m_routeChange = NotificationCenter::defaultCenter().addObserver(AudioSessionRouteChangeNotification, m_audioSession,
        [weak, following = m_followingCamera](const Notification& notification) {
            // A missing reason reads as 0.
            auto reason = static_cast<AudioSessionRouteChangeReason>(
                notification.userInfo[AudioSessionRouteChangeReasonKey].toInteger(0));
            // The counter, read on the thread that changed the route, is above zero while a
            // camera-following change is running on the audio queue.
            bool followingCamera = following->load() > 0;
            if (auto self = weak.lock())
                self->audioRouteDidChange(reason, followingCamera);
        });
    // addObservers needs the volume view made by configureView.
    addObservers();
}

void AudioViewController::configureView()
{
    auto byTag = [](auto& a, auto& b) { return a->tag() < b->tag(); };
    // Sorting makes index k hold the button tagged k, which layoutDataSourcesForCurrentInput and
    // layoutPolarPatternsForCurrentDataSource count on when they fill buttons by index.
    std::sort(m_polarButtons.begin(), m_polarButtons.end(), byTag);
    std::sort(m_dataSourceButtons.begin(), m_dataSourceButtons.end(), byTag);
    m_rightButtons = { m_inputOptionsButton, m_inputGainButton };

    m_audioMeterContainer->layer().setBorderColor(AppearanceHelper::whiteColor());
    m_audioMeterContainer->layer().setBorderWidth(1);
    for (auto& label : m_labels) {
        label->setFont(font(AppearanceHelper::medCondFontOfSize(16), 16));
        label->setTextColor(selectedTextColor());
    }
    // Data-source titles are left-aligned and indented 20 points.
    for (auto& button : m_dataSourceButtons) {
        button->titleLabel().setFont(font(AppearanceHelper::medCondFontOfSize(16), 16));
        button->titleLabel().setTextAlignment(TextAlignment::Left);
        button->setContentEdgeInsets({ 0, 20, 0, 0 });
    }
    for (auto& button : m_rightButtons)
        button->titleLabel().setFont(font(AppearanceHelper::medCondFontOfSize(16), 16));
    m_externalInputCountLabel->setFont(font(AppearanceHelper::medFontOfSize(12), 12));
    m_externalInputCountLabel->setTextColor(selectedTextColor());
    m_audioTitleLabel->setFont(font(AppearanceHelper::lightExtFontOfSize(18), 18));
    m_audioTitleLabel->setTextColor(AppearanceHelper::orangeColor());
    m_audioTitleLabel->setText(Strings::localized("AUDIO"));
    m_headerView->setBackgroundColor(AppearanceHelper::overlayHeaderBackgroundColor());
    m_headphoneLabel->setText(Strings::localized("Headphone monitoring"));
    m_monitoringLabel->setText(Strings::localized("Headphone monitoring"));
    styleButton(*m_inputOptionsButton, Strings::localized("Options"));
    styleButton(*m_inputGainButton, Strings::localized("Gain"));

    // The output route's button comes from the session's volume view.
    m_volumeView = VolumeView::create(m_mpvContainer->bounds(), m_audioSession);
    m_volumeView->setShowsRouteButton(true);
    m_volumeView->setRouteButtonImage(Image::named("outputSource"), ControlStateNormal);
    m_volumeView->setRouteButtonImage(Image::named("noOutputSource"), ControlStateDisabled);
    m_volumeView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_mpvContainer->addSubview(m_volumeView);
    LayoutConstraint::activate(m_volumeView->pinToEdges(*m_mpvContainer));
    m_mpvContainer->setBackgroundColor(AppearanceHelper::veryVeryLightGrayColor());
    m_mpvContainer->layer().setCornerRadius(4);
    // The route button is the volume view's Button subview; when several exist the last one is
    // kept, and none leaves m_routeButton unset.
    for (auto& subview : m_volumeView->subviews()) {
        if (auto button = std::dynamic_pointer_cast<Button>(subview))
            m_routeButton = button;
    }
    // A route button with alpha 0 means no output route can be chosen, and the overlaid image says
    // so; otherwise the overlay is empty.
    m_outputRouteImageView->setImage(m_routeButton && m_routeButton->alpha() == 0 ? Image::named("noOutputSource") : nullptr);
    m_routeButtonImageName = "outputSource";
}

// Gives a button the same attributed title in three states: underlined in the unselected colour
// normally, underlined in the selected colour when selected, plain in the disabled colour when
// disabled.
void AudioViewController::styleButton(Button& button, const std::string& title)
{
    auto attributes = [&](const Color& color, bool underline) {
        TextAttributes a;
        a.font = font(AppearanceHelper::medCondFontOfSize(16), 16);
        a.foregroundColor = color;
        a.underline = underline;
        return a;
    };
    button.setAttributedTitle(AttributedString(title, attributes(unselectedTextColor(), true)), ControlStateNormal);
    button.setAttributedTitle(AttributedString(title, attributes(selectedTextColor(), true)), ControlStateSelected);
    button.setAttributedTitle(AttributedString(title, attributes(disabledTextColor(), false)), ControlStateDisabled);
}

void AudioViewController::addObservers()
{
    // Property observers may fire off the main thread, so views are changed only through onMain.
    auto weak = weakFrom(this);
    // Gain changes reported by the session are mirrored onto the slider.
    m_observers.push_back(m_audioSession->observe(
        "inputGain", ObservingOptions::New, bindWeak(weak, [](AudioViewController& self, const ObservedChange& change) {
            double gain = change.newValue.value().toDouble();
            self.onMain([gain](AudioViewController& self) { self.m_gainSlider->setValue(gain); });
        })));
    // Volume changes swap the volume picture for the new level.
    m_observers.push_back(m_audioSession->observe(
        "outputVolume", ObservingOptions::None, bindWeak(weak, [](AudioViewController& self, const ObservedChange&) {
            self.onMain([](AudioViewController& self) { self.layoutVolume(); });
        })));
    // When the camera turns, the built-in microphone follows it.
    m_observers.push_back(VideoCaptureSessionManager::sharedManager()->observe("videoDevice.position",
        ObservingOptions::None, bindWeak(weak, [](AudioViewController& self, const ObservedChange&) {
            self.setupInternalInputForCameraPosition();
        })));
    // Only an actual change of alpha updates the overlay image.
    m_volumeView->setRouteButtonAlphaDidChange([weak](double oldAlpha, double newAlpha) {
        auto self = weak.lock();
        if (self && oldAlpha != newAlpha)
            self->m_outputRouteImageView->setImage(newAlpha == 0 ? Image::named("noOutputSource") : nullptr);
    });
}

void AudioViewController::removeObservers()
{
    // Drops the observation tokens, the route-change registration and the alpha callback; the
    // volume view may not exist if the view never loaded.
    m_observers.clear();
    m_routeChange = {};
    if (m_volumeView)
        m_volumeView->setRouteButtonAlphaDidChange(nullptr);
}

// The route.

void AudioViewController::configureForCurrentRoute()
{
    auto route = m_audioSession->currentRoute();
    // With no input or more than one, nothing is changed and the panel keeps its earlier state.
    if (route.inputs.size() != 1)
        return;
    // Everything is first reset to the no-input state, then enabled and selected again from the
    // available inputs and the current one.
    layoutForNoInput();
    layoutForHeadphoneMonitoring();
    layoutVolume();
    layoutForGain();

    // The port lists are rebuilt from scratch on each route change.
    m_externalInputs.clear();
    m_currentExternalInput.reset();
    m_internalInput.reset();
    auto available = m_audioSession->availableInputs();
    for (auto& port : available)
        addAvailableInput(port);
    auto current = findPort(available, route.inputs.front().UID());
    // The current input counts only when it is among the available inputs; otherwise no input is
    // marked current.
    m_currentInputUID = current ? std::optional(current->UID()) : std::nullopt;

    // With 3 external inputs and the second current, the label reads "2/3"; when the current input
    // is not external the first one stands for the group and the label reads "1/3". A single
    // external input shows no count.
    if (!m_externalInputs.empty()) {
        long count = long(m_externalInputs.size());
        auto at = current ? std::find_if(m_externalInputs.begin(), m_externalInputs.end(),
                                [&](auto& port) { return port.UID() == current->UID(); })
                          : m_externalInputs.end();
        if (at != m_externalInputs.end()) {
            m_currentExternalInput = *at;
            m_externalInputCountLabel->setText(format("%li/%li", long(at - m_externalInputs.begin()) + 1, count));
        } else {
            m_currentExternalInput = m_externalInputs.front();
            m_externalInputCountLabel->setText(format("1/%li", count));
        }
        if (count == 1)
            m_externalInputCountLabel->setText("");
        // The external button shows the unselected image of the chosen external input;
        // layoutForCurrentInput adds the selected one when it is current.
        m_externalInputImageName = imageNameForExternalInput(m_currentExternalInput->portType(), false);
        m_externalInputButton->setImage(Image::named(m_externalInputImageName), ControlStateNormal);
    }
    if (current) {
        layoutForCurrentInput(*current);
        layoutDataSourcesForCurrentInput(*current);
        layoutPolarPatternsForCurrentDataSource();
    }

    // The options part is shown when the input has data sources to choose from; otherwise the gain
    // part, and the options button is disabled.
    bool hasSources = !m_audioSession->inputDataSources().empty();
    m_inputOptionsButton->setEnabled(hasSources);
    if (hasSources)
        inputOptionsTapped();
    else
        inputGainTapped();

    // Only the first output counts. A missing or built-in output shows the no-output image on the
    // route button and greys the label.
    std::optional<AudioSessionPortDescription> output;
    if (!route.outputs.empty())
        output = route.outputs.front();
    m_headphoneLabel->setText(output ? output->portName() : std::string());
    bool builtIn = !output || isBuiltInOutput(output->portType());
    m_routeButtonImageName = builtIn ? "noOutputSource" : "outputSource";
    m_volumeView->setRouteButtonImage(Image::named(m_routeButtonImageName), ControlStateNormal);
    m_volumeView->setRouteButtonImage(Image::named("noOutputSource"), ControlStateDisabled);
    m_headphoneLabel->setTextColor(builtIn ? unselectedTextColor() : selectedTextColor());

    // An open picker reloads its rows for the new input list.
    if (m_inputRouteController) {
        m_inputRouteController->reloadData();
        m_alertWindow->layoutIfNeeded();
    }
}

void AudioViewController::addAvailableInput(const AudioSessionPortDescription& port)
{
    // The built-in microphone becomes the internal input, a later one replacing an earlier; every
    // other port type is external. Each kind enables its button.
    if (port.portType() == AudioSessionPortType::BuiltInMic) {
        m_internalInput = port;
        m_deviceInputButton->setEnabled(true);
    } else {
        m_externalInputs.push_back(port);
        m_externalInputButton->setEnabled(true);
    }
}

void AudioViewController::layoutForNoInput()
{
    // Disables and deselects both input buttons, hides both option containers and every
    // data-source and polar button; callers show again what the current route has.
    for (auto& button : { m_deviceInputButton, m_externalInputButton }) {
        button->setEnabled(false);
        button->setSelected(false);
    }
    m_externalInputImageName = "noExternalMic";
    m_externalInputButton->setImage(Image::named(m_externalInputImageName), ControlStateNormal);
    m_externalInputButton->setImage(nullptr, ControlStateSelected);
    m_inputOptionsContainer->setHidden(true);
    m_gainControlContainer->setHidden(true);
    m_externalInputCountLabel->setText("");
    for (auto* group : { &m_dataSourceButtons, &m_polarButtons }) {
        for (auto& button : *group) {
            button->setSelected(false);
            button->setHidden(true);
        }
    }
}

void AudioViewController::layoutForHeadphoneMonitoring()
{
    auto route = m_audioSession->currentRoute();
    // Monitoring on a speaker would feed back into the microphone.
    if (route.outputs.empty() || isBuiltInOutput(route.outputs.front().portType())) {
        m_headphoneControl->setEnabled(false);
        m_headphoneControl->setSelectedSegmentIndex(0);
        m_headphoneControl->sendActionsForControlEvents(ControlEventValueChanged);
    } else {
        m_headphoneControl->setEnabled(true);
    }
}

void AudioViewController::layoutForCurrentInput(const AudioSessionPortDescription& port)
{
    // The built-in mic selects the device button and greys the count label; an external port
    // selects the external button with its selected image.
    if (port.portType() == AudioSessionPortType::BuiltInMic) {
        m_deviceInputButton->setSelected(true);
        m_externalInputCountLabel->setTextColor(disabledTextColor());
    } else {
        m_externalInputCountLabel->setTextColor(unselectedTextColor());
        m_externalInputButton->setImage(imageForExternalInput(port, true), ControlStateSelected);
        m_externalInputButton->setSelected(true);
        m_externalInputImageName = imageNameForExternalInput(port.portType(), true);
    }
}

void AudioViewController::layoutDataSourcesForCurrentInput(const AudioSessionPortDescription& port)
{
    // Button k shows source k of the port and is selected when its ID is the session's current
    // data source; a fourth source and beyond get no button.
    auto selected = m_audioSession->inputDataSource();
    auto& sources = port.dataSources();
    for (std::size_t k = 0; k < sources.size(); ++k) {
        if (k >= m_dataSourceButtons.size()) {
            BREADCRUMB("holy crap, this device has more than 3 audio datasources");
            break;
        }
        auto& button = *m_dataSourceButtons[k];
        button.setHidden(false);
        styleButton(button, sources[k].dataSourceName());
        button.setSelected(selected && selected->dataSourceID() == sources[k].dataSourceID());
    }
}

void AudioViewController::layoutPolarPatternsForCurrentDataSource()
{
    // Does nothing without a current data source. Button k shows pattern k with its normal and
    // selected images, selected when it is the source's chosen pattern.
    auto source = m_audioSession->inputDataSource();
    if (!source)
        return;
    auto& patterns = source->supportedPolarPatterns();
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        if (k >= m_polarButtons.size()) {
            BREADCRUMB("holy crap, this datasource has more than 3 audio polar patterns");
            break;
        }
        auto& button = *m_polarButtons[k];
        button.setHidden(false);
        std::string name = polarPatternImageName(patterns[k]);
        button.setImage(Image::named(name), ControlStateNormal);
        button.setImage(Image::named(name + "Selected"), ControlStateSelected);
        button.setSelected(source->selectedPolarPattern() == patterns[k]);
    }
}

void AudioViewController::layoutForGain()
{
    // A settable gain puts the slider at the session's gain and labels it Manual; otherwise the
    // slider is disabled at AutomaticGainPosition and labelled Auto.
    if (m_audioSession->isInputGainSettable()) {
        m_gainSlider->setEnabled(true);
        m_gainSlider->setValue(m_audioSession->inputGain());
        m_inputGainModeLabel->setText(Strings::localized("Manual"));
    } else {
        m_gainSlider->setEnabled(false);
        m_gainSlider->setValue(AutomaticGainPosition);
        m_inputGainModeLabel->setText(Strings::localized("Auto"));
    }
    auto route = m_audioSession->currentRoute();
    auto source = m_audioSession->inputDataSource();
    // The name label joins the first input's name and the current data source's name, either of
    // which may be empty.
    m_inputNameLabel->setText(format("%@ %@", route.inputs.empty() ? std::string() : route.inputs.front().portName(),
        source ? source->dataSourceName() : std::string()));
}

std::string AudioViewController::volumeImageNameForVolume(float v)
{
    // Six steps: 0.05 gives volumeLevel1, 0.5 gives volumeLevel4, 0.8 and above give volumeLevel6.
    if (v < 0.11f)
        return "volumeLevel1";
    if (v < 0.2f)
        return "volumeLevel2";
    if (v < 0.4f)
        return "volumeLevel3";
    if (v < 0.6f)
        return "volumeLevel4";
    if (v < 0.8f)
        return "volumeLevel5";
    return "volumeLevel6";
}

void AudioViewController::layoutVolume()
{
    m_volumeImageName = volumeImageNameForVolume(m_audioSession->outputVolume());
    m_volumeImageView->setImage(Image::named(m_volumeImageName));
}

std::string AudioViewController::imageNameForExternalInput(AudioSessionPortType type, bool selected)
{
    std::string name;
    // Types without a picture return an empty name at once, selected or not; a selected HeadsetMic
    // gives "headsetMicSelected".
    switch (type) {
    case AudioSessionPortType::HeadsetMic:
        name = "headsetMic";
        break;
    case AudioSessionPortType::LineIn:
        name = "lineInMic";
        break;
    case AudioSessionPortType::BluetoothHFP:
        name = "bluetoothMic";
        break;
    case AudioSessionPortType::USBAudio:
        name = "usbMic";
        break;
    case AudioSessionPortType::CarAudio:
        name = "carMic";
        break;
    default:
        return {};
    }
    return selected ? format("%@Selected", name) : name;
}

std::shared_ptr<const Image> AudioViewController::imageForExternalInput(const AudioSessionPortDescription& port, bool selected) const
{
    auto name = imageNameForExternalInput(port.portType(), selected);
    // An empty name gives no image.
    return name.empty() ? nullptr : Image::named(name);
}

bool AudioViewController::isCurrentInputExternal() const
{
    // True only when a current input is known and it is among the external inputs.
    return m_currentInputUID && findPort(m_externalInputs, *m_currentInputUID).has_value();
}

// Actions.

void AudioViewController::deviceInputTapped()
{
    assertMainThread();
    // Without a built-in microphone the tap does nothing.
    if (!m_internalInput)
        return;
    auto session = m_audioSession;
    auto port = *m_internalInput;
    // The port is looked up again on the queue by UID, since the list may have changed since the
    // tap; a port that is gone is only recorded.
    m_audioQueue->async([session, port] {
        auto fresh = findPort(session->availableInputs(), port.UID());
        if (!fresh) {
            BREADCRUMB("input %@ is gone", port.UID());
            return;
        }
        BREADCRUMB_ON_ERROR(session->setPreferredInput(*fresh));
    });
}

void AudioViewController::externalInputTapped() { createExternalInputAlert(); }

void AudioViewController::audioDataSourceTapped(Button& button)
{
    assertMainThread();
    auto route = m_audioSession->currentRoute();
    auto sources = m_audioSession->inputDataSources();
    // The tag indexes the session's current data sources; an out-of-range tag or no input ignores
    // the tap.
    if (route.inputs.empty() || button.tag() < 0 || std::size_t(button.tag()) >= sources.size())
        return;
    std::string portUID = route.inputs.front().UID();
    auto chosen = sources[std::size_t(button.tag())];
    auto session = m_audioSession;
    // On the queue the choice is dropped unless the route's first input is still the same port and
    // the source still exists by ID.
    m_audioQueue->async([session, portUID, chosen] {
        auto now = session->currentRoute();
        auto fresh = findSource(session->inputDataSources(), chosen.dataSourceID());
        if (now.inputs.empty() || now.inputs.front().UID() != portUID || !fresh) {
            BREADCRUMB("data source %@ of %@ is gone", chosen.dataSourceName(), portUID);
            return;
        }
        BREADCRUMB_ON_ERROR(session->setInputDataSource(*fresh));
    });
}

void AudioViewController::polarPatternTapped(Button& button)
{
    assertMainThread();
    auto source = m_audioSession->inputDataSource();
    // Same rule for patterns: the tag must index the current source's supported patterns.
    if (!source || button.tag() < 0 || std::size_t(button.tag()) >= source->supportedPolarPatterns().size())
        return;
    auto pattern = source->supportedPolarPatterns()[std::size_t(button.tag())];
    auto session = m_audioSession;
    auto chosen = *source;
    // Applied only if the current source is still the same one, by ID and by port, and still
    // supports the pattern.
    m_audioQueue->async([session, chosen, pattern] {
        auto fresh = session->inputDataSource();
        if (!fresh || fresh->dataSourceID() != chosen.dataSourceID() || fresh->portUID() != chosen.portUID()
            || std::find(fresh->supportedPolarPatterns().begin(), fresh->supportedPolarPatterns().end(), pattern)
                == fresh->supportedPolarPatterns().end()) {
            BREADCRUMB("polar pattern %@ of %@ is gone", polarPatternName(pattern), chosen.dataSourceName());
            return;
        }
        BREADCRUMB_ON_ERROR(fresh->setPreferredPolarPattern(pattern));
    });
}

void AudioViewController::inputOptionsTapped()
{
    assertMainThread();
    // The two tabs are exclusive: this one shows the data-source part and selects its button.
    m_inputOptionsContainer->setHidden(false);
    m_gainControlContainer->setHidden(true);
    m_inputOptionsButton->setSelected(true);
    m_inputGainButton->setSelected(false);
}

void AudioViewController::inputGainTapped()
{
    assertMainThread();
    // This one shows the gain part and selects its button.
    m_inputOptionsContainer->setHidden(true);
    m_gainControlContainer->setHidden(false);
    m_inputOptionsButton->setSelected(false);
    m_inputGainButton->setSelected(true);
}

void AudioViewController::volumeTapped() { VolumeSettingsAlert::show(m_audioSession); }

void AudioViewController::headphoneMonitioringValueChange()
{
    assertMainThread();
    // Any segment but On stops the engine.
    if (m_headphoneControl->selectedSegmentIndex() != 1) {
        stopAudioEngine();
        return;
    }
    // If the engine cannot start, the control goes back to Off.
    if (!startAudioEngine())
        m_headphoneControl->setSelectedSegmentIndex(0);
}

void AudioViewController::inputGainValueChanged()
{
    assertMainThread();
    // The slider's value is passed as a float; a failed set only leaves a breadcrumb.
    BREADCRUMB_ON_ERROR(m_audioSession->setInputGain(float(m_gainSlider->value())));
}

// Toggles, animated: shows the pane when it is hidden, retracts it when shown.
void AudioViewController::audioMeterTapGesture() { showAudioOptions(audioOptionsHidden(), true, nullptr); }

// A right swipe and a title tap both retract the pane.
void AudioViewController::swipeRightGesture() { showAudioOptions(false, true, nullptr); }

void AudioViewController::audioLabelTapped() { showAudioOptions(false, true, nullptr); }

bool AudioViewController::gestureRecognizerShouldRequireFailureOf(GestureRecognizer&, GestureRecognizer& other)
{
    // Each recognizer with this delegate waits for any double-tap recognizer to fail, so a double
    // tap on the panel is not also taken as a single tap.
    auto* tap = dynamic_cast<TapGestureRecognizer*>(&other);
    return tap && tap->numberOfTapsRequired() == 2;
}

bool AudioViewController::gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch)
{
    // Only the swipe is filtered: it ignores touches that begin on a control, so a rightward drag
    // on the slider or segmented control stays with the control and does not retract the pane.
    return &recognizer != m_optionsSwipe.get() || !recognizer.touchBeganOnControl(touch);
}

// Showing and hiding.

double AudioViewController::retractedConstant()
{
    // With no safe-area inset the pane is pushed 185 points past the host's trailing edge; a
    // 44-point right inset makes it 229. Needs the loaded view.
    return -(OptionsPaneWidth + view()->safeAreaInsets().right);
}

bool AudioViewController::audioOptionsHidden() const
{
    // Before the constraint exists the pane counts as hidden.
    return !m_audioOptionsRightConstraint || m_audioOptionsRightConstraint->constant() < OptionsShownConstant;
}

void AudioViewController::showAudioOptions(bool show, bool animated, std::function<void(bool)> completion)
{
    assertMainThread();
    // The constraint exists only once the view is loaded.
    loadViewIfNeeded();
    // A slide already running refuses a new one and reports false to the completion at once.
    if (m_animating) {
        if (completion)
            completion(false);
        return;
    }
    m_animating = true;
    m_audioOptionsRightConstraint->setConstant(show ? OptionsShownConstant : retractedConstant());
    auto weak = weakFrom(this);
    // When the slide ends the flag is cleared and the pane takes touches only if it was shown; the
    // completion is called even if the controller is gone.
    auto finish = [weak, show, completion = std::move(completion)](bool finished) {
        if (auto self = weak.lock()) {
            self->m_animating = false;
            self->m_audioOptionsContainer->setUserInteractionEnabled(show);
        }
        if (completion)
            completion(finished);
    };
    auto root = view();
    if (animated) {
        // The constant is set before the layout is animated, so the pane moves from where it was
        // to the new place.
        View::animate(SlideDuration, [root] { root->layoutIfNeeded(); }, std::move(finish));
        return;
    }
    root->layoutIfNeeded();
    finish(true);
}

// Four cases: no delegate just calls the completion; a hidden panel starts polling, snaps the pane
// in and asks the delegate to show it, sliding the pane out afterwards with fully; a visible panel
// with the pane in slides it out; otherwise the completion is called at once.
void AudioViewController::show(bool animated, bool fully, Completion completion)
{
    assertMainThread();
    loadViewIfNeeded();
    auto delegate = m_delegate.lock();
    if (!delegate) {
        if (completion)
            completion();
        return;
    }
    if (delegate->audioViewControllerIsHidden(*this)) {
        startPollingAudioLevels();
        // The pane is retracted without animation so the panel appears with its strip only.
        showAudioOptions(false, false, nullptr);
        auto weak = weakFrom(this);
        Completion shown = completion;
        // With fully the caller's completion waits until the pane has slid out too; if the
        // controller is gone by then it is called directly.
        if (fully) {
            shown = [weak, completion] {
                auto self = weak.lock();
                if (!self) {
                    if (completion)
                        completion();
                    return;
                }
                self->showAudioOptions(true, true, [completion](bool) {
                    if (completion)
                        completion();
                });
            };
        }
        delegate->audioViewControllerWantsToShow(*this, animated, std::move(shown));
        return;
    }
    if (audioOptionsHidden()) {
        showAudioOptions(true, animated, [completion](bool) {
            if (completion)
                completion();
        });
        return;
    }
    if (completion)
        completion();
}

void AudioViewController::hidePanel(bool animated, Completion completion)
{
    // Asks the delegate to hide the whole panel and stops polling once that is done; without a
    // delegate only the completion runs.
    auto delegate = m_delegate.lock();
    if (!delegate) {
        if (completion)
            completion();
        return;
    }
    auto weak = weakFrom(this);
    delegate->audioViewControllerWantsToHide(*this, animated, [weak, completion] {
        if (auto self = weak.lock())
            self->stopPollingAudioLevels();
        if (completion)
            completion();
    });
}

void AudioViewController::hide(bool animated, bool fully, Completion completion)
{
    assertMainThread();
    loadViewIfNeeded();
    // Cases: nothing to hide calls the completion; a shown pane with fully is retracted and then
    // the panel hidden; a retracted pane hides the panel; a shown pane without fully is only
    // retracted.
    auto delegate = m_delegate.lock();
    if (!delegate || delegate->audioViewControllerIsHidden(*this)) {
        if (completion)
            completion();
        return;
    }
    if (!audioOptionsHidden() && fully) {
        auto weak = weakFrom(this);
        showAudioOptions(false, animated, [weak, animated, completion](bool) {
            if (auto self = weak.lock())
                self->hidePanel(animated, completion);
            else if (completion)
                completion();
        });
        return;
    }
    if (audioOptionsHidden()) {
        hidePanel(animated, std::move(completion));
        return;
    }
    showAudioOptions(false, animated, [completion](bool) {
        if (completion)
            completion();
    });
}

void AudioViewController::start()
{
    assertMainThread();
    // Once set, audioRouteDidChange may bring the panel out; before, route changes only refresh
    // it.
    m_ready = true;
}

void AudioViewController::startPollingAudioLevels()
{
    assertMainThread();
    // No levels are read while the app is in the background.
    if (Application::shared().applicationState() == Application::State::Background)
        return;
    // The view is laid out before polling starts, since the meter builds its segments from its
    // height on the first poll.
    loadViewIfNeeded();
    view()->layoutIfNeeded();
    m_audioLevelController->startPolling();
}

void AudioViewController::stopPollingAudioLevels() { m_audioLevelController->stopPolling(); }

void AudioViewController::stopHeadphoneMonitoring()
{
    assertMainThread();
    loadViewIfNeeded();
    // Sets Off and sends the value-changed action, which stops the engine.
    m_headphoneControl->setSelectedSegmentIndex(0);
    m_headphoneControl->sendActionsForControlEvents(ControlEventValueChanged);
}

// Monitoring.

bool AudioViewController::startAudioEngine()
{
    // The session must be active; each failing step leaves a breadcrumb and returns false.
    if (auto activated = m_audioSession->setActive(true); activated.isError()) {
        BREADCRUMB("%@", activated.error());
        return false;
    }
    // The engine is made once, on the first start, and kept for later starts.
    if (!m_audioEngine)
        m_audioEngine = m_engineFactory ? m_engineFactory() : nullptr;
    if (!m_audioEngine) {
        BREADCRUMB("no monitoring engine");
        return false;
    }
    // The engine plays the input in the input's own format: nothing is resampled or remixed.
    if (auto started = m_audioEngine->start(); started.isError()) {
        BREADCRUMB("%@", started.error());
        return false;
    }
    return true;
}

void AudioViewController::stopAudioEngine()
{
    // Stopping before any start does nothing.
    if (m_audioEngine)
        m_audioEngine->stop();
}

// The built-in microphone follows the camera.

void AudioViewController::setupInternalInputForCameraPosition()
{
    // May run on the observer's thread: it reads only the camera position, then hands over to the
    // main thread.
    auto device = VideoCaptureSessionManager::sharedManager()->videoDevice();
    auto position = device ? device->position() : CaptureDevicePosition::Unspecified;
    // The port is the main thread's: read it there, then set on the queue.
    onMain([position](AudioViewController& self) { self.setupInternalInputForCameraPosition(position); });
}

void AudioViewController::setupInternalInputForCameraPosition(CaptureDevicePosition position)
{
    // Does nothing without a built-in microphone.
    if (!m_internalInput)
        return;
    std::string portUID = m_internalInput->UID();
    auto session = m_audioSession;
    m_audioQueue->async([session, portUID, position, following = m_followingCamera] {
        // Counts this change as camera-following while it runs, so the route changes it causes are
        // not taken as the user's.
        ++*following;
        // The destructor decrements the counter on every return below, the early ones included.
        struct Done {
            std::atomic<int>& count;
            ~Done() { --count; }
        } done { *following };
        // The port is found again by UID on the queue.
        auto port = findPort(session->availableInputs(), portUID);
        if (!port) {
            BREADCRUMB("input %@ is gone", portUID);
            return;
        }
        auto source = datasourceForCameraPosition(*port, position);
        if (!source) {
            BREADCRUMB("%@ has no data sources", port->portName());
            return;
        }
        // The pattern is set on the source before the port switches to that source.
        if (auto pattern = polarPatternForDataSource(*source))
            BREADCRUMB_ON_ERROR(source->setPreferredPolarPattern(*pattern));
        else
            BREADCRUMB("%@ has no polar patterns", source->dataSourceName());
        BREADCRUMB_ON_ERROR(port->setPreferredDataSource(*source));
    });
}

std::optional<AudioSessionDataSourceDescription> AudioViewController::datasourceForCameraPosition(
    const AudioSessionPortDescription& port, CaptureDevicePosition position)
{
    // Returns the first source whose orientation the position accepts, or the last source when
    // none does; an unspecified position accepts none. No sources gives nullopt.
    auto& sources = port.dataSources();
    if (sources.empty())
        return std::nullopt;
    auto matches = [position](const AudioSessionDataSourceDescription& source) {
        auto orientation = source.orientation();
        if (position == CaptureDevicePosition::Back)
            return orientation == AudioSessionOrientation::Back;
        if (position == CaptureDevicePosition::Front)
            return orientation == AudioSessionOrientation::Front || orientation == AudioSessionOrientation::Back;
        return false;
    };
    auto found = std::find_if(sources.begin(), sources.end(), matches);
    return found != sources.end() ? *found : sources.back();
}

std::optional<AudioSessionPolarPattern> AudioViewController::polarPatternForDataSource(const AudioSessionDataSourceDescription& source)
{
    // Searches from the end for a cardioid or subcardioid, so [omnidirectional, cardioid,
    // subcardioid] gives subcardioid; with neither it gives the first pattern, and nullopt when
    // there are none.
    auto& patterns = source.supportedPolarPatterns();
    for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) {
        if (*it == AudioSessionPolarPattern::Cardioid || *it == AudioSessionPolarPattern::Subcardioid)
            return *it;
    }
    if (patterns.empty())
        return std::nullopt;
    return patterns.front();
}

void AudioViewController::audioRouteDidChange(AudioSessionRouteChangeReason reason, bool followingCamera)
{
    // Reconfigures for the new route on the main thread. Once started, the panel comes out fully
    // when a device arrived or left, or when the route configuration changed while no
    // camera-following change ran.
    onMain([reason, followingCamera](AudioViewController& self) {
        self.configureForCurrentRoute();
        bool deviceMoved = reason == AudioSessionRouteChangeReason::NewDeviceAvailable
            || reason == AudioSessionRouteChangeReason::OldDeviceUnavailable
            || (reason == AudioSessionRouteChangeReason::RouteConfigurationChange && !followingCamera);
        if (self.m_ready && deviceMoved)
            self.show(true, true, nullptr);
    });
}

// The input-route picker.

void AudioViewController::createExternalInputAlert()
{
    assertMainThread();
    // At most one picker at a time: a second tap does nothing while one is open.
    if (m_inputRouteController)
        return;
    auto picker = InputRouteViewController::create();
    picker->setDelegate(std::static_pointer_cast<InputRouteViewControllerDelegate>(weakFrom(this).lock()));
    m_inputRouteController = picker;
    // The picker gets its own full-screen window, dimmed, one level above the topmost visible
    // window and with the main window's tint.
    auto window = Window::create(Screen::main().bounds());
    window->setRootViewController(ViewController::create());
    if (auto* mainWindow = view()->window())
        window->setTintColor(mainWindow->tintColor());
    auto windows = Window::visibleWindows();
    window->setWindowLevel(windows.empty() ? WindowLevelNormal + 1 : windows.back()->windowLevel() + 1);
    window->makeKeyAndVisible();
    window->setBackgroundColor(AppearanceHelper::blackColor().withAlpha(0.5));
    m_alertWindow = window;
    window->rootViewController()->presentViewController(picker, true);
    // The rows exist from now on, also where no frame is drawn (offscreen).
    window->layoutIfNeeded();
}

void AudioViewController::dismissInputRouteController()
{
    assertMainThread();
    // The window is kept in a local so the completion hides it even if a newer picker has replaced
    // it.
    auto window = m_alertWindow;
    if (!window)
        return;
    window->setBackgroundColor(Color::clearColor());
    auto weak = weakFrom(this);
    window->rootViewController()->dismissViewController(true, [weak, window] {
        window->setHidden(true);
        auto self = weak.lock();
        // The stored window and picker are cleared only if they are still this one; then the main
        // window is made key again.
        if (!self || self->m_alertWindow != window)
            return;
        self->m_alertWindow.reset();
        self->m_inputRouteController.reset();
        if (auto* mainWindow = self->view()->window())
            mainWindow->makeKey();
    });
}

std::size_t AudioViewController::numberOfInputsForInputRouteViewController(InputRouteViewController&)
{
    // The picker lists the external inputs only.
    return m_externalInputs.size();
}

InputRouteData AudioViewController::inputRouteViewControllerInputRouteDataForIndex(InputRouteViewController&, std::size_t index)
{
    // An index beyond the list gives empty row data.
    if (index >= m_externalInputs.size())
        return {};
    auto& port = m_externalInputs[index];
    // A row is marked only when the current input is external and it is that input.
    return { port.portName(), imageForExternalInput(port, true),
        isCurrentInputExternal() && m_currentExternalInput && port.UID() == m_currentExternalInput->UID() };
}

void AudioViewController::inputRouteViewControllerDidSelectInputAtIndex(InputRouteViewController&, std::size_t index)
{
    assertMainThread();
    // A valid index has its port chosen on the queue, looked up again by UID first; the picker is
    // dismissed either way.
    if (index < m_externalInputs.size()) {
        auto port = m_externalInputs[index];
        auto session = m_audioSession;
        m_audioQueue->async([session, port] {
            auto fresh = findPort(session->availableInputs(), port.UID());
            if (!fresh) {
                BREADCRUMB("input %@ is gone", port.UID());
                return;
            }
            BREADCRUMB_ON_ERROR(session->setPreferredInput(*fresh));
        });
    }
    dismissInputRouteController();
}

void AudioViewController::inputRouteViewControllerDidCancel(InputRouteViewController&) { dismissInputRouteController(); }
