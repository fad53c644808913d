/*
 * Hosts the settings overlay. The overview controller fills the peek area, and a navigation
 * controller with the settings table fills the table area. Four bands show the parts of the
 * picture that the chosen aspect ratio crops away. The bands are redrawn when the edited settings'
 * ratio or resolution changes, when the edited settings object is replaced, on full-screen display
 * and on each layout. Closing the overlay applies the edited settings through the settings
 * manager, and application termination applies them as well. viewDidLoad must run first: it
 * creates the children, header label and bands that every other method uses.
 */
#include "app/settings/SettingsSplitViewController.h"

#include "app/core/model/AspectRatio.h"
#include "app/core/model/SettingsManager.h"
#include "app/services/AnalyticsLogger.h"
#include "app/settings/CustomAspectRatioViewController.h"
#include "app/settings/SettingsNotifications.h"
#include "app/settings/SettingsOverviewViewController.h"
#include "app/settings/SettingsTableViewController.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKLayout.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"

std::shared_ptr<SettingsSplitViewController> SettingsSplitViewController::create()
{
    return std::shared_ptr<SettingsSplitViewController>(new SettingsSplitViewController());
}

void SettingsSplitViewController::registerStoryboard()
{
    // Registers factories for this controller and for the custom aspect ratio screen, so the
    // storyboard lookup can build either by name and identifier.
    Storyboard::registerController(StoryboardName, StoryboardIdentifier, [] { return create(); });
    Storyboard::registerController(CustomAspectRatioViewController::StoryboardName,
        CustomAspectRatioViewController::StoryboardIdentifier, [] { return CustomAspectRatioViewController::create(); });
}

SettingsSplitViewController::~SettingsSplitViewController() = default;

std::weak_ptr<SettingsSplitViewController> SettingsSplitViewController::weakSplit()
{
    // shared_from_this throws std::bad_weak_ptr unless the controller is already owned by a shared
    // pointer, which create() ensures.
    return std::static_pointer_cast<SettingsSplitViewController>(shared_from_this());
}

const std::shared_ptr<AspectRatio>& SettingsSplitViewController::screenAspectRatio()
{
    // Built on first use and kept for the controller's lifetime; it is the reference ratio that
    // the bands are computed against.
    if (!m_screenAspectRatio)
        m_screenAspectRatio = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
    return m_screenAspectRatio;
}

std::shared_ptr<UserSettings> SettingsSplitViewController::updatedSettings() const
{
    return SettingsManager::sharedManager()->updatedSettings();
}

void SettingsSplitViewController::embed(const std::shared_ptr<ViewController>& child, View& container)
{
    // Parent first, then the view pinned to all edges of the container, then didMove, in that
    // containment order.
    addChildViewController(child);
    auto childView = child->view();
    childView->setTranslatesAutoresizingMaskIntoConstraints(false);
    container.addSubview(childView);
    VLKLayout::alignToView(childView, container.shared_from_this());
    child->didMoveToParentViewController(this);
}

// What the storyboard's segues would embed.
void SettingsSplitViewController::viewDidLoad()
{
    assertMainThread();
    PeekingOverlayViewController::viewDidLoad();
    auto root = view();
    m_settingsOverviewController = SettingsOverviewViewController::create();
    m_settingsOverviewController->setDelegate(std::static_pointer_cast<SettingsOverviewDelegate>(
        std::static_pointer_cast<SettingsSplitViewController>(shared_from_this())));
    embed(m_settingsOverviewController, *peekPreviewView());
    m_settingsTableViewController = SettingsTableViewController::create();
    m_navigationController = NavigationController::create(m_settingsTableViewController);
    m_navigationController->setDelegate(std::static_pointer_cast<NavigationControllerDelegate>(
        std::static_pointer_cast<SettingsSplitViewController>(shared_from_this())));
    embed(m_navigationController, *tableContainerView());

    m_settingsHeaderLabel = Label::create();
    m_settingsHeaderLabel->setText(Strings::localized("SETTINGS"));
    m_settingsHeaderLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    headerContainerView()->addSubview(m_settingsHeaderLabel);
    LayoutConstraint::activate({ m_settingsHeaderLabel->leadingAnchor().constraintEqualTo(headerContainerView()->leadingAnchor(), 20),
        m_settingsHeaderLabel->centerYAnchor().constraintEqualTo(headerContainerView()->centerYAnchor()) });

    // The bands mark the picture, so they lie under every panel: the header, the
    // table's rows and the overview are drawn over them (the background blur of
    // full screen goes in beneath them).
    for (std::size_t i = 0; i < 4; ++i) {
        auto guide = View::create();
        guide->setUserInteractionEnabled(false);
        // Inserting at index i puts the bands at indices 0 to 3 in creation order, below every
        // existing subview. layoutGuides treats them as top, bottom, left and right.
        root->insertSubview(guide, i);
        m_croppingGuides.push_back(guide);
    }

    // Runs after the bands exist, so they receive their colour and alpha. Observers are added
    // last, once everything they redraw is in place.
    configureView();
    addObservers();
    setupNotifications();
    AnalyticsLogger::logContentViewWithName("settings", "app section load", className(), {});
}

void SettingsSplitViewController::configureView()
{
    view()->layoutIfNeeded();
    view()->setBackgroundColor(Color::clearColor());
    headerContainerView()->setBackgroundColor(AppearanceHelper::overlayHeaderBackgroundColor());
    m_settingsHeaderLabel->setTextColor(AppearanceHelper::orangeTextColor());
    if (auto font = AppearanceHelper::lightExtFontOfSize(18))
        m_settingsHeaderLabel->setFont(*font);
    for (auto& guide : m_croppingGuides) {
        guide->setBackgroundColor(AppearanceHelper::hatchedLineColor());
        // Half-transparent, so the picture stays visible through the cropped margins.
        guide->setAlpha(0.5);
    }
    m_settingsOverviewController->parentViewDidConfigure();
}

void SettingsSplitViewController::setupNotifications()
{
    auto weak = weakSplit();
    m_updatedSettingsObservation = SettingsNotifications::observeUpdatedSettingsReplaced([weak] {
        if (auto self = weak.lock()) {
            // A new edited settings object has replaced the old one, so its keys are observed
            // afresh and the bands follow its ratio.
            self->addObservers();
            self->updateAspectRatioGuides();
        }
    });
    m_purgeRegistration = SettingsNotifications::observeWillApplyAndPurge([weak] {
        if (auto self = weak.lock())
            self->removeObservers();
    });
    // Inline, on the posting (main) thread: at termination the run loop has
    // stopped, and the overlay will never close to apply what it shows.
    m_endingRegistration = NotificationCenter::defaultCenter().addObserver(
        ApplicationWillTerminateNotification, {}, [weak](const Notification&) {
            if (auto self = weak.lock())
                self->applicationWillTerminate();
        });
}

void SettingsSplitViewController::applicationWillTerminate()
{
    assertMainThread();
    SettingsManager::sharedManager()->applyUpdatedSettingsAtEnding();
}

void SettingsSplitViewController::addObservers()
{
    auto weak = weakSplit();
    m_editedSettingsObservation = updatedSettings()->observeKeys([weak](const std::string& key) {
        // Only keys that change the cropped frame trigger a redraw; every other edit is ignored.
        if (key != "aspectRatio.ratio" && key != "aspectRatio" && key != "resolution")
            return;
        // The redraw is posted asynchronously to the main queue, so it happens after the change
        // notification returns and on the thread that owns the views.
        DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock())
                self->updateAspectRatioGuides();
        });
    });
}

void SettingsSplitViewController::removeObservers() { m_editedSettingsObservation.remove(); }

void SettingsSplitViewController::willClose()
{
    assertMainThread();
    // Open cells are closed before the manager applies the edits.
    if (m_settingsTableViewController)
        m_settingsTableViewController->closeOpenCells();
    SettingsManager::sharedManager()->applyUpdatedSettings();
}

void SettingsSplitViewController::didShowFullScreen() { updateAspectRatioGuides(); }

void SettingsSplitViewController::settingsOverviewControllerDidSelectCellWithIdentifier(SettingsOverviewViewController&, unsigned identifier)
{
    assertMainThread();
    // In display state 3 the table jumps straight to the setting. In any other state the full view
    // is shown first, and the jump happens in its completion.
    if (displayState() == 3) {
        m_settingsTableViewController->showSettingForOverviewCellIdentifier(identifier);
        return;
    }
    auto weak = weakSplit();
    showFullViewWithCompletion([weak, identifier] {
        if (auto self = weak.lock())
            self->m_settingsTableViewController->showSettingForOverviewCellIdentifier(identifier);
    });
}

void SettingsSplitViewController::settingsOverviewControllerWantsHelpForCellWithIdentifier(SettingsOverviewViewController&, unsigned identifier)
{
    assertMainThread();
    // Outside display state 3 a help request does nothing.
    if (displayState() == 3)
        m_settingsTableViewController->showSettingForOverviewCellIdentifier(identifier);
}

void SettingsSplitViewController::willShowViewController(NavigationController&, ViewController& controller, bool)
{
    assertMainThread();
    // The close button is hidden while any controller other than the settings table is on top of
    // the navigation stack.
    shouldHideCloseButton(&controller != m_settingsTableViewController.get(), nullptr);
}

// The bands are the margins of the overlay outside the frame the ratio keeps.
void SettingsSplitViewController::updateAspectRatioGuides()
{
    assertMainThread();
    auto edited = updatedSettings();
    auto ratio = edited->aspectRatio();
    if (!ratio && edited->resolution())
        ratio = edited->resolution()->aspectRatio();
    Rect bounds = view()->bounds();
    if (ratio) {
        Rect viewport = ratio->viewPortByApplyingRatioToFrame(bounds, screenAspectRatio()->ratio());
        // The bands are symmetric and come from the viewport's origin. For example, a 400 by 800
        // view whose viewport starts at (0, 100) gets top and bottom bands of 100 and side bands
        // of 0. A negative origin clamps to 0.
        m_topCropHeight = m_bottomCropHeight = std::max(0.0, viewport.y());
        m_leftCropWidth = m_rightCropWidth = std::max(0.0, viewport.x());
    } else {
        m_topCropHeight = m_bottomCropHeight = m_leftCropWidth = m_rightCropWidth = 0;
    }
    layoutGuides();
}

// The bands follow the overlay's size, so they stand from the first preview on.
void SettingsSplitViewController::viewDidLayoutSubviews()
{
    PeekingOverlayViewController::viewDidLayoutSubviews();
    // Skips layouts that happen before viewDidLoad has created the bands.
    if (!m_croppingGuides.empty())
        updateAspectRatioGuides();
}

void SettingsSplitViewController::layoutGuides()
{
    // Does nothing unless all four bands exist.
    if (m_croppingGuides.size() != 4)
        return;
    Rect bounds = view()->bounds();
    m_croppingGuides[0]->setFrame(Rect(0, 0, bounds.width(), m_topCropHeight));
    m_croppingGuides[1]->setFrame(Rect(0, bounds.height() - m_bottomCropHeight, bounds.width(), m_bottomCropHeight));
    // The side bands fill only the space between the top and bottom bands, so the corners are not
    // covered twice. With 400 by 800 and top and bottom bands of 100, the side bands are 600 tall
    // starting at y 100, and the bottom band starts at y 700.
    m_croppingGuides[2]->setFrame(Rect(0, m_topCropHeight, m_leftCropWidth, bounds.height() - m_topCropHeight - m_bottomCropHeight));
    m_croppingGuides[3]->setFrame(Rect(bounds.width() - m_rightCropWidth, m_topCropHeight, m_rightCropWidth,
        bounds.height() - m_topCropHeight - m_bottomCropHeight));
}
