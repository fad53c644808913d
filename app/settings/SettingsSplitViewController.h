#pragma once
// SettingsSplitViewController: the settings overlay.  A peeking overlay
// whose preview panel holds the settings overview and whose content holds a
// navigation controller with the settings table at its root.  While it is
// open four hatched bands at the edges show what the chosen aspect ratio
// keeps of the picture.  However it closes, it first closes any open picker
// (a camera picker applies its camera) and then has SettingsManager apply
// the edited settings; when the app ends with it open, SettingsManager
// stores the edited settings there and then, as closing would have.  A tap
// on an overview area opens it full screen and shows the matching rows.
//
// Observation: SettingsManager "updatedSettings" and the edited settings'
// "aspectRatio", "aspectRatio.ratio" and "resolution"; reactions on the main
// queue; the will-apply-and-purge notification drops the latter.
//
// Ownership: made from the "settings" storyboard for each opening and
// released after it closes; it owns its two embedded controllers.
// Threading: main thread only.

#include "app/overlay/PeekingOverlayViewController.h"
#include "app/settings/SettingsOverviewDelegate.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/NavigationController.h"

#include <memory>
#include <vector>

class AspectRatio;
class Label;
class SettingsOverviewViewController;
class SettingsTableViewController;
class UserSettings;

class SettingsSplitViewController : public PeekingOverlayViewController,
                                    public SettingsOverviewDelegate,
                                    public NavigationControllerDelegate {
public:
    static constexpr const char* StoryboardName = "settings";
    static constexpr const char* StoryboardIdentifier = "SettingsSplitViewControllerSliding";
    static std::shared_ptr<SettingsSplitViewController> create();
    // Registers the overlay and the custom-ratio editor with the storyboard registry.
    static void registerStoryboard();
    ~SettingsSplitViewController() override;

    // Top, bottom, left, right.
    const std::vector<std::shared_ptr<View>>& croppingGuides() const { return m_croppingGuides; }
    double topCropHeight() const { return m_topCropHeight; }
    double bottomCropHeight() const { return m_bottomCropHeight; }
    double leftCropWidth() const { return m_leftCropWidth; }
    double rightCropWidth() const { return m_rightCropWidth; }
    Label* settingsHeaderLabel() const { return m_settingsHeaderLabel.get(); }
    const std::shared_ptr<AspectRatio>& screenAspectRatio();
    std::shared_ptr<UserSettings> updatedSettings() const;
    SettingsOverviewViewController* settingsOverviewController() const { return m_settingsOverviewController.get(); }
    SettingsTableViewController* settingsTableViewController() const { return m_settingsTableViewController.get(); }
    NavigationController* settingsNavigationController() const { return m_navigationController.get(); }

    bool prefersHomeIndicatorAutoHidden() const { return false; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void configureView();
    void setupNotifications();
    void addObservers();
    void removeObservers();
    void willClose() override;
    void applicationWillTerminate();
    void didShowFullScreen() override;
    void updateAspectRatioGuides();

    void settingsOverviewControllerDidSelectCellWithIdentifier(SettingsOverviewViewController& overview, unsigned identifier) override;
    void settingsOverviewControllerWantsHelpForCellWithIdentifier(SettingsOverviewViewController& overview, unsigned identifier) override;
    void willShowViewController(NavigationController& navigation, ViewController& controller, bool animated) override;

    std::string className() const override { return "SettingsSplitViewController"; }

private:
    SettingsSplitViewController() = default;
    std::weak_ptr<SettingsSplitViewController> weakSplit();
    void embed(const std::shared_ptr<ViewController>& child, View& container);
    void layoutGuides();

    std::vector<std::shared_ptr<View>> m_croppingGuides;
    double m_topCropHeight = 0;
    double m_bottomCropHeight = 0;
    double m_leftCropWidth = 0;
    double m_rightCropWidth = 0;
    std::shared_ptr<Label> m_settingsHeaderLabel;
    std::shared_ptr<AspectRatio> m_screenAspectRatio;
    std::shared_ptr<SettingsOverviewViewController> m_settingsOverviewController;
    std::shared_ptr<SettingsTableViewController> m_settingsTableViewController;
    std::shared_ptr<NavigationController> m_navigationController;
    ObserverToken m_updatedSettingsObservation;
    ObserverToken m_purgeRegistration;
    ObserverToken m_editedSettingsObservation;
    ObserverToken m_endingRegistration;
};
