/*
 * Runs the film library: a two-column grid of clips beside an info side. The info side pages
 * through the same list one full-size entry at a time, above the selected clip's details, its copy
 * and delete actions and a play button. Both collections read the one lazily loaded list from
 * clips(), with the same index naming the same entry, so every insert or removal is made on the
 * list and then on both collections at that index. Choosing an entry on either side goes through
 * configureInfoWithRecordedClip, which cancels the previous thumbnail load and fills the details,
 * reading the movie off the main thread when needed. Edit mode allows multiple selection for batch
 * share and delete, a placeholder entry swaps the details for the review prompt driven by
 * m_callToReview, and playing grows the thumbnail to full view behind the fading-in player.
 */
#include "app/library/RecordedClipsSplitViewController.h"

#include "app/core/capture/ClipFiles.h"
#include "app/core/model/AspectRatio.h"
#include "app/library/CallToReviewPlaceholderClip.h"
#include "app/library/ClipShareSheet.h"
#include "app/library/MoviePlayerViewController.h"
#include "app/library/RecordedClip.h"
#include "app/library/RecordedClipCell.h"
#include "app/library/RecordedClipInfoCell.h"
#include "app/library/RecordedClipsList.h"
#include "app/overlay/OverlayHost.h"
#include "app/services/AnalyticsLogger.h"
#include "app/services/FeedbackManager.h"
#include "app/services/UserStatsManager.h"
#include "app/toolkit/AlertConfirmView.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKCacheManager.h"
#include "app/toolkit/vlk/VLKCancelableOperation.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/player/PlayerView.h"
#include "platform/system/BundleInfo.h"
#include "platform/system/URLOpener.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/StoreReviewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>
#include <cstdio>

namespace {

// Width over height of the thumbnail box: the info side's thumbnail area is its width divided by
// this, and grid cells size their 16:9 box with it.
constexpr double hdRatio = 16.0 / 9.0;
constexpr const char* feedbackSubject = "Skelliper - App Feedback";

// Fills a localized printf pattern that takes one long, so "%ld Selected" with 3 gives the
// localized "3 Selected"; text is cut to what fits in 256 bytes.
std::string localizedFormat(const char* key, long count)
{
    char text[256];
    std::snprintf(text, sizeof text, Strings::localized(key).c_str(), count);
    return text;
}

// Handed to m_callToReview on construction, so the prompt reads the shared user stats through it.
std::shared_ptr<UserStats> sharedStats()
{
    return UserStatsManager::sharedManager().userStats();
}

}

void RecordedClipsSplitViewController::registerStoryboard()
{
    // Both this controller and the movie player are registered under the same storyboard name, so
    // instantiating either from it finds a factory.
    Storyboard::registerController(StoryboardName, StoryboardIdentifier, [] { return create(); });
    Storyboard::registerController(StoryboardName, MoviePlayerViewController::StoryboardIdentifier,
        [] { return MoviePlayerViewController::create(); });
}

std::shared_ptr<RecordedClipsSplitViewController> RecordedClipsSplitViewController::create()
{
    return std::shared_ptr<RecordedClipsSplitViewController>(new RecordedClipsSplitViewController);
}

RecordedClipsSplitViewController::RecordedClipsSplitViewController()
    : m_callToReview(sharedStats)
{
}

RecordedClipsSplitViewController::~RecordedClipsSplitViewController()
{
    m_notifications.clear();
    // m_mediaPlayer is null if viewDidLoad never ran, because setupVideoPlayer creates it there.
    if (m_mediaPlayer)
        m_mediaPlayer->unloadClip();
}

const std::shared_ptr<OperationQueue>& RecordedClipsSplitViewController::imageProcessingQueue()
{
    // The queue is created on first use, by clips() or videoClipProcessed, and every clip's
    // thumbnail work shares it; willClose cancels whatever it still holds.
    if (!m_imageProcessingQueue)
        m_imageProcessingQueue = OperationQueue::create("library.thumbnails", 2);
    return m_imageProcessingQueue;
}

std::vector<std::shared_ptr<RecordedClip>>& RecordedClipsSplitViewController::clips()
{
    // The folder is scanned only on the first call; afterwards the same vector is edited in place
    // by inserts and removals, so the scan never runs again for this controller.
    if (!m_clips) {
        m_clips = RecordedClipsList::clipsInFolder(RecordedClip::folders().clips, imageProcessingQueue());
        // The placeholder is offered only above four clips and when the user stats say to show the
        // prompt; RecordedClipsList checks the count again.
        bool allowed = m_clips->size() > 4 && UserStatsManager::sharedManager().shouldShowCallToReview();
        RecordedClipsList::insertCallToReviewPlaceholder(*m_clips, allowed);
    }
    return *m_clips;
}

// The misspelling is the design's name, kept on purpose.
void RecordedClipsSplitViewController::showAlertWithTitile(const std::string& title, const std::string& message)
{
    // An injected presenter wins, then the shared overlay host; with neither, the message only
    // reaches the breadcrumbs.
    if (m_alertPresenter)
        m_alertPresenter(title, message);
    else if (auto host = OverlayHost::shared())
        host->showAlertWithTitile(title, message);
    else
        BREADCRUMB("%@: %@", title, message);
}

// Building the views.

Button* RecordedClipsSplitViewController::makeButton(
    std::shared_ptr<Button>& button, const std::string& identifier, void (RecordedClipsSplitViewController::*action)())
{
    // The new button is stored in the member passed in. The tap calls the given member function
    // through a weak pointer, so a tap after the controller is gone does nothing and the button
    // never keeps it alive.
    button = Button::create(ButtonType::Custom);
    button->setAccessibilityIdentifier(identifier);
    auto weak = weakFrom(this);
    button->addTarget(ControlEventTouchUpInside, [weak, action](Control&, const Event*) {
        if (auto self = weak.lock())
            (self.get()->*action)();
    });
    return button.get();
}

void RecordedClipsSplitViewController::loadView()
{
    PeekingOverlayViewController::loadView();
    auto header = headerContainerView();
    // The close button's trailing constraint is kept for didShowFullScreen; when several match,
    // the last one found wins.
    for (auto& constraint : closeButton()->constraints())
        if (constraint->firstItem().get() == closeButton() && constraint->firstAttribute() == LayoutAttribute::Trailing)
            m_closeButtonRightConstraint = constraint;
    // The grid's header label and the info header share the base's header container;
    // viewDidLayoutSubviews splits it at the grid's width.
    m_clipsHeaderLabel = Label::create();
    m_headerView = View::create();
    m_headerLabel = Label::create();
    header->addSubview(m_clipsHeaderLabel);
    header->addSubview(m_headerView);
    m_headerView->addSubview(m_headerLabel);
    makeButton(m_editButton, "library.edit", &RecordedClipsSplitViewController::editButtonTapped);
    m_headerView->addSubview(m_editButton);

    // Zero spacing lets the two half-width cells from sizeForItemAtIndexPath fill a row exactly.
    auto flow = CollectionViewFlowLayout::create();
    flow->minimumInteritemSpacing = 0;
    flow->minimumLineSpacing = 0;
    m_clipsCollectionView = CollectionView::create(Rect {}, flow);
    m_clipsCollectionView->setAccessibilityIdentifier("library.grid");
    m_clipsCollectionView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    tableContainerView()->addSubview(m_clipsCollectionView);

    // The info side fills the base's preview area and holds every view of the selected entry.
    m_infoSideView = View::create();
    m_infoSideView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_infoSideView->setBackgroundColor(AppearanceHelper::overlayEmbeddedInfoBackgroundColor());
    peekPreviewView()->addSubview(m_infoSideView);

    // Clipping keeps the pages and thumbnail, shifted right by showClipActions, from spilling past
    // the thumbnail area's right edge.
    m_thumbContentView = View::create();
    m_thumbContentView->setAccessibilityIdentifier("library.infoSide");
    m_thumbContentView->setClipsToBounds(true);
    m_infoSideView->addSubview(m_thumbContentView);
    // Copy and delete are added first, beneath the thumbnail and the pages, and show only when
    // showClipActions slides those aside by a third of the width.
    makeButton(m_clipCopyButton, "library.copy", &RecordedClipsSplitViewController::copyButtonTapped);
    makeButton(m_clipDeleteButton, "library.delete", &RecordedClipsSplitViewController::deleteButtonTapped);
    m_thumbContentView->addSubview(m_clipCopyButton);
    m_thumbContentView->addSubview(m_clipDeleteButton);
    m_thumbImageView = ImageView::create(Rect {});
    m_thumbImageView->setContentMode(ContentMode::ScaleAspectFit);
    // Opaque, so the actions beneath never show beside a portrait picture.
    m_thumbImageView->setBackgroundColor(AppearanceHelper::blackColor());
    m_thumbContentView->addSubview(m_thumbImageView);
    auto infoFlow = CollectionViewFlowLayout::create();
    infoFlow->minimumInteritemSpacing = 0;
    infoFlow->minimumLineSpacing = 0;
    m_infoCollectionView = CollectionView::create(Rect {}, infoFlow);
    m_infoCollectionView->setAccessibilityIdentifier("library.infoPages");
    m_thumbContentView->addSubview(m_infoCollectionView);
    makeButton(m_playButton, "library.play", &RecordedClipsSplitViewController::playButtonTapped);
    m_thumbContentView->addSubview(m_playButton);
    m_activityIndicator = ActivityIndicatorView::create();
    m_activityIndicator->setAccessibilityIdentifier("library.activity");
    m_thumbContentView->addSubview(m_activityIndicator);

    // Creates a label, gives it an accessibility identifier when one is passed, adds it to the
    // info side and returns it for the groups below.
    auto label = [this](std::shared_ptr<Label>& target, const char* identifier) {
        target = Label::create();
        if (identifier)
            target->setAccessibilityIdentifier(identifier);
        m_infoSideView->addSubview(target);
        return target;
    };
    // m_labels holds every label that configureInfoView styles as a value and that
    // configureInfoWithRecordedClip blanks when no clip is shown. The clip-ID and total-size
    // lead-ins are among them.
    m_labels = { label(m_clipIDLabel, nullptr), label(m_nameLabel, "library.name"),
        label(m_durationLabel, "library.duration"), label(m_resolutionLabel, "library.resolution"),
        label(m_bitRateLabel, "library.bitRate"), label(m_sampleRateLabel, "library.sampleRate"),
        label(m_fileSizeLabel, "library.fileSize"), label(m_aspectRatioLabel, "library.aspectRatio") };
    // Caption order must match the value order in layoutInfoSide, which puts caption i beside
    // value i: bit rate, sample rate, file size, aspect ratio.
    for (const char* caption : { "Bit rate", "Sample rate", "File size", "Aspect ratio" }) {
        auto captionLabel = Label::create();
        captionLabel->setText(Strings::localized(caption));
        m_infoSideView->addSubview(captionLabel);
        m_captionLabels.push_back(captionLabel);
    }
    // m_infoViews is the details group, hidden in edit mode or on the placeholder; m_editingViews
    // shows only in edit mode, m_ctrInfoViews only for the placeholder. layoutInfoSide stacks all
    // three at the same spot, and the hidden flags set in viewDidLoad, editButtonTapped,
    // beginCallToReview and endCallToReview leave one showing at a time.
    m_infoViews = { m_clipIDLabel, m_nameLabel, m_durationLabel, m_resolutionLabel, m_bitRateLabel, m_sampleRateLabel,
        m_fileSizeLabel, m_aspectRatioLabel };
    for (auto& caption : m_captionLabels)
        m_infoViews.push_back(caption);

    // The total-size labels join m_labels after m_infoViews was built, so they get value styling
    // but belong only to the editing group.
    m_labels.push_back(label(m_totalFileSizeLabel, nullptr));
    m_labels.push_back(label(m_totalFileSizeValueLabel, "library.totalFileSize"));
    m_labels.push_back(label(m_numberOfClipsSelectedLabel, "library.selectedCount"));
    makeButton(m_batchShareButton, "library.batchShare", &RecordedClipsSplitViewController::batchShareButtonTapped);
    makeButton(m_batchDeleteButton, "library.batchDelete", &RecordedClipsSplitViewController::batchDeleteButtonTapped);
    m_infoSideView->addSubview(m_batchShareButton);
    m_infoSideView->addSubview(m_batchDeleteButton);
    m_editingViews = { m_totalFileSizeLabel, m_totalFileSizeValueLabel, m_numberOfClipsSelectedLabel,
        m_batchShareButton, m_batchDeleteButton };

    m_ctrTitleLabel = Label::create();
    m_infoSideView->addSubview(m_ctrTitleLabel);
    makeButton(m_ctrLeftButton, "library.ctrLeft", &RecordedClipsSplitViewController::ctrLeftButtonTapped);
    makeButton(m_ctrRightButton, "library.ctrRight", &RecordedClipsSplitViewController::ctrRightButtonTapped);
    m_infoSideView->addSubview(m_ctrLeftButton);
    m_infoSideView->addSubview(m_ctrRightButton);
    m_ctrInfoViews = { m_ctrTitleLabel, m_ctrLeftButton, m_ctrRightButton };
}

void RecordedClipsSplitViewController::viewDidLoad()
{
    assertMainThread();
    PeekingOverlayViewController::viewDidLoad();
    // Zero sizes make the first viewDidLayoutSubviews reload both collections and select an entry.
    m_infoCellSize = {};
    m_clipsCellSize = {};
    // This first call to clips() runs the folder scan before either collection asks for items.
    AnalyticsLogger::logContentViewWithName("film library", "app section load", className(),
        { { "clips count", Value(static_cast<long long>(clips().size())) } });
    m_thumbContentView->setHidden(clips().empty());
    // Font sizes come first, because the configure calls after it read them.
    configureFontSizes();
    configureCallToReviewView();
    configureView();
    configureInfoView();
    configureClipsView();
    configureNotifications();
    setupVideoPlayer();

    auto weak = weakFrom(this);
    // A right swipe on the thumbnail area reveals the copy and delete actions; a left swipe hides
    // them.
    auto swipe = [weak](bool show) {
        return bindWeak(
            weak, [show](RecordedClipsSplitViewController& self, GestureRecognizer&) { self.showClipActions(show); });
    };
    m_thumbContentView->addGestureRecognizer(SwipeGestureRecognizer::create(SwipeRight, swipe(true)));
    m_thumbContentView->addGestureRecognizer(SwipeGestureRecognizer::create(SwipeLeft, swipe(false)));
    m_infoCollectionView->addGestureRecognizer(TapGestureRecognizer::create(
        bindWeak(weak, [](RecordedClipsSplitViewController& self, GestureRecognizer&) { self.infoPageTapped(); })));
    // The base's tap recognizer asks gestureRecognizerShouldReceiveTouch, which keeps it off the
    // info pages so their own tap reaches infoPageTapped.
    tapGestureRecognizer()->setDelegate(weak);
    // The library opens in normal mode with no prompt, so only the details group shows.
    for (auto& view : m_editingViews)
        view->setHidden(true);
    for (auto& view : m_ctrInfoViews)
        view->setHidden(true);
}

void RecordedClipsSplitViewController::configureFontSizes()
{
    // Small screen heights get a smaller size for each of the four text roles; layoutInfoSide also
    // derives line heights from the value size.
    bool small = AppearanceHelper::isSmallScreenHeight();
    m_valueFontSize = small ? 15 : 18;
    m_unitFontSize = small ? 14 : 15;
    m_connectorFontSize = small ? 15 : 17;
    m_durationFontSize = small ? 18 : 21;
}

void RecordedClipsSplitViewController::configureView()
{
    view()->setBackgroundColor(Color::clearColor());
    m_headerView->setBackgroundColor(AppearanceHelper::overlayHeaderBackgroundColor());
    m_headerLabel->setTextColor(AppearanceHelper::orangeTextColor());
    if (auto font = AppearanceHelper::lightExtFontOfSize(18))
        m_headerLabel->setFont(*font);
    m_headerLabel->setText(Strings::localized("INFO"));
    auto font = AppearanceHelper::lightCondFontOfSize(m_valueFontSize);
    TextAttributes attributes { font, AppearanceHelper::whiteTextColor() };
    attributes.underline = true;
    // Edit and Done share one style; editButtonTapped toggles the button's selected state, which
    // switches the title shown.
    m_editButton->setAttributedTitle(AttributedString(Strings::localized("Edit"), attributes), ControlStateNormal);
    m_editButton->setAttributedTitle(AttributedString(Strings::localized("Done"), attributes), ControlStateSelected);
}

void RecordedClipsSplitViewController::configureClipsView()
{
    tableContainerView()->setBackgroundColor(Color::clearColor());
    m_clipsCollectionView->setShowsVerticalScrollIndicator(false);
    // The grid lies on the overlay's blurred picture, as the info side does; white belongs to the cells.
    m_clipsCollectionView->setBackgroundColor(Color::clearColor());
    m_clipsHeaderLabel->setTextColor(AppearanceHelper::orangeTextColor());
    if (auto font = AppearanceHelper::lightExtFontOfSize(18))
        m_clipsHeaderLabel->setFont(*font);
    m_clipsHeaderLabel->setText(Strings::localized("RECORDED CLIPS"));
    m_clipsCollectionView->registerCell(RecordedClipCell::ReuseIdentifier, [] { return RecordedClipCell::create(); });
    // Both collections share this controller as data source and delegate; the methods below tell
    // them apart by comparing the collection's address.
    m_clipsCollectionView->setDataSource(weakFrom(this));
    m_clipsCollectionView->setCollectionDelegate(weakFrom(this));
}

void RecordedClipsSplitViewController::configureInfoView()
{
    m_activityIndicator->setHidden(true);
    m_activityIndicator->setHidesWhenStopped(true);
    // Paging with fast deceleration rests the info pages on one entry at a time;
    // scrollViewDidEndDecelerating turns the resting offset into an index.
    m_infoCollectionView->setDecelerationRate(ScrollView::DecelerationRateFast);
    m_infoCollectionView->setPagingEnabled(true);
    m_infoCollectionView->setShowsVerticalScrollIndicator(false);
    m_infoCollectionView->setBackgroundColor(Color::clearColor());
    m_infoCollectionView->registerCell(
        RecordedClipInfoCell::ReuseIdentifier, [] { return RecordedClipInfoCell::create(); });
    m_infoCollectionView->setDataSource(weakFrom(this));
    m_infoCollectionView->setCollectionDelegate(weakFrom(this));
    for (auto& label : m_labels) {
        if (auto font = AppearanceHelper::medCondFontOfSize(m_valueFontSize))
            label->setFont(*font);
        label->setTextColor(AppearanceHelper::whiteTextColor());
        label->setText("");
    }
    for (auto& caption : m_captionLabels) {
        if (auto font = AppearanceHelper::lightCondFontOfSize(m_unitFontSize))
            caption->setFont(*font);
        caption->setTextColor(AppearanceHelper::lightGrayTextColor());
    }
    m_clipCopyButton->setBackgroundColor(AppearanceHelper::orangeColor());
    m_clipCopyButton->setImage(Image::named("shareClip"), ControlStateNormal);
    m_clipDeleteButton->setBackgroundColor(AppearanceHelper::redColor());
    m_clipDeleteButton->setImage(Image::named("deleteClip"), ControlStateNormal);
    m_playButton->setImage(Image::named("playClip"), ControlStateNormal);
    // The two lead-in labels are restyled in the light face, replacing the value font the loop
    // above gave them.
    for (auto* label : { m_clipIDLabel.get(), m_totalFileSizeLabel.get() }) {
        if (auto font = AppearanceHelper::lightCondFontOfSize(m_valueFontSize))
            label->setFont(*font);
    }
    if (auto font = AppearanceHelper::thinFontOfSize(m_durationFontSize))
        m_durationLabel->setFont(*font);
    auto buttonTitle = [](Button& button, const char* title, const Color& background) {
        button.setTitle(Strings::localized(title), ControlStateNormal);
        button.setTitleColor(AppearanceHelper::whiteTextColor(), ControlStateNormal);
        button.setBackgroundColor(background);
        if (auto font = AppearanceHelper::medCondFontOfSize(16))
            button.titleLabel().setFont(*font);
    };
    buttonTitle(*m_batchShareButton, "Share", AppearanceHelper::orangeColor());
    buttonTitle(*m_batchDeleteButton, "Delete", AppearanceHelper::redColor());
}

void RecordedClipsSplitViewController::configureCallToReviewView()
{
    m_ctrTitleLabel->setTextColor(AppearanceHelper::whiteTextColor());
    if (auto font = AppearanceHelper::boldFontOfSize(18))
        m_ctrTitleLabel->setFont(*font);
    m_ctrLeftButton->setBackgroundColor(AppearanceHelper::orangeColor());
    m_ctrRightButton->setBackgroundColor(AppearanceHelper::redColor());
    for (auto* button : { m_ctrLeftButton.get(), m_ctrRightButton.get() }) {
        if (auto font = AppearanceHelper::boldFontOfSize(18))
            button->titleLabel().setFont(*font);
        button->setTitleColor(AppearanceHelper::whiteTextColor(), ControlStateNormal);
    }
    showCtrState();
}

void RecordedClipsSplitViewController::configureNotifications()
{
    auto weak = weakFrom(this);
    m_notifications.push_back(NotificationCenter::defaultCenter().addObserver(QVMDidProcessVideoClipNotification, {},
        bindWeak(weak, [](RecordedClipsSplitViewController& self, const Notification& notification) {
            self.videoClipProcessed(notification.object.value().toString());
        })));
    m_notifications.push_back(NotificationCenter::defaultCenter().addObserver(
        QVMDidDeleteClipNotification, {}, [weak](const Notification& notification) {
            auto clip = notification.object.object<RecordedClip>();
            DispatchQueue::main()->async([weak, clip] {
                if (auto self = weak.lock(); self && clip)
                    self->videoClipDeleted(clip);
            });
        }));
}

void RecordedClipsSplitViewController::setupVideoPlayer()
{
    m_mediaPlayer = MoviePlayerViewController::instantiateFromStoryBoardWithDelegate(weakFrom(this));
    // The player's view starts invisible; expandAndPlayClip fades it in and closeVideoPlayer hides
    // it again.
    m_mediaPlayer->view()->setAlpha(0);
    m_mediaPlayer->view()->setBackgroundColor(Color::clearColor());
    // The player is presented over the current context, and this controller defines that context,
    // so the player covers this controller's view with the library still beneath.
    m_mediaPlayer->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    setDefinesPresentationContext(true);
}

void RecordedClipsSplitViewController::viewDidLayoutSubviews()
{
    PeekingOverlayViewController::viewDidLayoutSubviews();
    m_clipsCollectionView->setFrame(tableContainerView()->bounds());
    m_infoSideView->setFrame(peekPreviewView()->bounds());
    layoutInfoSide();
    Rect header = headerContainerView()->bounds();
    double gridWidth = tableContainerView()->bounds().size.width;
    m_clipsHeaderLabel->setFrame(Rect(20, 0, std::max(0.0, gridWidth - 40), header.size.height));
    // The info header spans from the grid's right edge to 70 points short of the header's right
    // end, and the edit button sits 80 points in from its right.
    m_headerView->setFrame(Rect(gridWidth, 0, std::max(0.0, header.size.width - gridWidth - 70), header.size.height));
    m_headerLabel->setFrame(Rect(20, 0, 120, header.size.height));
    m_editButton->setFrame(Rect(std::max(0.0, m_headerView->bounds().size.width - 80), 8, 70, header.size.height - 16));

    // A resize re-shows the entry that was shown, not the newest clip.
    auto shown = m_clip ? indexOfClip(m_clip) : std::nullopt;
    // Info pages are sized to the collection, so a size change needs a reload; m_infoCellSize is
    // updated at once so the next layout pass does not reload again.
    if (m_infoCellSize != m_infoCollectionView->bounds().size) {
        m_infoCollectionView->reloadData();
        m_infoCellSize = m_infoCollectionView->bounds().size;
        shown ? selectClipAtIndex(*shown) : selectDefaultClip();
    }
    // The grid reloads while its recorded cell width differs from half its width, and
    // sizeForItemAtIndexPath records the new width once the layout asks, which ends the reloads. A
    // 400-point grid needs 200-wide cells, and the 0 left by viewDidLoad forces the first reload.
    if (std::abs(m_clipsCellSize.width - gridWidth * 0.5) > 0.01) {
        m_clipsCollectionView->reloadData();
        shown ? selectClipAtIndex(*shown) : selectDefaultClip();
    }
}

void RecordedClipsSplitViewController::layoutInfoSide()
{
    Rect b = m_infoSideView->bounds();
    double w = b.size.width;
    // The thumbnail area is a 16:9 strip across the top: 360 wide gives 202.5 tall. Copy and
    // delete stack in its left third, while the pages, the thumbnail and the play button shift
    // right by m_infoCollectionViewLeft.
    double thumbHeight = w / hdRatio;
    m_thumbContentView->setFrame(Rect(0, 0, w, thumbHeight));
    double third = w / 3;
    m_clipCopyButton->setFrame(Rect(0, 0, third, thumbHeight / 2));
    m_clipDeleteButton->setFrame(Rect(0, thumbHeight / 2, third, thumbHeight / 2));
    m_infoCollectionView->setFrame(Rect(m_infoCollectionViewLeft, 0, w, thumbHeight));
    m_thumbImageView->setFrame(Rect(m_infoCollectionViewLeft, 0, w, thumbHeight));
    double play = std::min(64.0, thumbHeight * 0.4);
    m_playButton->setFrame(Rect(m_infoCollectionViewLeft + (w - play) / 2, (thumbHeight - play) / 2, play, play));
    // The activity indicator does not shift; it stays centred in the thumbnail area.
    m_activityIndicator->setFrame(Rect((w - 40) / 2, (thumbHeight - 40) / 2, 40, 40));

    // Line height follows the value font, 18 + 12 = 30 points on a normal screen, and the details
    // start 16 points below the thumbnail area.
    double x = 20, y = thumbHeight + 16, line = m_valueFontSize + 12, width = std::max(0.0, w - 40);
    m_clipIDLabel->setFrame(Rect(x, y, 90, line));
    m_nameLabel->setFrame(Rect(x + 90, y, std::max(0.0, width - 90), line));
    y += line;
    m_durationLabel->setFrame(Rect(x, y, width, m_durationFontSize + 14));
    y += m_durationFontSize + 14;
    m_resolutionLabel->setFrame(Rect(x, y, width, line));
    y += line + 8;
    Label* values[]
        = { m_bitRateLabel.get(), m_sampleRateLabel.get(), m_fileSizeLabel.get(), m_aspectRatioLabel.get() };
    // Four caption-and-value rows, each split at half the width; m_captionLabels must hold four
    // labels in this order.
    for (std::size_t i = 0; i < 4; ++i) {
        m_captionLabels[i]->setFrame(Rect(x, y, width * 0.5, line));
        values[i]->setFrame(Rect(x + width * 0.5, y, width * 0.5, line));
        y += line;
    }

    // The editing group, and below it the prompt group, restart at the same top as the details,
    // since only one group shows at a time.
    y = thumbHeight + 16;
    m_numberOfClipsSelectedLabel->setFrame(Rect(x, y, width, line));
    y += line;
    m_totalFileSizeLabel->setFrame(Rect(x, y, 130, line));
    m_totalFileSizeValueLabel->setFrame(Rect(x + 130, y, std::max(0.0, width - 130), line));
    y += line + 16;
    m_batchShareButton->setFrame(Rect(x, y, (width - 10) / 2, 44));
    m_batchDeleteButton->setFrame(Rect(x + (width + 10) / 2, y, (width - 10) / 2, 44));

    y = thumbHeight + 16;
    m_ctrTitleLabel->setFrame(Rect(x, y, width, 30));
    y += 40;
    m_ctrLeftButton->setFrame(Rect(x, y, (width - 10) / 2, 48));
    m_ctrRightButton->setFrame(Rect(x + (width + 10) / 2, y, (width - 10) / 2, 48));
}

// Collections.

std::int64_t RecordedClipsSplitViewController::numberOfItemsInSection(CollectionView&, std::int64_t section)
{
    // Both collections show the whole list in section 0, so grid item i and page i are the same
    // entry.
    return section == 0 ? std::int64_t(clips().size()) : 0;
}

std::shared_ptr<CollectionViewCell> RecordedClipsSplitViewController::cellForItemAtIndexPath(
    CollectionView& collection, IndexPath indexPath)
{
    auto& list = clips();
    // An index past the list gives a null clip, which both cell kinds treat as empty.
    auto clip = indexPath.item() < std::int64_t(list.size()) ? list[std::size_t(indexPath.item())] : nullptr;
    if (&collection == m_infoCollectionView.get()) {
        auto cell = std::dynamic_pointer_cast<RecordedClipInfoCell>(
            collection.dequeueReusableCell(RecordedClipInfoCell::ReuseIdentifier, indexPath));
        cell->configureWithRecordedClip(clip);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<RecordedClipCell>(
        collection.dequeueReusableCell(RecordedClipCell::ReuseIdentifier, indexPath));
    cell->configureWithRecordedClip(clip, m_editMode);
    return cell;
}

std::optional<Size> RecordedClipsSplitViewController::sizeForItemAtIndexPath(
    CollectionView& collection, CollectionViewFlowLayout&, IndexPath)
{
    if (&collection == m_infoCollectionView.get()) {
        // Each info page is the collection's full size, one entry per page.
        m_infoCellSize = collection.bounds().size;
        return m_infoCellSize;
    }
    double w = collection.bounds().size.width * 0.5;
    // Grid cells are half the width, two per row, and as tall as the cell's 16:9 box plus a 10%
    // margin: 200 wide gives 20 + 101.25 = 121.25.
    m_clipsCellSize = { w, 0.1 * w + 0.9 * w / hdRatio };
    return m_clipsCellSize;
}

void RecordedClipsSplitViewController::didSelectItemAtIndexPath(CollectionView& collection, IndexPath indexPath)
{
    assertMainThread();
    // Only the grid chooses entries here; page changes come through scrollViewDidEndDecelerating.
    if (&collection != m_clipsCollectionView.get())
        return;
    auto& list = clips();
    if (indexPath.item() < 0 || indexPath.item() >= std::int64_t(list.size()))
        return;
    recordedClipsCollectionDidSelectRecordedClip(list[std::size_t(indexPath.item())], std::size_t(indexPath.item()));
    AnalyticsLogger::logEventWithName("film library", { { "event type", Value("select clip") } });
}

void RecordedClipsSplitViewController::didDeselectItemAtIndexPath(CollectionView& collection, IndexPath)
{
    assertMainThread();
    // In edit mode a deselection changes the chosen set, so the count and total size are
    // recomputed.
    if (&collection == m_clipsCollectionView.get() && m_editMode)
        updateEditingInfo();
}

void RecordedClipsSplitViewController::scrollViewDidEndDecelerating(ScrollView& scrollView)
{
    assertMainThread();
    if (&scrollView != m_infoCollectionView.get() || clips().empty())
        return;
    // Pages stack vertically, one collection height each, and the index is the page nearest the
    // top: height 200 and offset 350 give floor(450 / 200) = 2. A zero height is skipped, and the
    // result is clamped to the last entry.
    double height = scrollView.frame().size.height;
    if (!(height > 0))
        return;
    auto index = std::size_t(std::max(0.0, std::floor((0.5 * height + scrollView.contentOffset().y) / height)));
    index = std::min(index, clips().size() - 1);
    infoClipsCollectionDidChangeRecordedClip(clips()[index], index);
}

// Choosing a clip.

std::optional<std::size_t> RecordedClipsSplitViewController::indexOfClip(
    const std::shared_ptr<RecordedClip>& clip) const
{
    // Entries are matched by pointer, not by name; before the list is loaded nothing matches, and
    // this never triggers the scan.
    if (!m_clips)
        return std::nullopt;
    for (std::size_t i = 0; i < m_clips->size(); ++i)
        if ((*m_clips)[i] == clip)
            return i;
    return std::nullopt;
}

void RecordedClipsSplitViewController::selectDefaultClip()
{
    assertMainThread();
    // Index 0 is the newest clip, as the list is sorted newest first.
    selectClipAtIndex(0);
}

void RecordedClipsSplitViewController::selectClipAtIndex(std::size_t index)
{
    assertMainThread();
    auto& list = clips();
    if (list.empty()) {
        configureInfoWithRecordedClip(nullptr);
        return;
    }
    // An index past the end selects the last entry: with 5 entries, index 7 gives 4.
    // editButtonTapped and removeVideoClip rely on this clamp.
    index = std::min(index, list.size() - 1);
    m_clipsCollectionView->selectItemAtIndexPath(
        IndexPath::forItem(std::int64_t(index), 0), false, CollectionViewScrollPosition::None);
    recordedClipsCollectionDidSelectRecordedClip(list[index], index);
}

void RecordedClipsSplitViewController::recordedClipsCollectionDidSelectRecordedClip(
    const std::shared_ptr<RecordedClip>& clip, std::size_t index)
{
    assertMainThread();
    // Totals are refreshed first, because the grid selection has just changed.
    if (m_editMode)
        updateEditingInfo();
    configureInfoWithRecordedClip(clip);
    // The pages jump without animation to the same index, keeping both sides on one entry.
    m_infoCollectionView->scrollToItemAtIndexPath(
        IndexPath::forItem(std::int64_t(index), 0), CollectionViewScrollPosition::Top, false);
}

void RecordedClipsSplitViewController::infoClipsCollectionDidChangeRecordedClip(
    const std::shared_ptr<RecordedClip>& clip, std::size_t index)
{
    assertMainThread();
    configureInfoWithRecordedClip(clip);
    auto path = IndexPath::forItem(std::int64_t(index), 0);
    // In edit mode paging only scrolls the grid and leaves the chosen set alone; otherwise the
    // grid's single selection follows the page.
    if (m_editMode)
        m_clipsCollectionView->scrollToItemAtIndexPath(path, CollectionViewScrollPosition::Top, true);
    else
        m_clipsCollectionView->selectItemAtIndexPath(path, true, CollectionViewScrollPosition::Top);
    AnalyticsLogger::logEventWithName("film library", { { "event type", Value("next clip") } });
}

void RecordedClipsSplitViewController::infoPageTapped()
{
    assertMainThread();
    // A tap on the pages first closes the slid-out actions; only a tap with them closed plays.
    if (clipActionsShowing())
        showClipActions(false);
    else
        playClip();
}

AttributedString RecordedClipsSplitViewController::attributedStringForValue(
    const std::string& value, const std::string& units) const
{
    // Builds "value units" with the value in the value font and the units in the smaller unit
    // font: "12.5" and "MB" give "12.5 MB" with "MB" from index 5. The units are searched for
    // after the value, so a match inside the value is skipped. Empty units leave a trailing space,
    // which updateResolutionLabel uses as a separator.
    AttributedString text(value + " " + units);
    if (!value.empty())
        text.addAttributes(0, value.size(), { AppearanceHelper::medCondFontOfSize(m_valueFontSize) });
    if (!units.empty()) {
        auto at = text.text.find(units, value.size());
        if (at != std::string::npos)
            text.addAttributes(at, units.size(), { AppearanceHelper::medCondFontOfSize(m_unitFontSize) });
    }
    return text;
}

void RecordedClipsSplitViewController::configureInfoWithRecordedClip(const std::shared_ptr<RecordedClip>& clip)
{
    // Showing the placeholder starts the prompt; anything else ends it as not completed, and a
    // null clip also removes the placeholder from the list.
    if (clip && clip->isPlaceholder())
        beginCallToReview();
    else
        endCallToReview(false, !clip);
    // The previous load is cancelled before m_clip changes, so a thumbnail for the old clip cannot
    // land in the shared image view.
    if (m_thumbnailOperation)
        m_thumbnailOperation->cancel();
    m_thumbnailOperation = nullptr;
    // Worked out before m_clip is replaced; choosing the same clip again keeps its picture until
    // the new load replaces it.
    bool anotherClip = clip != m_clip;
    m_clip = clip;
    if (!clip) {
        // With no clip every label in m_labels is blanked, the thumbnail cleared and play hidden;
        // viewDidLoad and removeVideoClip hide the thumbnail area when the list is empty.
        for (auto& label : m_labels)
            label->setText("");
        m_thumbImageView->setImage(nullptr);
        m_playButton->setHidden(true);
        return;
    }
    // Copy is disabled for the placeholder; play is hidden for it and in edit mode.
    m_clipCopyButton->setEnabled(!clip->isPlaceholder());
    m_playButton->setHidden(clip->isPlaceholder() || m_editMode);
    if (clip->isPlaceholder()) {
        m_thumbImageView->setImage(nullptr);
        return;
    }
    // Nothing shows until this clip's own thumbnail comes: one that cannot be
    // read never gets one, and the clip shown before would stay under its name.
    if (anotherClip)
        m_thumbImageView->setImage(nullptr);
    m_thumbnailOperation = clip->applyThumbnailToImageView(m_thumbImageView);
    m_clipIDLabel->setText(Strings::localized("Clip ID : "));
    auto name = clip->name().value_or("");
    // The name is cut at its first dot: "clipA.mov" shows as "clipA".
    m_nameLabel->setText(name.substr(0, name.find('.')));
    m_totalFileSizeLabel->setText(Strings::localized("Total file size : "));
    m_fileSizeLabel->setAttributedText(attributedStringForValue(clip->displayFileSize(), clip->displayFileSizeUnits()));
    // The movie is read off the main thread (a damaged one may take a while);
    // its facts show when it is in, unless another clip is shown by then.
    if (clip->isAssetLoaded()) {
        showMediaFacts();
        return;
    }
    // Until the movie is read, the facts taken from it are blanked so the previous clip's values
    // do not show under this name.
    for (auto* label : { m_bitRateLabel.get(), m_sampleRateLabel.get(), m_aspectRatioLabel.get(), m_durationLabel.get(),
             m_resolutionLabel.get() })
        label->setText("");
    // The clip is captured strongly; the callback shows the facts only if the controller still
    // exists and still shows this clip.
    clip->loadAsset([weak = weakFrom(this), clip] {
        auto self = weak.lock();
        if (self && self->m_clip == clip)
            self->showMediaFacts();
    });
}

namespace {

// The word the details show for a clip the app does not read.
const char* refusalWord(MovieVerdict refusal)
{
    // Sound and NotChecked, and any other value, end as "Not checked"; each word is a localization
    // key, translated where it is shown.
    switch (refusal) {
    case MovieVerdict::Damaged:
        return "Damaged";
    case MovieVerdict::TooLarge:
        return "Too large";
    case MovieVerdict::Unsupported:
        return "Unsupported format";
    case MovieVerdict::Sound:
    case MovieVerdict::NotChecked:
        break;
    }
    return "Not checked";
}

} // namespace

void RecordedClipsSplitViewController::showMediaFacts()
{
    // Reads the shown clip, so callers run it only after m_clip is set to a non-null clip.
    auto& clip = m_clip;
    // A clip judged damaged or too large, or one whose reading came to no
    // answer, says so before anyone presses play, rather than showing zeros.
    if (auto refusal = clip->refusal()) {
        // The four movie values are blanked and the refusal word takes the duration's place; the
        // file size stays, as it comes from the folder listing.
        for (auto* label :
            { m_bitRateLabel.get(), m_sampleRateLabel.get(), m_aspectRatioLabel.get(), m_resolutionLabel.get() })
            label->setText("");
        m_durationLabel->setText(Strings::localized(refusalWord(*refusal)));
        return;
    }
    m_bitRateLabel->setAttributedText(
        attributedStringForValue(clip->displayVideoBitRate(), clip->displayVideoBitRateUnits()));
    m_sampleRateLabel->setAttributedText(attributedStringForValue(clip->displayAudioSampleRate(), "kHz"));
    m_aspectRatioLabel->setText(clip->displayAspectRatio());
    m_durationLabel->setText(clip->displayDuration());
    updateResolutionLabel();
}

void RecordedClipsSplitViewController::updateResolutionLabel()
{
    // Nothing is written before the movie is read, or for a refused clip, whose resolution
    // showMediaFacts has already blanked.
    if (!m_clip || !m_clip->isAssetLoaded() || m_clip->refusal())
        return;
    // The pieces are joined by the trailing spaces attributedStringForValue leaves: resolution, a
    // light "@ ", the frame rate with "fps", then codec and colour space.
    AttributedString text = attributedStringForValue(m_clip->displayResolution(), "");
    text.append("@ ", { AppearanceHelper::lightFontOfSize(m_connectorFontSize) });
    text.append(attributedStringForValue(m_clip->displayFrameRate(), "fps "));
    text.append(attributedStringForValue(m_clip->videoCodecDescription(), ""));
    text.append(attributedStringForValue(m_clip->colorSpaceDescription(), ""));
    m_resolutionLabel->setAttributedText(text);
}

void RecordedClipsSplitViewController::showClipActions(bool show)
{
    assertMainThread();
    m_clipCopyButton->setEnabled(!(m_clip && m_clip->isPlaceholder()));
    // The pages slide right by a third of their width, exactly the copy and delete buttons' width,
    // and layoutInfoSide applies the offset inside a 0.2-second animation.
    m_infoCollectionViewLeft = show ? m_infoCollectionView->bounds().size.width / 3 : 0;
    View::animate(0.2, [this] { layoutInfoSide(); });
}

bool RecordedClipsSplitViewController::clipActionsShowing() const
{
    return m_infoCollectionViewLeft > 0;
}

// Edit mode.

void RecordedClipsSplitViewController::editButtonTapped()
{
    assertMainThread();
    m_editMode = !m_editMode;
    m_editButton->setSelected(m_editMode);
    m_clipsCollectionView->setAllowsMultipleSelection(m_editMode);
    // The grid is reloaded so every cell is configured again with the new edit flag.
    m_clipsCollectionView->reloadData();
    // Visibility after the toggle: the editing group only in edit mode, the details outside it
    // unless the placeholder is shown, and the prompt outside it only for the placeholder.
    bool placeholder = m_clip && m_clip->isPlaceholder();
    for (auto& view : m_editingViews)
        view->setHidden(!m_editMode);
    for (auto& view : m_infoViews)
        view->setHidden(m_editMode || placeholder);
    for (auto& view : m_ctrInfoViews)
        view->setHidden(m_editMode || !placeholder);
    if (m_editMode)
        updateEditingInfo();
    // The shown entry is selected again so the details match; with none shown, clips().size() is
    // clamped to the last entry.
    auto index = m_clip ? indexOfClip(m_clip) : std::nullopt;
    selectClipAtIndex(index.value_or(clips().size()));
}

std::vector<std::shared_ptr<RecordedClip>> RecordedClipsSplitViewController::allSelectedClips() const
{
    std::vector<std::shared_ptr<RecordedClip>> selected;
    if (!m_clips)
        return selected;
    // Rows out of range and the placeholder are skipped, so the total and the batch actions count
    // real clips only.
    for (auto& path : m_clipsCollectionView->indexPathsForSelectedItems()) {
        if (path.item() < 0 || path.item() >= std::int64_t(m_clips->size()))
            continue;
        auto& clip = (*m_clips)[std::size_t(path.item())];
        if (!clip->isPlaceholder())
            selected.push_back(clip);
    }
    return selected;
}

// Recomputed from the grid's selection on each call; with nothing chosen it shows zero bytes and a
// count of 0.
void RecordedClipsSplitViewController::updateEditingInfo()
{
    std::int64_t bytes = 0;
    auto selected = allSelectedClips();
    for (auto& clip : selected)
        bytes += std::int64_t(clip->fileByteSize());
    auto info = RecordedClip::displayFileSizeInfoFromBytes(bytes);
    m_totalFileSizeValueLabel->setAttributedText(attributedStringForValue(info["size"], info["units"]));
    m_numberOfClipsSelectedLabel->setText(localizedFormat("%ld Selected", long(selected.size())));
}

// Deleting.

void RecordedClipsSplitViewController::showDeleteAlertWithConfirmForClips(
    std::size_t count, std::function<void()> confirmBlock)
{
    auto alert = AlertConfirmView::alertConfirmViewWithTitle(Strings::localized("Delete clips"),
        localizedFormat("Are you sure you want to permanently delete %ld clips", long(count)),
        Strings::localized("Cancel"), Strings::localized("Delete"));
    // If no alert can be made nothing is shown, and the confirm block never runs.
    if (!alert)
        return;
    // The alert's blocks hold it weakly, so storing them on the alert does not make it keep itself
    // alive.
    std::weak_ptr<AlertConfirmView> weakAlert = alert;
    alert->confirmYesBlock = [weakAlert, confirmBlock] {
        if (auto shown = weakAlert.lock())
            shown->hide();
        confirmBlock();
    };
    alert->confirmNoBlock = [weakAlert] {
        if (auto shown = weakAlert.lock())
            shown->hide();
    };
    alert->showInView(view());
}

void RecordedClipsSplitViewController::deleteClip()
{
    assertMainThread();
    if (!m_clip)
        return;
    showClipActions(false);
    auto weak = weakFrom(this);
    // The clip is captured now, so confirming deletes the clip shown when the alert opened even if
    // another was chosen since; the weak binding skips it if the controller is gone.
    showDeleteAlertWithConfirmForClips(
        1, bindWeak(weak, [clip = m_clip](RecordedClipsSplitViewController& self) { self.deleteClips({ clip }); }));
}

void RecordedClipsSplitViewController::batchDeleteButtonTapped()
{
    assertMainThread();
    auto selected = allSelectedClips();
    if (selected.empty())
        return;
    auto weak = weakFrom(this);
    // The selection is captured when the alert opens, so later changes to it do not alter what is
    // deleted.
    showDeleteAlertWithConfirmForClips(selected.size(),
        bindWeak(weak, [selected](RecordedClipsSplitViewController& self) { self.deleteClips(selected); }));
}

void RecordedClipsSplitViewController::deleteClips(const std::vector<std::shared_ptr<RecordedClip>>& clips)
{
    // Only the files are deleted here; entries leave the list and both collections in
    // removeVideoClip, reached from videoClipDeleted.
    std::optional<Error> failure;
    std::size_t failed = 0;
    for (auto& clip : clips) {
        auto deleted = clip->deleteClip();
        if (deleted.isError()) {
            ++failed;
            if (!failure)
                failure = deleted.error();
        }
    }
    if (failure) {
        std::string message = failure->localizedDescription;
        // Only the first error's text is shown, and with more than one failure the count comes
        // first: three failures give "3 clips could not be deleted." followed by that text.
        if (failed > 1)
            message = localizedFormat("%ld clips could not be deleted.", long(failed)) + " " + message;
        showAlertWithTitile(Strings::localized("Failed deleting clip"), message);
    }
}

void RecordedClipsSplitViewController::videoClipDeleted(const std::shared_ptr<RecordedClip>& clip)
{
    assertMainThread();
    // Deleting the placeholder is reported to the prompt; only real clips are logged as deletions.
    if (clip->isPlaceholder())
        m_callToReview.placeholderDeleted();
    else
        AnalyticsLogger::logEventWithName("film library", { { "event type", Value("delete clip") } });
    removeVideoClip(clip);
}

void RecordedClipsSplitViewController::removeVideoClip(const std::shared_ptr<RecordedClip>& clip)
{
    assertMainThread();
    auto index = indexOfClip(clip);
    if (!index)
        return;
    // The list shrinks before both collections delete the item at the same index, so their counts
    // agree with numberOfItemsInSection afterwards.
    clips().erase(clips().begin() + std::ptrdiff_t(*index));
    auto path = IndexPath::forItem(std::int64_t(*index), 0);
    m_clipsCollectionView->deleteItemsAtIndexPaths({ path });
    m_infoCollectionView->deleteItemsAtIndexPaths({ path });
    // Forgetting the removed clip makes the next configure treat the new entry as another clip and
    // clear the old thumbnail.
    if (m_clip == clip)
        m_clip = nullptr;
    // The entry that moved into the removed slot is shown, or the new last one when the last was
    // removed.
    selectClipAtIndex(*index);
    if (clips().empty())
        m_thumbContentView->setHidden(true);
}

// New clips.

void RecordedClipsSplitViewController::videoClipProcessed(const std::string& path)
{
    // Made on the posting thread, as the file is new; the lists change on the main queue.
    auto clip = RecordedClip::createWithFileURL(path, imageProcessingQueue());
    auto weak = weakFrom(this);
    DispatchQueue::main()->async([weak, clip] {
        auto self = weak.lock();
        if (!self)
            return;
        auto& list = self->clips();
        // The new clip goes first, matching the newest-first order, and item 0 is inserted into
        // both collections only after the list has grown.
        list.insert(list.begin(), clip);
        auto first = IndexPath::forItem(0, 0);
        self->m_clipsCollectionView->insertItemsAtIndexPaths({ first });
        self->m_infoCollectionView->insertItemsAtIndexPaths({ first });
        self->m_thumbContentView->setHidden(false);
        self->m_clipsCollectionView->selectItemAtIndexPath(first, true, CollectionViewScrollPosition::Top);
        self->recordedClipsCollectionDidSelectRecordedClip(clip, 0);
    });
}

// Sharing.

void RecordedClipsSplitViewController::showShareOptions()
{
    assertMainThread();
    showClipActions(false);
    // The placeholder is never shared.
    if (m_clip && !m_clip->isPlaceholder())
        shareClips({ m_clip });
}

void RecordedClipsSplitViewController::batchShareButtonTapped()
{
    assertMainThread();
    shareClips(allSelectedClips());
}

void RecordedClipsSplitViewController::shareClips(const std::vector<std::shared_ptr<RecordedClip>>& clips)
{
    std::vector<std::string> paths;
    for (auto& clip : clips)
        if (auto path = clip->filePath())
            paths.push_back(*path);
    if (paths.empty())
        return;
    // The indicator runs until the sheet's completion; only its error is used, and the first
    // argument is ignored.
    m_activityIndicator->setHidden(false);
    m_activityIndicator->startAnimating();
    auto weak = weakFrom(this);
    showActivityViewControllerWithUrls(paths, m_thumbContentView.get(), [weak](bool, std::optional<Error> error) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_activityIndicator->stopAnimating();
        self->m_activityIndicator->setHidden(true);
        if (error)
            self->showAlertWithTitile(Strings::localized("Failed sharing action"), error->localizedDescription);
    });
}

void RecordedClipsSplitViewController::showActivityViewControllerWithUrls(
    const std::vector<std::string>& paths, View*, ShareCompletion completion)
{
    // An injected presenter takes the place of the share sheet.
    if (m_shareSheetPresenter) {
        m_shareSheetPresenter(*this, paths, std::move(completion));
        return;
    }
    ClipShareSheet::present(*this, paths, std::move(completion));
}

// Playing.

void RecordedClipsSplitViewController::playClip()
{
    assertMainThread();
    if (!m_clip || m_clip->isPlaceholder())
        return;
    showClipActions(false);
    // The clip is loaded before the overlay grows, so the player can report a failure first. The
    // completion opens the player only if nothing is presented already and no playback error has
    // been reported.
    m_mediaPlayer->loadClip(m_clip);
    auto weak = weakFrom(this);
    showFullViewWithCompletion([weak] {
        auto self = weak.lock();
        // A clip found unplayable meanwhile has said so: no player opens.
        if (!self || self->presentedViewController() || self->m_mediaPlayer->playbackError())
            return;
        // Once the player is presented, expandAndPlayClip grows the thumbnail and starts playback.
        self->presentViewController(self->m_mediaPlayer, false,
            bindWeak(weak, [](RecordedClipsSplitViewController& self) { self.expandAndPlayClip(); }));
    });
}

// A playback error reported since the player was presented stops the expansion.
void RecordedClipsSplitViewController::expandAndPlayClip()
{
    assertMainThread();
    if (m_mediaPlayer->playbackError())
        return;
    m_mediaPlayer->setControlBarsHidden(true);
    // A copy of the shown thumbnail starts at the thumbnail's spot in this view's coordinates, and
    // that frame is kept so closeVideoPlayer can shrink the copy back.
    m_expandableThumbnail = ImageView::create(m_thumbImageView->image());
    m_expandableThumbnail->setContentMode(ContentMode::ScaleAspectFit);
    // Grown to the whole view it mattes the library out from behind the player.
    m_expandableThumbnail->setBackgroundColor(AppearanceHelper::blackColor());
    m_originalThumbnailFrame = m_thumbImageView->convertRectToView(m_thumbImageView->bounds(), view().get());
    m_expandableThumbnail->setFrame(m_originalThumbnailFrame);
    // Beneath the fading-in player, which covers it once opaque.
    auto* playerView = m_mediaPlayer->view().get();
    if (playerView->superview() == view().get())
        view()->insertSubviewBelow(m_expandableThumbnail, playerView);
    else
        view()->addSubview(m_expandableThumbnail);
    auto weak = weakFrom(this);
    // The copy springs to full view over 0.4 seconds and playback starts when the spring ends,
    // while the player fades in over the same time.
    View::animateWithSpring(0.4, 0, 0.5, 1.0, {},
        bindWeak(weak,
            [](RecordedClipsSplitViewController& self) {
                self.m_expandableThumbnail->setFrame(self.view()->bounds());
            }),
        bindWeak(weak, [](RecordedClipsSplitViewController& self, bool) { self.m_mediaPlayer->play(); }));
    View::animate(
        0.4, bindWeak(weak, [](RecordedClipsSplitViewController& self) { self.m_mediaPlayer->view()->setAlpha(1); }));
}

void RecordedClipsSplitViewController::moviePlayerViewControllerDoneButtonTapped(MoviePlayerViewController&)
{
    assertMainThread();
    closeVideoPlayer([] {
        // Once the player is closed, the native review request may follow; the block handed to it
        // opens the link built from the bundle identifier and ignores the outcome.
        if (UserStatsManager::sharedManager().shouldShowNativeCallToReview())
            StoreReviewController::requestReview([] {
                auto link = URL::fromString(std::string("appstream://") + BundleInfo::identifier());
                if (link)
                    URLOpener::openURL(*link, [](ErrorOr<void>) {});
            });
    });
}

// Whenever the player finds out, before it shows or while it shows: the
// player goes away and the library stays as it was.
void RecordedClipsSplitViewController::moviePlayerViewControllerCannotPlayClip(
    MoviePlayerViewController&, const Error& error)
{
    assertMainThread();
    if (presentedViewController() == m_mediaPlayer)
        closeVideoPlayer(nullptr);
    else
        m_mediaPlayer->unloadClip();
    // Named as the library shows it.
    auto name = m_clip && m_clip->name() ? *m_clip->name() : std::string();
    // Everything from the first dot is dropped, as in the details.
    name = name.substr(0, name.find('.'));
    showAlertWithTitile(Strings::localized("Unable to play clip"),
        format(Strings::localized("%@ cannot be played. %@."), name, error.localizedDescription));
}

void RecordedClipsSplitViewController::closeVideoPlayer(std::function<void()> completion)
{
    assertMainThread();
    // The player is dismissed without animation and unloaded at once; with no expanded thumbnail
    // there is nothing to shrink, so the player is hidden and completion runs straight away.
    dismissViewController(false);
    m_mediaPlayer->unloadClip();
    if (!m_expandableThumbnail) {
        m_mediaPlayer->view()->setAlpha(0);
        if (completion)
            completion();
        return;
    }
    auto shrinking = m_expandableThumbnail;
    // The copy shrinks back at 70% opacity over 0.25 seconds to the frame saved in
    // expandAndPlayClip.
    shrinking->setAlpha(0.7);
    auto weak = weakFrom(this);
    View::animateWithSpring(0.25, 0, 1.0, 1.0, {},
        bindWeak(weak,
            [shrinking](
                RecordedClipsSplitViewController& self) { shrinking->setFrame(self.m_originalThumbnailFrame); }),
        [weak, shrinking, completion](bool) {
            shrinking->removeFromSuperview();
            // A clip played again meanwhile has its own thumbnail and a player that must stay seen.
            if (auto self = weak.lock(); self && self->m_expandableThumbnail == shrinking) {
                self->m_expandableThumbnail = nullptr;
                if (self->presentedViewController() != self->m_mediaPlayer)
                    self->m_mediaPlayer->view()->setAlpha(0);
            }
            // Completion runs even when the controller is gone by the time the shrink ends.
            if (completion)
                completion();
        });
}

// Review prompt.

void RecordedClipsSplitViewController::beginCallToReview()
{
    // Nothing changes unless the prompt agrees to begin.
    if (!m_callToReview.beginCallToReview())
        return;
    showCtrState();
    for (auto& view : m_infoViews)
        view->setHidden(true);
    for (auto& view : m_editingViews)
        view->setHidden(true);
    for (auto& view : m_ctrInfoViews)
        view->setHidden(false);
    // The pages are reloaded so the placeholder page is drawn again with the prompt's message.
    m_infoCollectionView->reloadData();
}

void RecordedClipsSplitViewController::showCtrState()
{
    // The buttons take the prompt's titles for its state, and the first visible info cell gets the
    // state; a cell not showing the placeholder clears its message instead.
    unsigned state = m_callToReview.ctrState();
    auto titles = m_callToReview.titles();
    m_ctrLeftButton->setTitle(titles.left, ControlStateNormal);
    m_ctrRightButton->setTitle(titles.right, ControlStateNormal);
    for (auto& cell : m_infoCollectionView->visibleCells()) {
        if (auto info = std::dynamic_pointer_cast<RecordedClipInfoCell>(cell)) {
            info->setCallToReviewState(state);
            break;
        }
    }
}

void RecordedClipsSplitViewController::ctrLeftButtonTapped()
{
    assertMainThread();
    unsigned before = m_callToReview.ctrState();
    // The prompt's answer picks the next step: opening the link ends the prompt as completed and
    // removes the placeholder, the feedback form ends it from its own callback, and any other
    // answer only refreshes the view if the state moved.
    switch (m_callToReview.ctrLeftButtonTapped()) {
    case CallToReviewPrompt::Action::RedirectToAppStore:
        redirectToAppStore();
        endCallToReview(true, true);
        break;
    case CallToReviewPrompt::Action::ShowFeedbackForm:
        showFeedbackForm();
        break;
    default:
        if (m_callToReview.ctrState() != before)
            showCtrState();
        break;
    }
}

void RecordedClipsSplitViewController::ctrRightButtonTapped()
{
    assertMainThread();
    unsigned before = m_callToReview.ctrState();
    // End closes the prompt as not completed and removes the placeholder; any other answer only
    // refreshes the view if the state moved.
    if (m_callToReview.ctrRightButtonTapped() == CallToReviewPrompt::Action::End)
        endCallToReview(false, true);
    else if (m_callToReview.ctrState() != before)
        showCtrState();
}

void RecordedClipsSplitViewController::endCallToReview(bool completed, bool remove)
{
    // Visibility is reset even when no prompt is running, because every non-placeholder selection
    // comes through here.
    for (auto& view : m_infoViews)
        view->setHidden(m_editMode);
    for (auto& view : m_ctrInfoViews)
        view->setHidden(true);
    for (auto& view : m_editingViews)
        view->setHidden(!m_editMode);
    if (!m_callToReview.isRunning())
        return;
    // The prompt is ended before the placeholder is removed, because removing it selects another
    // entry, which calls back into this method.
    m_callToReview.endCallToReview(completed);
    if (remove)
        removeCallToReview();
    showCtrState();
}

void RecordedClipsSplitViewController::removeCallToReview()
{
    if (!m_clips)
        return;
    for (auto& clip : *m_clips) {
        if (clip->isPlaceholder()) {
            // The pointer is copied because removeVideoClip erases the element it refers to; the
            // loop returns at once since its iterators are then invalid.
            auto placeholder = clip;
            removeVideoClip(placeholder);
            return;
        }
    }
}

void RecordedClipsSplitViewController::redirectToAppStore()
{
    auto link = URL::fromString(std::string("appstream://") + BundleInfo::identifier());
    auto broken = [weak = weakFrom(this)] {
        if (auto self = weak.lock())
            self->showAlertWithTitile(
                Strings::localized("URL error"), Strings::localized("We're sorry but the link appears to be broken."));
    };
    // The broken-link alert shows when the link cannot be built, cannot be opened, or fails to
    // open.
    if (!link || !URLOpener::canOpenURL(*link)) {
        broken();
        return;
    }
    URLOpener::openURL(*link, [broken](ErrorOr<void> result) {
        if (result.isError())
            broken();
    });
}

void RecordedClipsSplitViewController::showFeedbackForm()
{
    auto weak = weakFrom(this);
    auto form = FeedbackManager::sharedManager()->feedbackFormWithSubject(feedbackSubject, [weak](int result) {
        auto self = weak.lock();
        if (!self)
            return;
        // Results 1 and 2 count as completed and any other as not; either way the placeholder is
        // removed and the form dismissed. If no form can be made, the prompt stays as it was.
        self->endCallToReview(result == 1 || result == 2, true);
        self->dismissViewController(true);
        AnalyticsLogger::logEventWithName("feedback sent",
            { { "feedback subject", Value(feedbackSubject) }, { "mail result", Value(std::to_string(result)) } });
    });
    if (form)
        presentViewController(form, true);
}

bool RecordedClipsSplitViewController::gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch& touch)
{
    // Touches inside the info pages are refused to the base's tap, so they reach the pages' own
    // recognizer.
    Rect pages = m_infoCollectionView->convertRectToView(m_infoCollectionView->bounds(), view().get());
    return !pages.contains(touch.locationInView(view().get()));
}

// Hooks of the base.

void RecordedClipsSplitViewController::willClose()
{
    assertMainThread();
    // Closing cancels pending thumbnail work, empties the memory cache and unloads the player's
    // clip.
    if (m_imageProcessingQueue)
        m_imageProcessingQueue->cancelAllOperations();
    VLKCacheManager::defaultManager()->purgeResourcesFromLocation(VLKCacheResourceLocationMemory);
    if (m_mediaPlayer)
        m_mediaPlayer->unloadClip();
}

void RecordedClipsSplitViewController::didShowFullScreen()
{
    assertMainThread();
    // Full screen, the close button stands 5 points from the edge.  The base
    // hides it before this layout shows, so it fades in there without a jump.
    if (m_closeButtonRightConstraint)
        m_closeButtonRightConstraint->setConstant(-5);
}
