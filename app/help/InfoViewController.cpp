/*
 * Builds and runs the help overlay: a scrolling list of category rows that slide in from the left,
 * a short numbered introduction, a child movie player for tutorial videos with a download progress
 * panel, a frame for embedded screens, and an animated scroll hint. Row taps go through the
 * InfoCategoryViewDelegate methods into runInfoItem, which branches on the category type to
 * videos, the feedback form, an embedded screen or a link. m_isAnimatingCategorySelection refuses
 * further taps until a branch is done, and m_currentlyPlayingInfoItem decides which finished
 * download may drive the player. Views are made in loadView, styled in viewDidLoad, and rows come
 * in only in didOpen.
 */
#include "app/help/InfoViewController.h"

#include "app/help/InfoCategoryView.h"
#include "app/help/InfoMoviePlayerController.h"
#include "app/overlay/OverlayHost.h"
#include "app/services/AnalyticsLogger.h"
#include "app/services/FeedbackManager.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/movie/FrameGrabber.h"
#include "platform/system/BundleInfo.h"
#include "platform/system/OnDemandResourceRequest.h"
#include "platform/system/URLOpener.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Storyboard.h"

#include <algorithm>
#include <cctype>

namespace {

// Gap kept between the overlay's edges and the movie player on every side.
constexpr double PlayerInset = 60;
// Side inset of the embedded-screen frame; its top and bottom use 24 and 20.
constexpr double EmbeddedInset = 60;
// Space under the last row, added to the scroll content height.
constexpr double ListBottomGap = 20;
// The introduction: the divider a little left of the middle, the number left of it, the blurb right.
constexpr double DividerX = -120;
// With the divider at -120 from the middle, the number's trailing edge rests at -136 and the
// blurb's leading edge at -98; the introduction moves the number 5 further left.
constexpr double IndexGap = 16;
constexpr double BlurbGap = 22;

// A tutorial is taken only when its first picture decodes, so a download
// that is not a movie ends in the download alert, not in a black player.
std::optional<Error> acceptTutorial(const std::string& file, const OnDemandResourceRequest::Resource& resource)
{
    auto grabber = FrameGrabber::create(file);
    // A grabber that cannot be made and a first frame that cannot be copied both count as a
    // damaged download.
    if (!grabber.isError() && !grabber.value()->copyFrameAtTime(Time::zero(), 64).isError())
        return std::nullopt;
    // The error names the resource; a nullopt return accepts the download.
    return Error(OnDemandResourceErrorDomain, OnDemandResourceRequest::DamagedDownload,
        "The download of \"" + resource.name + "\" is not a video that can be played.");
}

std::shared_ptr<OnDemandResourceRequest> makeTutorialRequest(const std::set<std::string>& tags)
{
    OnDemandResourceRequest::Configuration configuration;
    // Every request made by the default factory passes its download through acceptTutorial.
    configuration.acceptDownload = acceptTutorial;
    return OnDemandResourceRequest::create(tags, std::move(configuration));
}

InfoViewController::RequestFactory& requestFactory()
{
    // Shared by all instances; while empty, loadAndPlayResourcesForInfoItem builds requests with
    // makeTutorialRequest.
    static InfoViewController::RequestFactory factory;
    return factory;
}

InfoViewController::AlertHandler& alertHandler()
{
    // While set, showApplicationAlert hands every alert here instead of to the overlay host.
    static InfoViewController::AlertHandler handler;
    return handler;
}

std::string localized(const char* text)
{
    return Strings::localized(text);
}

// Builds one row's dictionary for InfoCategoryItem::initWithDictionary; blurb, tag and link keys
// appear only when given, and every row that is not a heading gets a CategoryClips list, possibly
// empty.
Value category(long type, const char* title, const char* blurb = nullptr, const char* tag = nullptr,
    std::vector<const char*> clips = {}, std::optional<std::string> link = std::nullopt)
{
    ValueDictionary row { { "CategoryType", Value(std::int64_t(type)) }, { "CategoryTitle", Value(localized(title)) } };
    if (blurb)
        row["CategoryBlurb"] = Value(localized(blurb));
    if (tag)
        row["OnDemandResource"] = Value(std::string(tag));
    if (type != InfoCategoryTypeHeading) {
        ValueArray list;
        for (auto* clip : clips)
            list.push_back(Value(std::string(clip)));
        row["CategoryClips"] = Value(std::move(list));
    }
    if (link)
        row["CategoryLink"] = Value(*link);
    return Value(std::move(row));
}

ViewAnimationOptions withCurve(AnimationCurve curve)
{
    ViewAnimationOptions options;
    options.curve = curve;
    return options;
}

void fixSize(View& view, double width, double height)
{
    LayoutConstraint::activate(
        { view.widthAnchor().constraintEqualToConstant(width), view.heightAnchor().constraintEqualToConstant(height) });
}

// An empty font means the 17-point system font.
std::shared_ptr<Label> makeLabel(std::optional<Font> font, const Color& color)
{
    auto label = Label::create();
    label->setFont(font.value_or(Font::systemFont(17)));
    label->setTextColor(color);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    return label;
}

} // namespace

std::shared_ptr<InfoViewController> InfoViewController::create()
{
    return std::shared_ptr<InfoViewController>(new InfoViewController());
}

void InfoViewController::setRequestFactory(RequestFactory factory)
{
    requestFactory() = std::move(factory);
}

void InfoViewController::setAlertHandler(AlertHandler handler)
{
    alertHandler() = std::move(handler);
}

void InfoViewController::showApplicationAlert(const std::string& title, const std::string& message)
{
    // An installed handler takes the alert; without one it goes to the shared overlay host, and
    // with neither nothing is shown.
    if (alertHandler()) {
        alertHandler()(title, message);
        return;
    }
    if (auto host = OverlayHost::shared())
        host->showAlertWithTitile(title, message);
}

ValueArray InfoViewController::categories()
{
    // An empty location leaves the manual's link empty rather than a path with nothing in front.
    std::string location = BundleInfo::downloadLocation();
    // The order here is the display order; createInfoCategories numbers the rows that are not
    // headings 1, 2, 3 and so on in this order.
    return {
        category(0, "Operating instructions"),
        category(1, "Gesture control", "Use swipe gestures to navigate and control the app", "gestures",
            { "qvm_ges_01_show_cp", "qvm_ges_02_hide_cp", "qvm_ges_03_show_func", "qvm_ges_04_hide_func",
                "qvm_ges_05_hide_mem", "qvm_ges_06_show_mem", "qvm_ges_07_show_audio", "qvm_ges_08_hide_audio",
                "qvm_ges_09_change_func", "qvm_ges_10_slider_adjust", "qvm_ges_11_slider_to_manual",
                "qvm_ges_12_lock_man", "qvm_ges_13_reset_auto", "qvm_ges_14_quick_zoom", "qvm_ges_15_clear_all" }),
        category(1, "Camera functions", "Exposure, focus, white balance and zoom controls", "functions",
            { "qvm_func_01_exposure", "qvm_func_02_focus", "qvm_func_03_white_balance", "qvm_func_04_zoom" }),
        category(1, "Function memory", "Quickly store and recall camera function values", "memory",
            { "qvm_mem_01_save", "qvm_mem_02_recall", "qvm_mem_03_duration", "qvm_mem_04_clear",
                "qvm_mem_05_clear_all" }),
        category(1, "Automated sequences", "Create automated sequences for each camera function", "sequences",
            { "qvm_seq_01_show", "qvm_seq_02_add", "qvm_seq_03_wait", "qvm_seq_04_reorder", "qvm_seq_05_duration",
                "qvm_seq_06_reveal", "qvm_seq_07_delete", "qvm_seq_08_reset", "qvm_seq_09_toggle", "qvm_seq_10_hide",
                "qvm_seq_11_play", "qvm_seq_12_save", "qvm_seq_13_show_saved", "qvm_seq_14_load_saved" }),
        category(1, "Capture help", "Bring up capture help options for a desired area of your composition",
            "capture_help",
            { "qvm_context_01_menu", "qvm_context_02_exposure", "qvm_context_03_focus", "qvm_context_04_inspect",
                "qvm_context_05_zoom", "qvm_context_06_func_change", "qvm_context_07_exposure_modes",
                "qvm_context_08_focus_modes", "qvm_context_09_dismiss" }),
        category(1, "Audio", "Configure audio input and monitor output", "audio",
            { "01_qvm_audio_meter_show", "02_qvm_audio_settings_show", "03_qvm_audio_output",
                "04_qvm_audio_output_monitor", "05_qvm_audio_output_volume", "06_qvm_audio_input_source",
                "07_qvm_audio_input_polar_pattern", "08_qvm_audio_input_gain", "09_qvm_audio_input_select",
                "10_qvm_audio_settings_hide", "11_qvm_audio_meter_hide" }),
        category(1, "Film library", "View, copy and delete your recorded clips", "library",
            { "qvm_lib_01_show", "qvm_lib_02_select", "qvm_lib_03_info_scroll", "qvm_lib_04_play_clip",
                "qvm_lib_05_play_controls", "qvm_lib_06_options_show", "qvm_lib_07_options_copy",
                "qvm_lib_08_options_delete", "qvm_lib_09_close" }),
        category(1, "Settings", "Access and configure capture settings", "settings",
            { "qvm_settings_01_show", "qvm_settings_02_show_cell", "qvm_settings_03_set_inline",
                "qvm_settings_04_set_picker", "qvm_settings_05_section", "qvm_settings_06_aspect",
                "qvm_settings_07_aspect_add", "qvm_settings_08_aspect_pillar", "qvm_settings_09_aspect_letter",
                "qvm_settings_10_aspect_tune", "qvm_settings_11_aspect_options", "qvm_settings_12_aspect_save",
                "qvm_settings_13_aspect_delete", "qvm_settings_14_presets", "qvm_settings_15_presets_save",
                "qvm_settings_16_presets_load", "qvm_settings_17_presets_shortcut", "qvm_settings_18_presets_delete",
                "qvm_settings_19_limit_shutter" }),
        category(1, "File sharing", "Move recorded clips to your computer via iTunes file sharing", "file_sharing",
            { "qvm_file_sharing" }),
        category(4, "Online user manual", "In-depth user manual for Skelliper", nullptr, {},
            location.empty() ? std::string() : location + "/downloads/QV_user_manual.pdf"),
        category(0, "Skelliper Community"),
        category(2, "Feedback", "Please send us your suggestions and feature requests"),
        category(4, "Website", "Explore tips, tutorials and user created films", nullptr, {}, BundleInfo::websiteURL()),
    };
}

// The layout the "info" storyboard holds.
void InfoViewController::loadView()
{
    OverlayViewController::loadView();
    auto root = view();
    // The scroll view follows the root by autoresizing; the list container inside is sized by hand
    // in layoutCategoryContainer.
    m_categoryScrollView = ScrollView::create(root->bounds());
    m_categoryScrollView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_categoryScrollView->setShowsVerticalScrollIndicator(false);
    m_categoryScrollView->setShowsHorizontalScrollIndicator(false);
    m_categoryScrollView->setAccessibilityIdentifier("help.categories");
    root->addSubview(m_categoryScrollView);
    m_infoCategoriesContainer = View::create(root->bounds());
    m_categoryScrollView->addSubview(m_infoCategoriesContainer);
    // Each builder adds its views to the root in turn, so later ones sit above earlier ones.
    buildBlurbViews();
    buildPlayerViews();
    buildProgressViews();
    buildEmbeddedViews();
    buildScrollHint();
    // Raised last so the close button stays above every view added here.
    root->bringSubviewToFront(closeButton());
}

void InfoViewController::buildBlurbViews()
{
    auto root = view();
    m_blurbContainer = View::create();
    m_blurbContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Touches pass through the introduction to the rows below.
    m_blurbContainer->setUserInteractionEnabled(false);
    root->addSubview(m_blurbContainer);
    // An 80-high band across the overlay's vertical middle.
    LayoutConstraint::activate({ m_blurbContainer->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        m_blurbContainer->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        m_blurbContainer->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        m_blurbContainer->heightAnchor().constraintEqualToConstant(80) });
    m_categoryDivider = View::create();
    m_categoryDivider->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_categoryIndexLabel = makeLabel(std::nullopt, Color::whiteColor());
    m_categoryIndexLabel->setTextAlignment(TextAlignment::Right);
    m_categoryIndexLabel->setAccessibilityIdentifier("help.categoryIndex");
    m_categoryBlurbLabel = makeLabel(std::nullopt, Color::whiteColor());
    m_categoryBlurbLabel->setNumberOfLines(2);
    m_categoryBlurbLabel->setAccessibilityIdentifier("help.categoryBlurb");
    m_blurbContainer->addSubview(m_categoryDivider);
    m_blurbContainer->addSubview(m_categoryIndexLabel);
    m_blurbContainer->addSubview(m_categoryBlurbLabel);
    // The divider stands a little left of the middle, the number to its left, the blurb to its right.
    m_categoryDividerHeightConstraint = m_categoryDivider->heightAnchor().constraintEqualToConstant(0);
    // Everything is placed against the container's middle, so the constants slide each part alone.
    m_categoryIndexRightConstraint
        = m_categoryIndexLabel->trailingAnchor().constraintEqualTo(m_blurbContainer->centerXAnchor());
    // At rest resetInfoCategoryBlurb sets this to -120 + 22 + 400 = 302, and the introduction
    // slides it to -98.
    m_categoryBlurbRightConstraint
        = m_categoryBlurbLabel->leadingAnchor().constraintEqualTo(m_blurbContainer->centerXAnchor());
    // The number is 160 wide and right-aligned, the blurb 520 wide over two lines, both centred on
    // the band.
    LayoutConstraint::activate(
        { m_categoryDivider->centerXAnchor().constraintEqualTo(m_blurbContainer->centerXAnchor(), DividerX),
            m_categoryDivider->centerYAnchor().constraintEqualTo(m_blurbContainer->centerYAnchor()),
            m_categoryDivider->widthAnchor().constraintEqualToConstant(2), m_categoryDividerHeightConstraint,
            m_categoryIndexRightConstraint, m_categoryIndexLabel->widthAnchor().constraintEqualToConstant(160),
            m_categoryIndexLabel->centerYAnchor().constraintEqualTo(m_blurbContainer->centerYAnchor()),
            m_categoryIndexLabel->heightAnchor().constraintEqualToConstant(66), m_categoryBlurbRightConstraint,
            m_categoryBlurbLabel->widthAnchor().constraintEqualToConstant(520),
            m_categoryBlurbLabel->centerYAnchor().constraintEqualTo(m_blurbContainer->centerYAnchor()),
            m_categoryBlurbLabel->heightAnchor().constraintEqualToConstant(60) });
}

void InfoViewController::buildPlayerViews()
{
    auto root = view();
    m_moviePlayerContainer = View::create();
    m_moviePlayerContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_moviePlayerContainer->setAccessibilityIdentifier("help.player");
    root->addSubview(m_moviePlayerContainer);
    LayoutConstraint::activate(
        { m_moviePlayerContainer->leadingAnchor().constraintEqualTo(root->leadingAnchor(), PlayerInset),
            m_moviePlayerContainer->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -PlayerInset),
            m_moviePlayerContainer->topAnchor().constraintEqualTo(root->topAnchor(), PlayerInset),
            m_moviePlayerContainer->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -PlayerInset) });
    // The "EmbeddedMoviePlayer" segue.
    m_moviePlayerController = InfoMoviePlayerController::create();
    // Child containment in order: add the child, put its view in place, then
    // didMoveToParentViewController.
    addChildViewController(m_moviePlayerController);
    auto playerView = m_moviePlayerController->view();
    playerView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_moviePlayerContainer->addSubview(playerView);
    LayoutConstraint::activate(playerView->pinToEdges(*m_moviePlayerContainer));
    m_moviePlayerController->didMoveToParentViewController(this);
    // The delegate comes from shared_from_this, so the controller must already be owned by a
    // shared_ptr, as create() does, when the view loads.
    m_moviePlayerController->setDelegate(std::static_pointer_cast<InfoMoviePlayerControllerDelegate>(
        std::static_pointer_cast<InfoViewController>(shared_from_this())));
    // Invisible until playClipsWithInfoCategoryItem sets alpha 1;
    // infoMoviePlayerControllerDidFinish fades it back to 0.
    playerView->setAlpha(0);
}

void InfoViewController::buildProgressViews()
{
    auto root = view();
    m_progressContainer = View::create();
    m_progressContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_progressContainer->setAccessibilityIdentifier("help.progress");
    root->addSubview(m_progressContainer);
    LayoutConstraint::activate({ m_progressContainer->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        m_progressContainer->centerYAnchor().constraintEqualTo(root->centerYAnchor()) });
    // 420 by 110: the label runs 0 to 30, the bar sits at 44 and is 3 high, the quit button runs
    // 61 to 105.
    fixSize(*m_progressContainer, 420, 110);
    m_progressLabel = makeLabel(std::nullopt, Color::whiteColor());
    m_progressLabel->setTextAlignment(TextAlignment::Center);
    m_progressView = ProgressView::create();
    m_progressView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_progressView->setTrackTintColor(Color::white(1, 0.25));
    m_quitDownloadButton = Button::create(ButtonType::Custom);
    m_quitDownloadButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_quitDownloadButton->setImage(Image::named("moviePlayerQuit"), ControlStateNormal);
    m_quitDownloadButton->setAccessibilityIdentifier("help.quitDownload");
    auto weak = weakFrom(this);
    m_quitDownloadButton->addTarget(ControlEventTouchUpInside,
        bindWeak(weak, [](InfoViewController& self, Control&, const Event*) { self.quitCurrentDownload(); }));
    for (auto view : { std::static_pointer_cast<View>(m_progressLabel), std::static_pointer_cast<View>(m_progressView),
             std::static_pointer_cast<View>(m_quitDownloadButton) })
        m_progressContainer->addSubview(view);
    LayoutConstraint::activate({ m_progressLabel->topAnchor().constraintEqualTo(m_progressContainer->topAnchor()),
        m_progressLabel->leadingAnchor().constraintEqualTo(m_progressContainer->leadingAnchor()),
        m_progressLabel->trailingAnchor().constraintEqualTo(m_progressContainer->trailingAnchor()),
        m_progressLabel->heightAnchor().constraintEqualToConstant(30),
        m_progressView->topAnchor().constraintEqualTo(m_progressContainer->topAnchor(), 44),
        m_progressView->leadingAnchor().constraintEqualTo(m_progressContainer->leadingAnchor(), 30),
        m_progressView->trailingAnchor().constraintEqualTo(m_progressContainer->trailingAnchor(), -30),
        m_progressView->heightAnchor().constraintEqualToConstant(3),
        m_quitDownloadButton->topAnchor().constraintEqualTo(m_progressContainer->topAnchor(), 61),
        m_quitDownloadButton->centerXAnchor().constraintEqualTo(m_progressContainer->centerXAnchor()) });
    fixSize(*m_quitDownloadButton, 44, 44);
}

void InfoViewController::buildEmbeddedViews()
{
    auto root = view();
    m_embeddedViewContainer = View::create();
    m_embeddedViewContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_embeddedViewContainer->setAccessibilityIdentifier("help.embedded");
    root->addSubview(m_embeddedViewContainer);
    LayoutConstraint::activate(
        { m_embeddedViewContainer->leadingAnchor().constraintEqualTo(root->leadingAnchor(), EmbeddedInset),
            m_embeddedViewContainer->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -EmbeddedInset),
            m_embeddedViewContainer->topAnchor().constraintEqualTo(root->topAnchor(), 24),
            m_embeddedViewContainer->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -20) });
    m_embeddedViewTitleLabel = makeLabel(std::nullopt, Color::whiteColor());
    m_embeddedViewTitleLabel->setAccessibilityIdentifier("help.embeddedTitle");
    m_embeddedViewDivider = View::create();
    m_embeddedViewDivider->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_embeddedContentContainer = View::create();
    m_embeddedContentContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Clipped, so the embedded screen stays inside its frame.
    m_embeddedContentContainer->setClipsToBounds(true);
    for (auto view :
        { std::static_pointer_cast<View>(m_embeddedViewTitleLabel), m_embeddedViewDivider, m_embeddedContentContainer })
        m_embeddedViewContainer->addSubview(view);
    // Starts at 0; showEmbeddedControllerWithStoryboardIdentifier sets it to the content width and
    // animates the growth, hideEmbeddedController animates it back.
    m_embeddedViewDividerWidthConstraint = m_embeddedViewDivider->widthAnchor().constraintEqualToConstant(0);
    // Title 36 high at the top and stopping 60 short of the right edge, a 1-high divider at 42,
    // content from 59 to the bottom.
    LayoutConstraint::activate({ m_embeddedViewTitleLabel->topAnchor().constraintEqualTo(
                                     m_embeddedViewContainer->topAnchor()),
        m_embeddedViewTitleLabel->leadingAnchor().constraintEqualTo(m_embeddedViewContainer->leadingAnchor()),
        m_embeddedViewTitleLabel->trailingAnchor().constraintEqualTo(m_embeddedViewContainer->trailingAnchor(), -60),
        m_embeddedViewTitleLabel->heightAnchor().constraintEqualToConstant(36),
        m_embeddedViewDivider->topAnchor().constraintEqualTo(m_embeddedViewContainer->topAnchor(), 42),
        m_embeddedViewDivider->leadingAnchor().constraintEqualTo(m_embeddedViewContainer->leadingAnchor()),
        m_embeddedViewDivider->heightAnchor().constraintEqualToConstant(1), m_embeddedViewDividerWidthConstraint,
        m_embeddedContentContainer->topAnchor().constraintEqualTo(m_embeddedViewContainer->topAnchor(), 59),
        m_embeddedContentContainer->leadingAnchor().constraintEqualTo(m_embeddedViewContainer->leadingAnchor()),
        m_embeddedContentContainer->trailingAnchor().constraintEqualTo(m_embeddedViewContainer->trailingAnchor()),
        m_embeddedContentContainer->bottomAnchor().constraintEqualTo(m_embeddedViewContainer->bottomAnchor()) });
}

void InfoViewController::buildScrollHint()
{
    auto root = view();
    m_scrollHintView = View::create();
    m_scrollHintView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_scrollHintView->setUserInteractionEnabled(false);
    m_scrollHintView->setAccessibilityIdentifier("help.scrollHint");
    root->addSubview(m_scrollHintView);
    LayoutConstraint::activate({ m_scrollHintView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        m_scrollHintView->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -8) });
    // 30 by 42 holds three 14-high arrows stacked at 0, 14 and 28.
    fixSize(*m_scrollHintView, 30, 42);
    for (std::size_t i = 0; i < 3; ++i) {
        auto arrow = ImageView::create(Image::named("scrollHintArrow"));
        arrow->setTranslatesAutoresizingMaskIntoConstraints(false);
        m_scrollHintView->addSubview(arrow);
        LayoutConstraint::activate({ arrow->centerXAnchor().constraintEqualTo(m_scrollHintView->centerXAnchor()),
            arrow->topAnchor().constraintEqualTo(m_scrollHintView->topAnchor(), double(i) * 14) });
        fixSize(*arrow, 30, 14);
        // Index 0 is the top arrow, 2 the bottom one.
        m_scrollHintImageViews[i] = arrow;
    }
}

void InfoViewController::viewDidLoad()
{
    assertMainThread();
    OverlayViewController::viewDidLoad();
    AnalyticsLogger::logContentViewWithName("info", "app section load", className());
    view()->setBackgroundColor(Color::clearColor());
    // Taps reach the player only while clips are on screen; playClipsWithInfoCategoryItem turns
    // this on and infoMoviePlayerControllerDidFinish off.
    m_moviePlayerContainer->setUserInteractionEnabled(false);
    m_categoryScrollView->setDelegate(
        std::static_pointer_cast<ScrollViewDelegate>(std::static_pointer_cast<InfoViewController>(shared_from_this())));
    // Rows are made first; the forced layout below then sizes the list and pushes every row off
    // screen through viewDidLayoutSubviews.
    createInfoCategories();
    configureInfoCategoryBlurb();
    configureEmbeddedViewContainer();
    view()->layoutIfNeeded();
    // Starts with the progress panel hidden and both request caches empty.
    configureOnDemandResources();
}

void InfoViewController::viewDidLayoutSubviews()
{
    OverlayViewController::viewDidLayoutSubviews();
    layoutCategoryContainer();
    // Rows waiting off screen follow the width, which is known only once the overlay is laid out.
    double width = view()->bounds().size.width;
    // While rows are in or moving, their constants belong to the animations; only rows resting off
    // screen are moved, and only when the width changed, so they stay just out of view after a
    // resize.
    if (!m_rowsOut)
        for (auto& row : m_infoCategoryViews)
            if (row->leftConstraint()->constant() != -width)
                row->leftConstraint()->setConstant(-width);
    // The scroll hint follows the layout until it starts.
    if (!m_scrollHintStarted && view()->bounds().size.height > 0)
        configureScrollHint();
}

void InfoViewController::layoutCategoryContainer()
{
    Rect bounds = view()->bounds();
    // Sums the same heights createInfoCategories places rows by: HeadingHeight or RowHeight per
    // row, 10 between a heading and a neighbour, 0 between two categories, plus ListBottomGap. A
    // heading followed by two categories gives HeadingHeight + 10 + 2 × RowHeight + 20.
    double height = 0;
    for (std::size_t i = 0; i < m_infoCategoryViews.size(); ++i) {
        const auto& row = m_infoCategoryViews[i];
        if (i > 0) {
            bool heading = row->isHeading() || m_infoCategoryViews[i - 1]->isHeading();
            height += heading ? 10 : 0;
        }
        height += row->isHeading() ? InfoCategoryView::HeadingHeight : InfoCategoryView::RowHeight;
    }
    height += ListBottomGap;
    m_infoCategoriesContainer->setFrame(Rect(0, 0, bounds.size.width, height));
    m_categoryScrollView->setContentSize(Size { bounds.size.width, height });
    // A list shorter than the screen stands in its middle.
    double inset = std::max(0.0, (bounds.size.height - height) / 2);
    // Reset only when the inset changes, so a layout pass does not throw the user's scroll
    // position back to the top.
    if (m_categoryScrollView->contentInset().top != inset) {
        m_categoryScrollView->setContentInset(EdgeInsets { inset, 0, 0, 0 });
        m_categoryScrollView->setContentOffset(m_categoryScrollView->minimumContentOffset());
    }
}

void InfoViewController::createInfoCategories()
{
    // counter numbers categories 1, 2, 3 and so on, skipping headings, which keep the number
    // before them; rows before the first category keep 0.
    long counter = 0;
    double top = 0;
    double width = view()->bounds().size.width;
    auto delegate = std::static_pointer_cast<InfoCategoryViewDelegate>(
        std::static_pointer_cast<InfoViewController>(shared_from_this()));
    std::shared_ptr<InfoCategoryView> previous;
    for (auto& row : categories()) {
        if (row["CategoryType"].toInteger() != InfoCategoryTypeHeading)
            ++counter;
        // A row before any category gets no gap above it.
        bool leadingHeading = counter == 0;
        auto item = InfoCategoryItem::initWithDictionary(row, counter);
        auto view = InfoCategoryView::infoCategoryViewWithInfoItem(item, delegate);
        m_infoCategoryViews.push_back(view);
        m_infoCategoriesContainer->addSubview(view);
        // Each row is pinned below the one before: no gap between two categories, 10 next to a heading.
        if (!leadingHeading && previous)
            top += previous->isHeading() || view->isHeading() ? 10 : 0;
        LayoutConstraint::activate(
            { view->topAnchor().constraintEqualTo(m_infoCategoriesContainer->topAnchor(), top) });
        top += view->isHeading() ? InfoCategoryView::HeadingHeight : InfoCategoryView::RowHeight;
        // Every row starts one screen width to the left, off screen.
        auto left = view->leadingAnchor().constraintEqualTo(m_infoCategoriesContainer->leadingAnchor(), -width);
        left->setActive(true);
        // Kept on the row so updateInfoCategoryConstraint and viewDidLayoutSubviews can move it
        // later.
        view->setLeftConstraint(left);
        previous = view;
    }
}

void InfoViewController::configureInfoCategoryBlurb()
{
    m_categoryIndexLabel->setFont(AppearanceHelper::boldFontOfSize(54).value_or(Font::boldSystemFont(54)));
    m_categoryIndexLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_categoryBlurbLabel->setFont(AppearanceHelper::thinExtFontOfSize(21).value_or(Font::systemFont(21)));
    m_categoryBlurbLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_categoryDivider->setBackgroundColor(AppearanceHelper::orangeColor());
    // Leaves the number and blurb invisible and out of place, ready for the first introduction.
    resetInfoCategoryBlurb();
}

void InfoViewController::resetInfoCategoryBlurb()
{
    m_categoryIndexLabel->setAlpha(0);
    m_categoryBlurbLabel->setAlpha(0);
    m_categoryDivider->setAlpha(1);
    // 302 for the blurb and -136 for the number: the blurb waits 400 right of its resting place
    // and slides in from there.
    m_categoryBlurbRightConstraint->setConstant(DividerX + BlurbGap + 400);
    m_categoryIndexRightConstraint->setConstant(DividerX - IndexGap);
    m_categoryDividerHeightConstraint->setConstant(0);
}

void InfoViewController::configureEmbeddedViewContainer()
{
    m_embeddedViewTitleLabel->setFont(AppearanceHelper::thinExtFontOfSize(24).value_or(Font::systemFont(24)));
    m_embeddedViewTitleLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_embeddedViewDivider->setBackgroundColor(AppearanceHelper::orangeColor());
    m_embeddedViewContainer->setAlpha(0);
    m_embeddedViewContainer->setHidden(true);
    m_embeddedViewDividerWidthConstraint->setConstant(0);
}

void InfoViewController::configureScrollHint()
{
    double visible = m_categoryScrollView->bounds().size.height;
    double content = m_categoryScrollView->contentSize().height;
    // Hinting runs only when the list is taller than the visible area; otherwise the stop flag is
    // raised at once so no arrow loop starts.
    m_scrollHinting = visible < content;
    m_scrollHintStopAnimatingFlag = !m_scrollHinting;
    for (auto& arrow : m_scrollHintImageViews)
        arrow->setAlpha(0);
}

void InfoViewController::configureOnDemandResources()
{
    m_progressContainer->setHidden(true);
    m_progressView->setProgressTintColor(AppearanceHelper::orangeColor());
    m_progressLabel->setText(localized("Downloading info videos."));
    m_progressLabel->setTextColor(AppearanceHelper::whiteColor());
    m_progressLabel->setFont(AppearanceHelper::lightExtFontOfSize(21).value_or(Font::systemFont(21)));
    // Both caches are keyed by resource tag; clearing them means each category is asked for
    // afresh.
    m_resourceRequests.clear();
    m_inProgressResourceRequests.clear();
}

// Overlay hooks.

void InfoViewController::didOpen()
{
    assertMainThread();
    auto weak = weakFrom(this);
    // Rows slide in, and once the last one lands the scroll hint starts.
    shouldHideInfoCategories(false, bindWeak(weak, [](InfoViewController& self) { self.animateScrollHint(); }));
}

bool InfoViewController::shouldClose()
{
    assertMainThread();
    // While an embedded screen is open, closing closes that screen and keeps the overlay.
    if (m_embeddedController) {
        hideEmbeddedController();
        return false;
    }
    m_scrollHinting = false;
    m_scrollHintStopAnimatingFlag = true;
    auto weak = weakFrom(this);
    // Stops the hint, hides the close button, slides the rows out, then dismisses. Returning false
    // keeps the host from closing at once; dismissViewController ends the overlay after the rows
    // are gone.
    shouldHideCloseButton(true, [weak] {
        if (auto self = weak.lock())
            self->shouldHideInfoCategories(
                true, bindWeak(weak, [](InfoViewController& self) { self.dismissViewController(); }));
    });
    return false;
}

// Rows in and out.

double InfoViewController::restOffset(const InfoCategoryView& row)
{
    double W = view()->bounds().size.width;
    // The first row's laid-out width stands for every row; RowWidth is used while there are no
    // rows or the first has no width yet.
    double w
        = m_infoCategoryViews.empty() ? InfoCategoryView::RowWidth : m_infoCategoryViews.front()->bounds().size.width;
    if (w <= 0)
        w = InfoCategoryView::RowWidth;
    // R centres the row and shifts it 40 right; headings rest 60 further left. With W = 1024 and w
    // = 600, R = (1024 - 600 + 80) / 2 = 252 and a heading rests at 192.
    double R = (W - w + 80) / 2;
    return row.isHeading() ? R - 60 : R;
}

void InfoViewController::shouldHideInfoCategories(bool hide, std::function<void()> completion)
{
    // The close button follows the rows: hidden with them, shown with them.
    shouldHideCloseButton(hide, nullptr);
    // Set before the animations start, so viewDidLayoutSubviews stops pulling rows off screen
    // while they come in.
    m_rowsOut = !hide;
    // With no rows the completion runs at once instead of waiting for a last row.
    if (m_infoCategoryViews.empty()) {
        if (completion)
            completion();
        return;
    }
    auto weak = weakFrom(this);
    for (std::size_t k = 0; k < m_infoCategoryViews.size(); ++k) {
        bool last = k + 1 == m_infoCategoryViews.size();
        auto rowCompletion = last ? completion : nullptr;
        // Row k starts k × RowStagger seconds later, and only the last row carries the completion,
        // so it runs when the whole list has moved. If the controller is gone by then, the step
        // and its completion are skipped.
        RunLoop::main().postAfter(Clock::fromSeconds(double(k) * RowStagger),
            bindWeak(weak, [k, hide, rowCompletion](InfoViewController& self) {
                self.updateInfoCategoryConstraint(k, hide, rowCompletion);
            }));
    }
}

void InfoViewController::updateInfoCategoryConstraint(std::size_t index, bool hide, std::function<void()> completion)
{
    auto row = m_infoCategoryViews[index];
    auto container = m_infoCategoriesContainer;
    double W = view()->bounds().size.width;
    double R = restOffset(*row);
    // The constraint holds the row's leading edge: R is at rest, -W off screen to the left.
    View::animate(
        0.25,
        [row, container, R] {
            // First 0.25 s: past the rest position by RowOvershoot, whether the row is coming in
            // or going out.
            row->leftConstraint()->setConstant(R + RowOvershoot);
            container->layoutIfNeeded();
        },
        [row, container, R, W, hide, completion](bool) {
            View::animate(
                0.5,
                [row, container, R, W, hide] {
                    // Then 0.5 s to the rest position or to -W; the completion waits for this
                    // second step.
                    row->leftConstraint()->setConstant(hide ? -W : R);
                    container->layoutIfNeeded();
                },
                [completion](bool) {
                    if (completion)
                        completion();
                });
        });
}

// Selecting a category.

bool InfoViewController::shouldSelectInfoCategoryView(InfoCategoryView&)
{
    assertMainThread();
    // Taps are refused while a selection runs; each branch of runInfoItem clears the flag once its
    // work is on screen.
    return !m_isAnimatingCategorySelection;
}

void InfoViewController::willSelectInfoCategoryView(InfoCategoryView&)
{
    assertMainThread();
    m_scrollHinting = false;
    // Set before the row's press animation, so a second tap during it is refused.
    m_isAnimatingCategorySelection = true;
}

void InfoViewController::didSelectInfoCategoryView(InfoCategoryView& view)
{
    assertMainThread();
    // A row without an item only frees the selection.
    if (view.infoItem())
        runInfoItem(view.infoItem());
    else
        m_isAnimatingCategorySelection = false;
}

void InfoViewController::runInfoItem(const std::shared_ptr<InfoCategoryItem>& item)
{
    assertMainThread();
    ++m_infoItemsRun;
    // Number and blurb are set now for the introduction that the video and embedded branches play.
    m_categoryIndexLabel->setText(std::to_string(item->index()));
    m_categoryBlurbLabel->setText(item->blurb());
    auto weak = weakFrom(this);
    switch (item->infoCategoryType()) {
    case InfoCategoryTypeVideos:
        // The flag is cleared later, in playClipsWithInfoCategoryItem's completion.
        loadAndPlayResourcesForInfoItem(item);
        break;
    case InfoCategoryTypeFeedback:
        showFeedbackForm();
        m_isAnimatingCategorySelection = false;
        break;
    case InfoCategoryTypeEmbedded:
        // Rows leave first; the screen appears after the introduction, or at once when there is no
        // blurb, and only then is selection freed.
        shouldHideInfoCategories(true, [weak, item] {
            auto self = weak.lock();
            if (!self)
                return;
            auto show = bindWeak(weak, [item](InfoViewController& self) {
                self.showEmbeddedControllerWithStoryboardIdentifier(item->embeddedControllerIdentifier());
                self.m_isAnimatingCategorySelection = false;
            });
            // A screen opened without a category of its own has no number to introduce.
            if (item->blurb().empty())
                show();
            else
                self->animateCategoryDesctriptionWithCompletion(show);
        });
        break;
    case InfoCategoryTypeLink:
        openLinkFromInfoCategoryItem(*item);
        m_isAnimatingCategorySelection = false;
        break;
    default:
        m_isAnimatingCategorySelection = false;
        break;
    }
}

void InfoViewController::animateCategoryDesctriptionWithCompletion(std::function<void()> completion)
{
    // Runs in stages: the divider grows to 60 over 0.25 s; the labels slide to rest over 0.5 s and
    // fade in over 1.5 s, both after 0.2 s; then, after 2 s, number, blurb and divider fade out
    // over 1 s, everything is reset and the completion runs, about 4.95 s in all. If the
    // controller is gone before the last stage, the completion never runs.
    auto weak = weakFrom(this);
    auto blurb = m_blurbContainer;
    // Alpha is set to 0 so the fade-in always starts from invisible.
    m_categoryIndexLabel->setAlpha(0);
    m_categoryBlurbLabel->setAlpha(0);
    m_categoryDividerHeightConstraint->setConstant(60);
    View::animate(
        0.25, [blurb] { blurb->layoutIfNeeded(); },
        [weak, completion](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            auto blurb = self->m_blurbContainer;
            self->m_categoryBlurbRightConstraint->setConstant(DividerX + BlurbGap);
            // The number stops 5 further left than at rest, at -141 from the middle, with the
            // blurb at -98.
            self->m_categoryIndexRightConstraint->setConstant(DividerX - IndexGap - 5);
            View::animate(0.5, 0.2, withCurve(AnimationCurve::EaseOut), [blurb] { blurb->layoutIfNeeded(); });
            auto index = self->m_categoryIndexLabel;
            auto text = self->m_categoryBlurbLabel;
            View::animate(
                1.5, 0.2, ViewAnimationOptions {},
                [index, text] {
                    index->setAlpha(1);
                    text->setAlpha(1);
                },
                [weak, completion](bool) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    auto index = self->m_categoryIndexLabel;
                    auto text = self->m_categoryBlurbLabel;
                    auto divider = self->m_categoryDivider;
                    View::animate(
                        1, 2, ViewAnimationOptions {},
                        [index, text, divider] {
                            index->setAlpha(0);
                            text->setAlpha(0);
                            divider->setAlpha(0);
                        },
                        [weak, completion](bool) {
                            // At this last stage the completion runs even when the controller is
                            // gone.
                            if (auto self = weak.lock())
                                self->resetInfoCategoryBlurb();
                            if (completion)
                                completion();
                        });
                });
        });
}

// Tutorial videos.

void InfoViewController::loadAndPlayResourcesForInfoItem(const std::shared_ptr<InfoCategoryItem>& item)
{
    auto player = m_moviePlayerController;
    // Marked Downloading before any check; the cached and already-available paths overwrite it
    // with Available.
    player->setResourceState(InfoResourceStateDownloading);
    const std::string& tag = item->resourceTag();
    // A tag with a finished request plays straight away as Available.
    if (m_resourceRequests.count(tag)) {
        player->setResourceState(InfoResourceStateAvailable);
        playClipsWithInfoCategoryItem(item);
        return;
    }
    // A tag already downloading is not asked for again; the player joins it and waits, and
    // requestFinished moves it on.
    if (m_inProgressResourceRequests.count(tag)) {
        player->setResourceState(InfoResourceStateDownloading);
        playClipsWithInfoCategoryItem(item);
        return;
    }
    // The factory receives a set holding the single tag.
    auto request = requestFactory() ? requestFactory()({ tag }) : makeTutorialRequest({ tag });
    auto weak = weakFrom(this);
    // First asks whether the tag is already on the device without downloading; the answer is moved
    // to the main queue before any state is touched.
    request->conditionallyBeginAccessingResourcesWithCompletionHandler([weak, item, request, tag](bool available) {
        DispatchQueue::main()->async([weak, item, request, tag, available] {
            auto self = weak.lock();
            if (!self)
                return;
            auto player = self->m_moviePlayerController;
            // Already on the device: cached and played with no progress panel.
            if (available) {
                player->setResourceState(InfoResourceStateAvailable);
                self->m_resourceRequests[tag] = request;
                self->playClipsWithInfoCategoryItem(item);
                return;
            }
            // Recorded as in progress before the download starts, so a repeated tap joins it.
            self->m_inProgressResourceRequests[tag] = request;
            player->setResourceState(InfoResourceStateDownloading);
            self->playClipsWithInfoCategoryItem(item);
            self->m_progressView->setProgress(0);
            // Progress comes from the request's fractionCompleted and is applied on the main
            // queue; the observation is kept per tag and dropped in requestFinished.
            self->m_progressObservations[tag]
                = request->observe("fractionCompleted", ObservingOptions::New, [weak](const ObservedChange& change) {
                      double fraction = change.newValue.value().toDouble();
                      DispatchQueue::main()->async(bindWeak(
                          weak, [fraction](InfoViewController& self) { self.m_progressView->setProgress(fraction); }));
                  });
            // Asked for at urgent priority, then started; its result reaches requestFinished on
            // the main queue, and not at all once the controller is gone.
            request->setLoadingPriority(BundleResourceRequestLoadingPriorityUrgent);
            request->beginAccessingResourcesWithCompletionHandler(
                [weak, item, request, tag](std::optional<Error> error) {
                    DispatchQueue::main()->async(bindWeak(weak, [item, request, tag, error](InfoViewController& self) {
                        self.requestFinished(tag, item, request, error);
                    }));
                });
        });
    });
}

void InfoViewController::requestFinished(const std::string& tag, const std::shared_ptr<InfoCategoryItem>& item,
    const std::shared_ptr<OnDemandResourceRequest>& request, std::optional<Error> error)
{
    assertMainThread();
    // Every finished download hides the panel and forgets its in-progress entry and observer,
    // error or not.
    m_progressContainer->setHidden(true);
    m_inProgressResourceRequests.erase(tag);
    m_progressObservations.erase(tag);
    // Only the category on screen may move the player; another one's download leaves it alone.
    bool current = m_currentlyPlayingInfoItem == item;
    if (error) {
        // The alert is shown even when another category is on screen; only the player update is
        // limited to the current one.
        if (current)
            m_moviePlayerController->setResourceState(InfoResourceStateFailed);
        std::string title = item->title();
        // Lowercases the title byte by byte for the sentence: "Camera functions" becomes "camera
        // functions".
        std::transform(
            title.begin(), title.end(), title.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        showApplicationAlert(localized("Error"),
            format(localized("Unable to download info videos for %@. If the problem persists, info videos are "
                             "available on the Skelliper website. \n%@"),
                title, error->localizedDescription));
        return;
    }
    // Cached, so a later tap on this category plays at once.
    m_resourceRequests[tag] = request;
    if (current)
        m_moviePlayerController->setResourceState(InfoResourceStateAvailable);
}

void InfoViewController::playClipsWithInfoCategoryItem(const std::shared_ptr<InfoCategoryItem>& item)
{
    // Recorded before any animation, so a download finishing during the introduction already
    // counts as this category's.
    m_currentlyPlayingInfoItem = item;
    auto weak = weakFrom(this);
    shouldHideInfoCategories(true, [weak, item] {
        auto self = weak.lock();
        if (!self)
            return;
        self->animateCategoryDesctriptionWithCompletion([weak, item] {
            auto self = weak.lock();
            if (!self)
                return;
            // The user may have quit the download while the introduction ran.
            if (self->m_currentlyPlayingInfoItem != item) {
                // The rows come back and selection is freed instead of the player being shown.
                self->m_isAnimatingCategorySelection = false;
                self->shouldHideInfoCategories(false, nullptr);
                return;
            }
            auto player = self->m_moviePlayerController;
            self->m_moviePlayerContainer->setUserInteractionEnabled(true);
            player->view()->setAlpha(1);
            // Clips are set before playClips, which reads the resource state: Available starts the
            // first clip, Failed ends at once.
            player->setClipsToPlay(item->clips());
            player->playClips();
            self->m_isAnimatingCategorySelection = false;
            // Still downloading: Waiting shows the progress panel, and requestFinished's change to
            // Available starts the first clip through the player's setResourceState.
            if (player->resourceState() == InfoResourceStateDownloading) {
                player->setResourceState(InfoResourceStateWaiting);
                self->m_progressContainer->setHidden(false);
            }
        });
    });
}

void InfoViewController::quitCurrentDownload()
{
    assertMainThread();
    // Clearing the current item makes the download's later finish leave the player alone; the
    // request itself keeps running and stays in m_inProgressResourceRequests.
    m_currentlyPlayingInfoItem.reset();
    m_moviePlayerController->setResourceState(InfoResourceStateIdle);
    // Ends through the same path the player uses, fading it out and bringing the rows back.
    infoMoviePlayerControllerDidFinish(*m_moviePlayerController);
}

void InfoViewController::infoMoviePlayerControllerDidFinish(InfoMoviePlayerController&)
{
    assertMainThread();
    // Reached from the player after the last clip, a quit or a failed download, and from
    // quitCurrentDownload: the panel hides, taps to the player stop, the player fades out over
    // 0.25 s, then the rows slide back.
    m_progressContainer->setHidden(true);
    m_moviePlayerContainer->setUserInteractionEnabled(false);
    auto playerView = m_moviePlayerController->view();
    auto weak = weakFrom(this);
    View::animate(
        0.25, [playerView] { playerView->setAlpha(0); },
        bindWeak(weak, [](InfoViewController& self, bool) { self.shouldHideInfoCategories(false, nullptr); }));
}

// Feedback and links.

void InfoViewController::showFeedbackForm()
{
    // The callback is made before the composer exists, so it reads the composer through this
    // shared weak slot, filled in once the form is made.
    auto form = std::make_shared<std::weak_ptr<MailComposeViewController>>();
    auto composer = FeedbackManager::sharedManager()->feedbackFormWithSubject(FeedbackSubject, [form](int result) {
        AnalyticsLogger::logEventWithName("feedback sent",
            { { "feedback subject", Value(std::string(FeedbackSubject)) },
                { "mail result", Value(std::to_string(result)) } });
        // Dismisses only a form that is still presented.
        if (auto composer = form->lock(); composer && composer->presentingViewController())
            composer->dismissViewController(true);
    });
    // Without a form nothing is presented; runInfoItem frees the selection either way.
    if (!composer)
        return;
    *form = composer;
    presentViewController(composer, true);
}

void InfoViewController::openLinkFromInfoCategoryItem(const InfoCategoryItem& item)
{
    auto url = URL::fromString(item.linkURL());
    // A link that does not parse or cannot be opened shows the broken-link alert; the result of
    // opening is ignored.
    if (url && URLOpener::canOpenURL(*url)) {
        URLOpener::openURL(*url, [](ErrorOr<void>) {});
        return;
    }
    showApplicationAlert(localized("URL error"), localized("We're sorry but the link appears to be broken."));
}

// Embedded screens.

void InfoViewController::showEmbeddedControllerWithStoryboardIdentifier(const std::string& identifier)
{
    assertMainThread();
    auto controller = Storyboard::instantiate(StoryboardName, identifier);
    auto embedded = std::dynamic_pointer_cast<EmbeddedInfoVIewController>(controller);
    // Anything that is not an EmbeddedInfoVIewController brings the rows back instead; the caller
    // still frees the selection.
    if (!controller || !embedded) {
        shouldHideInfoCategories(false, nullptr);
        return;
    }
    // Held here so shouldClose and hideEmbeddedController know a screen is open.
    m_embeddedController = controller;
    embedded->setParentInfoController(weakFrom(this));
    addChildViewController(controller);
    auto content = controller->view();
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_embeddedContentContainer->addSubview(content);
    LayoutConstraint::activate(content->pinToEdges(*m_embeddedContentContainer));
    controller->didMoveToParentViewController(this);
    m_embeddedViewContainer->setHidden(false);
    // Laid out now so the content container's width is known for the divider.
    view()->layoutIfNeeded();
    m_embeddedViewTitleLabel->setText(controller->title());

    m_embeddedContentContainer->setAlpha(0);
    m_embeddedViewTitleLabel->setAlpha(0);
    // The divider constant is set to the full content width here and grows to it from 0 in the
    // first animation.
    m_embeddedViewDividerWidthConstraint->setConstant(m_embeddedContentContainer->bounds().size.width);
    m_embeddedViewContainer->setAlpha(1);
    // The appearance transition ends after the last fade; the end is skipped if the screen was
    // closed in between.
    controller->beginAppearanceTransition(true);
    auto weak = weakFrom(this);
    auto frame = m_embeddedViewContainer;
    // Three steps: the divider grows (0.25 s, ease in), the title fades in (0.25 s), then the
    // content (0.25 s after 0.1 s); then the close button, hidden when the rows left, returns so
    // the user can close this screen.
    View::animate(
        0.25, 0, withCurve(AnimationCurve::EaseIn), [frame] { frame->layoutIfNeeded(); },
        [weak](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            auto title = self->m_embeddedViewTitleLabel;
            View::animate(
                0.25, [title] { title->setAlpha(1); },
                [weak](bool) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    auto content = self->m_embeddedContentContainer;
                    View::animate(
                        0.25, 0.1, ViewAnimationOptions {}, [content] { content->setAlpha(1); },
                        [weak](bool) {
                            auto self = weak.lock();
                            if (!self)
                                return;
                            if (self->m_embeddedController)
                                self->m_embeddedController->endAppearanceTransition();
                            self->shouldHideCloseButton(false, nullptr);
                        });
                });
        });
}

void InfoViewController::hideEmbeddedController()
{
    assertMainThread();
    // Taking the controller out first makes shouldClose treat the overlay as having no screen open
    // from here on.
    auto controller = std::move(m_embeddedController);
    m_embeddedController.reset();
    if (controller) {
        // Teardown in containment order: appearance begins, will move to no parent, view removed,
        // removed from parent, appearance ends.
        controller->beginAppearanceTransition(false);
        controller->willMoveToParentViewController(nullptr);
        controller->view()->removeFromSuperview();
        controller->removeFromParentViewController();
        controller->endAppearanceTransition();
    }
    view()->layoutIfNeeded();
    auto weak = weakFrom(this);
    auto content = m_embeddedContentContainer;
    // Reverse of opening: the content fades, then the title, then the divider shrinks to 0; then
    // the frame is hidden and the rows, with the close button, come back.
    View::animate(
        0.25, 0, withCurve(AnimationCurve::EaseIn), [content] { content->setAlpha(0); },
        [weak](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            auto title = self->m_embeddedViewTitleLabel;
            View::animate(
                0.25, [title] { title->setAlpha(0); },
                [weak](bool) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    self->m_embeddedViewDividerWidthConstraint->setConstant(0);
                    auto frame = self->m_embeddedViewContainer;
                    View::animate(
                        0.25, 0.1, ViewAnimationOptions {}, [frame] { frame->layoutIfNeeded(); },
                        [weak](bool) {
                            auto self = weak.lock();
                            if (!self)
                                return;
                            self->m_embeddedViewContainer->setAlpha(0);
                            self->m_embeddedViewContainer->setHidden(true);
                            self->shouldHideInfoCategories(false, nullptr);
                        });
                });
        });
}

void InfoViewController::embeddedViewControllerWantsToClose(ViewController&)
{
    hideEmbeddedController();
}

// Scroll hint.

void InfoViewController::scrollViewWillBeginDragging(ScrollView&)
{
    // A drag ends the hint loop once the bottom arrow finishes its current fade-out.
    m_scrollHinting = false;
}

void InfoViewController::animateScrollHint()
{
    // Marks the hint as started, so viewDidLayoutSubviews no longer recomputes it.
    m_scrollHintStarted = true;
    if (!m_scrollHinting) {
        m_scrollHintStopAnimatingFlag = true;
        return;
    }
    m_scrollHintStopAnimatingFlag = false;
    auto weak = weakFrom(this);
    // Arrows 2, 1 and 0 start at 0.1, 0.6 and 1.1 s: the bottom arrow lights first, so the light
    // moves upward.
    const std::array<std::pair<std::size_t, double>, 3> starts { { { 2, 0.1 }, { 1, 0.6 }, { 0, 1.1 } } };
    for (auto [arrow, delay] : starts) {
        RunLoop::main().postAfter(Clock::fromSeconds(delay), bindWeak(weak, [arrow = arrow](InfoViewController& self) {
            self.fadeInAnimationForScrollHintArrow(arrow);
        }));
    }
}

void InfoViewController::fadeInAnimationForScrollHintArrow(std::size_t arrow)
{
    // Each cycle checks the flag before fading in, so a stopped hint leaves every arrow at alpha
    // 0.
    if (m_scrollHintStopAnimatingFlag)
        return;
    auto view = m_scrollHintImageViews[arrow];
    auto weak = weakFrom(this);
    // Fades in over 0.8 s after 0.4 s, then hands over to the fade-out.
    View::animate(
        0.8, 0.4, ViewAnimationOptions {}, [view] { view->setAlpha(1); },
        bindWeak(weak, [arrow](InfoViewController& self, bool) { self.fadeOutAnimationForScrollHintArrow(arrow); }));
}

void InfoViewController::fadeOutAnimationForScrollHintArrow(std::size_t arrow)
{
    auto view = m_scrollHintImageViews[arrow];
    auto weak = weakFrom(this);
    View::animate(
        0.8, [view] { view->setAlpha(0); },
        [weak, arrow](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            // Only the bottom arrow raises the stop flag once hinting is off; the others keep
            // cycling until it does, then each stops at its next fade-in.
            if (!self->m_scrollHinting && arrow == 2)
                self->m_scrollHintStopAnimatingFlag = true;
            self->fadeInAnimationForScrollHintArrow(arrow);
        });
}
