#pragma once
// InfoViewController: the help overlay, on a dark blur over the recorder.
// A numbered list of categories flies in row by row; a category plays its
// tutorial clips (downloaded by tag the first time), opens the feedback
// mail, opens a link, or shows an embedded screen of the "info" storyboard
// (the partner list).  A category's number and blurb show large before its
// clips play.  Tutorial downloads keep their requests for the overlay's
// life, so a category played once plays again at once; a download that
// ends for a category no longer playing leaves the player alone.
//
// Ownership: the recorder presents it; it holds the player, the embedded
// screen and the resource requests.  Threading: main thread only; request
// completions and progress arrive on other threads and hop to the main queue.

#include "app/help/EmbeddedInfoVIewController.h"
#include "app/help/InfoCategoryItem.h"
#include "app/help/InfoCategoryViewDelegate.h"
#include "app/help/InfoMoviePlayerControllerDelegate.h"
#include "app/overlay/OverlayViewController.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/ScrollView.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ImageView;
class InfoCategoryView;
class InfoMoviePlayerController;
class Label;
class LayoutConstraint;
class OnDemandResourceRequest;
class ProgressView;
class Button;

class InfoViewController : public OverlayViewController,
                           public InfoCategoryViewDelegate,
                           public InfoMoviePlayerControllerDelegate,
                           public ScrollViewDelegate {
public:
    static constexpr const char* StoryboardName = "info";
    static constexpr const char* StoryboardIdentifier = "InfoViewController";
    static constexpr const char* FeedbackSubject = "Skelliper - Feedback";
    static constexpr double RowStagger = 0.05;
    static constexpr double RowOvershoot = 50;

    using RequestFactory = std::function<std::shared_ptr<OnDemandResourceRequest>(const std::set<std::string>& tags)>;
    using AlertHandler = std::function<void(const std::string& title, const std::string& message)>;

    static std::shared_ptr<InfoViewController> create();
    // How tutorial requests are made (tests hand in fakes); by default real on-demand requests.
    static void setRequestFactory(RequestFactory factory);
    // The application-wide alert; by default the app delegate's.
    static void setAlertHandler(AlertHandler handler);
    static void showApplicationAlert(const std::string& title, const std::string& message);

    // The category table, built anew on each call.
    static ValueArray categories();

    View* infoCategoriesContainer() const { return m_infoCategoriesContainer.get(); }
    const std::vector<std::shared_ptr<InfoCategoryView>>& infoCategoryViews() const { return m_infoCategoryViews; }
    View* embeddedViewContainer() const { return m_embeddedViewContainer.get(); }
    View* embeddedContentContainer() const { return m_embeddedContentContainer.get(); }
    Label* embeddedViewTitleLabel() const { return m_embeddedViewTitleLabel.get(); }
    const std::shared_ptr<ViewController>& embeddedController() const { return m_embeddedController; }
    View* moviePlayerContainer() const { return m_moviePlayerContainer.get(); }
    const std::shared_ptr<InfoMoviePlayerController>& moviePlayerController() const { return m_moviePlayerController; }
    Label* categoryIndexLabel() const { return m_categoryIndexLabel.get(); }
    Label* categoryBlurbLabel() const { return m_categoryBlurbLabel.get(); }
    ScrollView* categoryScrollView() const { return m_categoryScrollView.get(); }
    const std::array<std::shared_ptr<ImageView>, 3>& scrollHintImageViews() const { return m_scrollHintImageViews; }
    bool scrollHinting() const { return m_scrollHinting; }
    bool scrollHintStopAnimatingFlag() const { return m_scrollHintStopAnimatingFlag; }
    ProgressView* progressView() const { return m_progressView.get(); }
    View* progressContainer() const { return m_progressContainer.get(); }
    Label* progressLabel() const { return m_progressLabel.get(); }
    bool isAnimatingCategorySelection() const { return m_isAnimatingCategorySelection; }
    // How many categories have been run, so that one whose selection ends at once is still seen.
    std::uint64_t infoItemsRun() const { return m_infoItemsRun; }
    const std::map<std::string, std::shared_ptr<OnDemandResourceRequest>>& resourceRequests() const
    {
        return m_resourceRequests;
    }
    const std::map<std::string, std::shared_ptr<OnDemandResourceRequest>>& inProgressResourceRequests() const
    {
        return m_inProgressResourceRequests;
    }
    const std::shared_ptr<InfoCategoryItem>& currentlyPlayingInfoItem() const { return m_currentlyPlayingInfoItem; }

    // Overlay hooks.
    BlurEffectStyle blurEffectStyle() const override { return BlurEffectStyle::Dark; }
    void didOpen() override;
    bool shouldClose() override;

    // InfoCategoryViewDelegate.
    bool shouldSelectInfoCategoryView(InfoCategoryView& view) override;
    void willSelectInfoCategoryView(InfoCategoryView& view) override;
    void didSelectInfoCategoryView(InfoCategoryView& view) override;
    // InfoMoviePlayerControllerDelegate.
    void infoMoviePlayerControllerDidFinish(InfoMoviePlayerController& controller) override;
    // ScrollViewDelegate.
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;

    void embeddedViewControllerWantsToClose(ViewController& controller);
    void quitCurrentDownload();

    void shouldHideInfoCategories(bool hide, std::function<void()> completion);
    void animateCategoryDesctriptionWithCompletion(std::function<void()> completion);
    void resetInfoCategoryBlurb();
    void runInfoItem(const std::shared_ptr<InfoCategoryItem>& item);
    void loadAndPlayResourcesForInfoItem(const std::shared_ptr<InfoCategoryItem>& item);
    void playClipsWithInfoCategoryItem(const std::shared_ptr<InfoCategoryItem>& item);
    void showFeedbackForm();
    void openLinkFromInfoCategoryItem(const InfoCategoryItem& item);
    void showEmbeddedControllerWithStoryboardIdentifier(const std::string& identifier);
    void hideEmbeddedController();
    void animateScrollHint();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "InfoViewController"; }

protected:
    InfoViewController() = default;

private:
    void createInfoCategories();
    void configureInfoCategoryBlurb();
    void configureEmbeddedViewContainer();
    void configureScrollHint();
    void configureOnDemandResources();
    void buildBlurbViews();
    void buildPlayerViews();
    void buildProgressViews();
    void buildEmbeddedViews();
    void buildScrollHint();
    void updateInfoCategoryConstraint(std::size_t index, bool hide, std::function<void()> completion);
    double restOffset(const InfoCategoryView& row);
    void layoutCategoryContainer();
    void fadeInAnimationForScrollHintArrow(std::size_t arrow);
    void fadeOutAnimationForScrollHintArrow(std::size_t arrow);
    void requestFinished(const std::string& tag, const std::shared_ptr<InfoCategoryItem>& item,
        const std::shared_ptr<OnDemandResourceRequest>& request, std::optional<Error> error);

    std::shared_ptr<ScrollView> m_categoryScrollView;
    std::shared_ptr<View> m_infoCategoriesContainer;
    std::vector<std::shared_ptr<InfoCategoryView>> m_infoCategoryViews;
    std::shared_ptr<View> m_embeddedViewContainer;
    std::shared_ptr<View> m_embeddedContentContainer;
    std::shared_ptr<Label> m_embeddedViewTitleLabel;
    std::shared_ptr<View> m_embeddedViewDivider;
    std::shared_ptr<LayoutConstraint> m_embeddedViewDividerWidthConstraint;
    std::shared_ptr<ViewController> m_embeddedController;
    std::shared_ptr<View> m_moviePlayerContainer;
    std::shared_ptr<InfoMoviePlayerController> m_moviePlayerController;
    std::shared_ptr<View> m_blurbContainer;
    std::shared_ptr<Label> m_categoryIndexLabel;
    std::shared_ptr<Label> m_categoryBlurbLabel;
    std::shared_ptr<View> m_categoryDivider;
    std::shared_ptr<LayoutConstraint> m_categoryBlurbRightConstraint;
    std::shared_ptr<LayoutConstraint> m_categoryIndexRightConstraint;
    std::shared_ptr<LayoutConstraint> m_categoryDividerHeightConstraint;
    std::shared_ptr<View> m_scrollHintView;
    std::array<std::shared_ptr<ImageView>, 3> m_scrollHintImageViews;
    bool m_scrollHinting = false;
    bool m_scrollHintStopAnimatingFlag = false;
    bool m_scrollHintStarted = false;
    std::shared_ptr<ProgressView> m_progressView;
    std::shared_ptr<View> m_progressContainer;
    std::shared_ptr<Label> m_progressLabel;
    std::shared_ptr<Button> m_quitDownloadButton;
    bool m_isAnimatingCategorySelection = false;
    std::uint64_t m_infoItemsRun = 0;
    // The rows are on screen or on their way there; otherwise they wait off screen to the left.
    bool m_rowsOut = false;
    std::map<std::string, std::shared_ptr<OnDemandResourceRequest>> m_resourceRequests;
    std::map<std::string, std::shared_ptr<OnDemandResourceRequest>> m_inProgressResourceRequests;
    std::map<std::string, ObserverToken> m_progressObservations;
    std::shared_ptr<InfoCategoryItem> m_currentlyPlayingInfoItem;
};
