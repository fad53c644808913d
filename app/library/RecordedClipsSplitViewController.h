#pragma once
// RecordedClipsSplitViewController: the clip library, a peeking overlay over
// the recorder.  The grid side lists every finished clip newest first as
// thumbnails; the info side shows the chosen clip's details, pages through
// the clips vertically, reveals share and delete under a right swipe, and
// plays a clip in the clip player with an expanding thumbnail.  Edit mode
// selects several clips to share or delete together.  Clips finished or
// deleted while the library is open appear and leave at once.  A
// placeholder entry hosts the review prompt.
//
// Deleting keeps what could not be deleted: the entry stays and an alert
// ("Failed deleting clip") tells why; a batch goes on and reports once.
//
// Ownership: made by the recorder through the storyboard pair ("filmLibrary",
// "RecordedClipsSplitViewController") and released when it closes; it owns
// its player, which lets go of the movie when it is dismissed or the
// library closes.  Threading: main thread only, except the start of a new
// clip's notification (see videoClipProcessed).

#include "app/library/CallToReviewPrompt.h"
#include "app/library/MoviePlayerViewControllerDelegate.h"
#include "app/overlay/PeekingOverlayViewController.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/CollectionViewDelegate.h"
#include "platform/ui/GestureRecognizer.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ActivityIndicatorView;
class AspectRatio;
class AttributedString;
class Button;
class CollectionView;
class ImageView;
class Label;
class LayoutConstraint;
class MoviePlayerViewController;
class OperationQueue;
class RecordedClip;
class VLKCancelableOperation;

class RecordedClipsSplitViewController final : public PeekingOverlayViewController,
                                               public CollectionViewDataSource,
                                               public CollectionViewDelegate,
                                               public MoviePlayerViewControllerDelegate,
                                               public GestureRecognizerDelegate {
public:
    static constexpr const char* StoryboardName = "filmLibrary";
    static constexpr const char* StoryboardIdentifier = "RecordedClipsSplitViewController";
    using ShareCompletion = std::function<void(bool completed, std::optional<Error> error)>;
    // Presents the share sheet for the files; the library's default is the
    // desktop share sheet (copy to a folder, show in the file manager, open).
    using ShareSheetPresenter = std::function<void(RecordedClipsSplitViewController& presenter,
        const std::vector<std::string>& paths, ShareCompletion completion)>;

    // Registers the library and its player with the storyboard.
    static void registerStoryboard();
    static std::shared_ptr<RecordedClipsSplitViewController> create();
    ~RecordedClipsSplitViewController() override;

    // State.
    bool editMode() const { return m_editMode; }
    const std::shared_ptr<RecordedClip>& clip() const { return m_clip; }
    std::vector<std::shared_ptr<RecordedClip>>& clips();
    unsigned ctrState() const { return m_callToReview.ctrState(); }
    const std::shared_ptr<MoviePlayerViewController>& mediaPlayer() const { return m_mediaPlayer; }
    bool clipActionsShowing() const;
    const std::shared_ptr<OperationQueue>& imageProcessingQueue();

    // Views.
    CollectionView* clipsCollectionView() const { return m_clipsCollectionView.get(); }
    CollectionView* infoCollectionView() const { return m_infoCollectionView.get(); }
    Label* nameLabel() const { return m_nameLabel.get(); }
    Label* resolutionLabel() const { return m_resolutionLabel.get(); }
    Label* durationLabel() const { return m_durationLabel.get(); }
    Label* bitRateLabel() const { return m_bitRateLabel.get(); }
    Label* sampleRateLabel() const { return m_sampleRateLabel.get(); }
    Label* fileSizeLabel() const { return m_fileSizeLabel.get(); }
    Label* aspectRatioLabel() const { return m_aspectRatioLabel.get(); }
    Label* totalFileSizeValueLabel() const { return m_totalFileSizeValueLabel.get(); }
    Label* numberOfClipsSelectedLabel() const { return m_numberOfClipsSelectedLabel.get(); }
    Button* editButton() const { return m_editButton.get(); }
    Button* clipDeleteButton() const { return m_clipDeleteButton.get(); }
    Button* clipCopyButton() const { return m_clipCopyButton.get(); }
    Button* playButton() const { return m_playButton.get(); }
    Button* ctrLeftButton() const { return m_ctrLeftButton.get(); }
    Button* ctrRightButton() const { return m_ctrRightButton.get(); }
    View* thumbContentView() const { return m_thumbContentView.get(); }
    ImageView* thumbImageView() const { return m_thumbImageView.get(); }
    ActivityIndicatorView* activityIndicator() const { return m_activityIndicator.get(); }
    const std::vector<std::shared_ptr<View>>& editingViews() const { return m_editingViews; }
    const std::vector<std::shared_ptr<View>>& infoViews() const { return m_infoViews; }
    const std::vector<std::shared_ptr<View>>& ctrInfoViews() const { return m_ctrInfoViews; }

    // Where the share sheet comes from (tests put their own).
    void setShareSheetPresenter(ShareSheetPresenter presenter) { m_shareSheetPresenter = std::move(presenter); }
    // Where alerts go: the application delegate's alert window by default.
    using AlertPresenter = std::function<void(const std::string& title, const std::string& message)>;
    void setAlertPresenter(AlertPresenter presenter) { m_alertPresenter = std::move(presenter); }

    // Choosing and showing.
    void selectDefaultClip();
    void selectClipAtIndex(std::size_t index);
    void recordedClipsCollectionDidSelectRecordedClip(const std::shared_ptr<RecordedClip>& clip, std::size_t index);
    void infoClipsCollectionDidChangeRecordedClip(const std::shared_ptr<RecordedClip>& clip, std::size_t index);
    void configureInfoWithRecordedClip(const std::shared_ptr<RecordedClip>& clip);
    void updateResolutionLabel();
    // The facts read from the movie, once it is loaded.
    void showMediaFacts();
    void showClipActions(bool show);
    void updateEditingInfo();
    std::vector<std::shared_ptr<RecordedClip>> allSelectedClips() const;

    // Actions.
    void playButtonTapped() { playClip(); }
    void deleteButtonTapped() { deleteClip(); }
    void copyButtonTapped() { showShareOptions(); }
    void editButtonTapped();
    void batchShareButtonTapped();
    void batchDeleteButtonTapped();
    void ctrLeftButtonTapped();
    void ctrRightButtonTapped();
    void infoPageTapped();

    void playClip();
    void expandAndPlayClip();
    void closeVideoPlayer(std::function<void()> completion);
    void deleteClip();
    void showDeleteAlertWithConfirmForClips(std::size_t count, std::function<void()> confirmBlock);
    void showShareOptions();
    void shareClips(const std::vector<std::shared_ptr<RecordedClip>>& clips);
    void showActivityViewControllerWithUrls(
        const std::vector<std::string>& paths, View* popOverView, ShareCompletion completion);

    // Notifications.
    void videoClipProcessed(const std::string& path);
    void videoClipDeleted(const std::shared_ptr<RecordedClip>& clip);
    void removeVideoClip(const std::shared_ptr<RecordedClip>& clip);

    // Review prompt.
    void beginCallToReview();
    void endCallToReview(bool completed, bool remove);
    // The prompt's state (which sent its own events) on the buttons and the shown page.
    void showCtrState();
    void removeCallToReview();
    void redirectToAppStore();
    void showFeedbackForm();

    // Collections.
    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t section) override;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath indexPath) override;
    std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&, IndexPath) override;
    void didSelectItemAtIndexPath(CollectionView&, IndexPath) override;
    void didDeselectItemAtIndexPath(CollectionView&, IndexPath) override;
    void scrollViewDidEndDecelerating(ScrollView&) override;

    void moviePlayerViewControllerDoneButtonTapped(MoviePlayerViewController& controller) override;
    void moviePlayerViewControllerCannotPlayClip(MoviePlayerViewController& controller, const Error& error) override;

    // The overlay's own tap (open full screen, close) leaves the info pages
    // alone: they take their taps themselves.
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void willClose() override;
    void didShowFullScreen() override;
    std::string className() const override { return "RecordedClipsSplitViewController"; }

private:
    RecordedClipsSplitViewController();
    void configureFontSizes();
    void configureCallToReviewView();
    void configureView();
    void configureInfoView();
    void configureClipsView();
    void configureNotifications();
    void setupVideoPlayer();
    void layoutInfoSide();
    AttributedString attributedStringForValue(const std::string& value, const std::string& units) const;
    void setLabelsHidden();
    std::optional<std::size_t> indexOfClip(const std::shared_ptr<RecordedClip>& clip) const;
    void deleteClips(const std::vector<std::shared_ptr<RecordedClip>>& clips);
    Button* makeButton(std::shared_ptr<Button>& button, const std::string& identifier,
        void (RecordedClipsSplitViewController::*action)());

    double m_valueFontSize = 18;
    double m_unitFontSize = 15;
    double m_connectorFontSize = 17;
    double m_durationFontSize = 21;

    bool m_editMode = false;
    std::shared_ptr<RecordedClip> m_clip;
    std::optional<std::vector<std::shared_ptr<RecordedClip>>> m_clips;
    std::shared_ptr<OperationQueue> m_imageProcessingQueue;
    std::shared_ptr<MoviePlayerViewController> m_mediaPlayer;
    std::shared_ptr<VLKCancelableOperation> m_thumbnailOperation;
    std::shared_ptr<ImageView> m_expandableThumbnail;
    Rect m_originalThumbnailFrame;
    Size m_infoCellSize;
    Size m_clipsCellSize;
    CallToReviewPrompt m_callToReview;
    ShareSheetPresenter m_shareSheetPresenter;
    AlertPresenter m_alertPresenter;
    void showAlertWithTitile(const std::string& title, const std::string& message);
    std::vector<ObserverToken> m_notifications;

    std::shared_ptr<LayoutConstraint> m_closeButtonRightConstraint;
    std::shared_ptr<View> m_headerView;
    std::shared_ptr<Label> m_headerLabel;
    std::shared_ptr<Label> m_clipsHeaderLabel;
    std::shared_ptr<Button> m_editButton;
    std::shared_ptr<CollectionView> m_clipsCollectionView;
    std::shared_ptr<CollectionView> m_infoCollectionView;
    std::shared_ptr<View> m_infoSideView;
    std::shared_ptr<View> m_thumbContentView;
    std::shared_ptr<ImageView> m_thumbImageView;
    std::shared_ptr<Button> m_playButton;
    std::shared_ptr<Button> m_clipDeleteButton;
    std::shared_ptr<Button> m_clipCopyButton;
    std::shared_ptr<ActivityIndicatorView> m_activityIndicator;
    double m_infoCollectionViewLeft = 0; // the design's infoCollectionViewLeftConstraint
    std::shared_ptr<Label> m_clipIDLabel;
    std::shared_ptr<Label> m_nameLabel;
    std::shared_ptr<Label> m_durationLabel;
    std::shared_ptr<Label> m_resolutionLabel;
    std::shared_ptr<Label> m_bitRateLabel;
    std::shared_ptr<Label> m_sampleRateLabel;
    std::shared_ptr<Label> m_fileSizeLabel;
    std::shared_ptr<Label> m_aspectRatioLabel;
    std::vector<std::shared_ptr<Label>> m_captionLabels;
    std::shared_ptr<Label> m_totalFileSizeLabel;
    std::shared_ptr<Label> m_totalFileSizeValueLabel;
    std::shared_ptr<Label> m_numberOfClipsSelectedLabel;
    std::shared_ptr<Button> m_batchShareButton;
    std::shared_ptr<Button> m_batchDeleteButton;
    std::shared_ptr<Label> m_ctrTitleLabel;
    std::shared_ptr<Button> m_ctrLeftButton;
    std::shared_ptr<Button> m_ctrRightButton;
    std::vector<std::shared_ptr<Label>> m_labels;
    std::vector<std::shared_ptr<View>> m_editingViews;
    std::vector<std::shared_ptr<View>> m_infoViews;
    std::vector<std::shared_ptr<View>> m_ctrInfoViews;
};
