/*
 * Shows the partner list in the help overlay's embedded area. viewDidLoad takes whatever list the
 * manager has stored. Each viewDidAppear asks the manager to download the list again, and when the
 * answer arrives on the main queue, downloadFinished rereads the stored list. A loading indicator
 * is shown only while there is nothing to show. If the list is still empty once the indicator
 * hides, an alert offers a retry, or asks the parent overlay to close this screen. Tapping a tile
 * logs an analytics event and opens its link; without a usable link it shows the app-wide "URL
 * error" alert.
 */
#include "app/help/PartnerCollectionViewController.h"

#include "app/help/InfoViewController.h"
#include "app/help/PartnerCollectionViewCell.h"
#include "app/services/AnalyticsLogger.h"
#include "app/toolkit/AlertConfirmView.h"
#include "app/toolkit/LoadingIndicator.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/system/URLOpener.h"
#include "platform/ui/CollectionViewFlowLayout.h"

PartnerCollectionViewController::PartnerCollectionViewController(
    std::shared_ptr<CollectionViewFlowLayout> layout, std::shared_ptr<PartnerManager> manager)
    : CollectionViewController(std::move(layout))
    , m_manager(std::move(manager))
{
}

std::shared_ptr<PartnerCollectionViewController> PartnerCollectionViewController::create(std::shared_ptr<PartnerManager> manager)
{
    auto layout = CollectionViewFlowLayout::create();
    layout->minimumLineSpacing = 12;
    layout->minimumInteritemSpacing = 0;
    // A null manager falls back to the shared one. Rows are 12 points apart and fill the full
    // width, so items in a row never need spacing between them.
    return std::shared_ptr<PartnerCollectionViewController>(
        new PartnerCollectionViewController(layout, manager ? manager : PartnerManager::sharedManager()));
}

void PartnerCollectionViewController::loadView()
{
    CollectionViewController::loadView();
    auto collection = collectionView();
    collection->setBackgroundColor(Color::clearColor());
    collection->setAccessibilityIdentifier("partners.list");
    // Registering a factory makes each dequeue build new tiles through
    // PartnerCollectionViewCell::create.
    collection->registerCell(PartnerCollectionViewCell::ReuseIdentifier, [] { return PartnerCollectionViewCell::create(); });
}

void PartnerCollectionViewController::viewDidLoad()
{
    assertMainThread();
    CollectionViewController::viewDidLoad();
    AnalyticsLogger::logContentViewWithName("partner list", "app section load", className());
    setTitle(Strings::localized("Share and collaborate"));
    m_collectionViewData = m_manager->partnerWidgetInfoArray();
}

void PartnerCollectionViewController::viewDidAppear(bool animated)
{
    assertMainThread();
    CollectionViewController::viewDidAppear(animated);
    downloadPartnerList();
}

void PartnerCollectionViewController::downloadPartnerList()
{
    assertMainThread();
    // The indicator appears only when nothing is shown and none is already up, so repeated
    // appearances don't stack indicators. If loadingIndicatorOfSize returns null, downloadFinished
    // later just reloads.
    if (m_collectionViewData.empty() && !m_loadingIndicator) {
        m_loadingIndicator = LoadingIndicator::loadingIndicatorOfSize(50);
        if (m_loadingIndicator)
            m_loadingIndicator->showInView(view());
    }
    // The completion's error is ignored: the outcome is judged afterwards by whether the stored
    // list is empty. The weak reference means a pending download does not keep a dismissed
    // controller alive.
    auto weak = weakFrom(this);
    m_manager->downloadAndSavePartnerListWithCompletion([weak](std::optional<Error>) {
        // The not-due answer comes at once on this thread: it is handled on the next turn all the same.
        DispatchQueue::main()->async(
            bindWeak(weak, [](PartnerCollectionViewController& self) { self.downloadFinished(); }));
    });
}

void PartnerCollectionViewController::downloadFinished()
{
    assertMainThread();
    m_collectionViewData = m_manager->partnerWidgetInfoArray();
    // The indicator is taken out of the member before it hides, so a download started during the
    // hide (such as a retry) finds none and can show a fresh one.
    auto indicator = std::move(m_loadingIndicator);
    m_loadingIndicator.reset();
    // With no indicator, the list was already on screen, so a reload is enough.
    if (!indicator) {
        collectionView()->reloadData();
        return;
    }
    auto weak = weakFrom(this);
    // The choice between reload and alert waits for the hide to finish. The controller is looked
    // up again because it may be gone by then.
    indicator->hideWithCompletion([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Any non-empty list reloads, even a stored one left over from a failed download. Only a
        // list that is still empty leads to the alert.
        if (!self->m_collectionViewData.empty()) {
            self->collectionView()->reloadData();
            return;
        }
        auto alert = AlertConfirmView::alertConfirmViewWithTitle(Strings::localized("Sorry"),
            Strings::localized("Unable to download file. Please check your internet connection."),
            Strings::localized("Cancel"), Strings::localized("Try again"));
        if (!alert)
            return;
        // The alert is held while shown, and each of its buttons releases it.
        self->m_failureAlert = alert;
        alert->setMaxWidth(300);
        alert->setBackgroundOverlayHidden(true);
        // "Try again" starts a new download. Because the list is still empty, that download shows
        // a new indicator.
        alert->confirmYesBlock = bindWeak(weak, [](PartnerCollectionViewController& self) {
            self.m_failureAlert.reset();
            self.downloadPartnerList();
        });
        // "Cancel" asks the parent overlay, which is known only weakly, to close this embedded
        // screen. Nothing happens if the overlay is gone.
        alert->confirmNoBlock = [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_failureAlert.reset();
            if (auto parent = self->m_parentInfoController.lock())
                parent->embeddedViewControllerWantsToClose(*self);
        };
        alert->showInView(self->view());
    });
}

std::int64_t PartnerCollectionViewController::numberOfItemsInSection(CollectionView&, std::int64_t section)
{
    // The list has a single section, and any other section is empty.
    return section == 0 ? std::int64_t(m_collectionViewData.size()) : 0;
}

std::shared_ptr<CollectionViewCell> PartnerCollectionViewController::cellForItemAtIndexPath(
    CollectionView& collection, IndexPath indexPath)
{
    auto cell = std::dynamic_pointer_cast<PartnerCollectionViewCell>(
        collection.dequeueReusableCell(PartnerCollectionViewCell::ReuseIdentifier, indexPath));
    auto item = std::size_t(indexPath.item());
    // An index past the data leaves the dequeued tile unconfigured.
    if (cell && item < m_collectionViewData.size()) {
        cell->configureWithPartnerWidgetInfo(m_collectionViewData[item]);
        // For example, the first tile is identified as "partners.tile.0".
        cell->setAccessibilityIdentifier("partners.tile." + std::to_string(item));
    }
    return cell;
}

std::optional<Size> PartnerCollectionViewController::sizeForItemAtIndexPath(CollectionView& collection, CollectionViewFlowLayout&, IndexPath)
{
    // Each tile spans the collection's full width at ItemHeight (160).
    return Size { collection.bounds().size.width, ItemHeight };
}

void PartnerCollectionViewController::didSelectItemAtIndexPath(CollectionView& collection, IndexPath indexPath)
{
    assertMainThread();
    // The item is deselected at once, so the tile's light-gray selected background does not stay
    // after the tap.
    collection.deselectItemAtIndexPath(indexPath, true);
    auto item = std::size_t(indexPath.item());
    if (item >= m_collectionViewData.size())
        return;
    const auto& link = m_collectionViewData[item].linkURL;
    AnalyticsLogger::logEventWithName("partner widget click",
        { { "partner url", Value(link ? link->absoluteString() : std::string()) } });
    // The link is opened only if it exists and the system says it can be opened. The result of
    // opening is ignored, and every other case falls through to the alert.
    if (link && URLOpener::canOpenURL(*link)) {
        URLOpener::openURL(*link, [](ErrorOr<void>) { });
        return;
    }
    InfoViewController::showApplicationAlert(
        Strings::localized("URL error"), Strings::localized("We're sorry but the link appears to be broken."));
}
