#pragma once
// PartnerCollectionViewController: the partner list, a column of tiles shown
// inside the help overlay under "Share and collaborate".  It shows the
// stored list at once and refreshes it (at most once an hour) each time it
// comes on screen; with nothing stored it waits behind a loading indicator
// and, when the download fails, offers "Try again" or "Cancel".  A tapped
// tile opens the partner's link; a partner without a usable link shows the
// "URL error" alert.
//
// Ownership: the help overlay holds it while embedded; it knows the overlay
// weakly.  Threading: main thread only; the download completes on another
// queue and hops to the main queue.

#include "app/help/EmbeddedInfoVIewController.h"
#include "app/help/PartnerManager.h"
#include "app/help/PartnerWidgetInfo.h"
#include "platform/ui/CollectionViewController.h"

#include <memory>
#include <vector>

class AlertConfirmView;
class LoadingIndicator;

class PartnerCollectionViewController : public CollectionViewController, public EmbeddedInfoVIewController {
public:
    static constexpr const char* StoryboardIdentifier = "PartnerCollectionViewController";
    static constexpr double ItemHeight = 160;

    // The shared manager unless another is given (tests).
    static std::shared_ptr<PartnerCollectionViewController> create(std::shared_ptr<PartnerManager> manager = nullptr);

    const std::vector<PartnerWidgetInfo>& collectionViewData() const { return m_collectionViewData; }
    std::weak_ptr<InfoViewController> parentInfoController() const override { return m_parentInfoController; }
    void setParentInfoController(std::weak_ptr<InfoViewController> controller) override
    {
        m_parentInfoController = std::move(controller);
    }
    // The indicator and the alert while shown.
    const std::shared_ptr<LoadingIndicator>& loadingIndicator() const { return m_loadingIndicator; }
    const std::shared_ptr<AlertConfirmView>& failureAlert() const { return m_failureAlert; }

    void downloadPartnerList();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t section) override;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath indexPath) override;
    std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&, IndexPath) override;
    void didSelectItemAtIndexPath(CollectionView&, IndexPath indexPath) override;
    std::string className() const override { return "PartnerCollectionViewController"; }

private:
    PartnerCollectionViewController(std::shared_ptr<CollectionViewFlowLayout> layout, std::shared_ptr<PartnerManager> manager);
    void downloadFinished();

    std::shared_ptr<PartnerManager> m_manager;
    std::vector<PartnerWidgetInfo> m_collectionViewData;
    std::weak_ptr<InfoViewController> m_parentInfoController;
    std::shared_ptr<LoadingIndicator> m_loadingIndicator;
    std::shared_ptr<AlertConfirmView> m_failureAlert;
};
