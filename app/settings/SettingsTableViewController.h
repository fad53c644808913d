#pragma once
// SettingsTableViewController: the settings table of the settings overlay,
// at the root of the overlay's navigation controller.  Six collapsible
// sections (one open at a time) edit SettingsManager's edited settings with
// swipe-open pickers and segmented controls; each change goes straight into
// the edited settings, which reach the camera when the overlay closes — but a
// change of camera is applied as soon as the camera picker closes.  It keeps
// the dependent rows (frame rate, codec, stabilisation) in step, opens and
// flashes the rows of a tapped overview area, and handles the list-like
// sections: choosing, saving and deleting presets and custom ratios, a
// preset's launcher shortcut, and the custom-ratio editor's result.
//
// Observation: SettingsManager "updatedSettings" (re-binds and reloads when
// the object is replaced) and the edited settings' "resolution" and
// "deviceFormat"; the will-apply-and-purge notification drops the latter.
// Callbacks may come from other threads and hop to the main queue.
//
// Ownership: made with the overlay and released with it; sections and cells
// are its own; delegates it gives out point back weakly.
// Threading: main thread only.

#include "app/settings/CustomAspectRatioViewControllerDelegate.h"
#include "app/settings/SettingsCellDelegate.h"
#include "app/settings/SettingsPresetCellDelegate.h"
#include "app/settings/SettingsSectionInfo.h"
#include "app/settings/SettingsSectionInfoDelegate.h"
#include "app/settings/SwipeablePickerCellDataSource.h"
#include "app/settings/SwipeablePickerCellDelegate.h"
#include "app/toolkit/QVMSwipeableCellDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/TableViewController.h"

#include <memory>
#include <optional>
#include <vector>

class AlertConfirmView;
class AspectRatio;
class NativeResolution;
class SettingsCell;
class UserSettings;
class View;

class SettingsTableViewController : public TableViewController,
                                    public SettingsCellDelegate,
                                    public SwipeablePickerCellDelegate,
                                    public SwipeablePickerCellDataSource,
                                    public QVMSwipeableCellDelegate,
                                    public CustomAspectRatioViewControllerDelegate,
                                    public SettingsSectionInfoDelegate,
                                    public SettingsPresetCellDelegate {
public:
    static constexpr const char* PlaceholderReuseIdentifier = "SettingsPlaceholderCell";
    static std::shared_ptr<SettingsTableViewController> create();
    ~SettingsTableViewController() override;

    const std::vector<std::shared_ptr<SettingsSectionInfo>>& settings();
    std::vector<long> inFrameRateValues() const;
    std::vector<long> quickZoomValues() const;
    std::vector<VideoBitRateSetting> bitRateValues() const;
    std::vector<std::shared_ptr<NativeResolution>> resolutions() const;
    std::vector<VideoCodecType> currentCodecs() const;
    std::vector<ColorSpaceType> currentColorSpaces() const;
    const std::vector<CameraDevice>& cameraDeviceValues();
    double cameraItemWidth();
    // Ultra wide, wide (or back), tele, front, of those offered.
    static std::vector<CameraDevice> orderedCameraDevices(const std::vector<CameraDevice>& offered);
    std::shared_ptr<UserSettings> updatedSettings() const;
    const std::shared_ptr<AspectRatio>& previousAspectRatio() const { return m_previousAspectRatio; }
    std::shared_ptr<SettingsSectionInfo> openSectionInfo() const { return m_openSectionInfo; }
    CameraDevice tempCameraDevice() const { return m_tempCameraDevice; }
    double lastSetFrameRate() const { return m_lastSetFrameRate; }
    std::size_t openSwipeableCellCount() const { return m_openSwipeableCells.size(); }

    void viewDidLoad() override;
    void configureView();
    void setupNotifications();
    void addObservers();
    void removeObservers();

    // Table data source and delegate.
    std::int64_t numberOfSectionsInTableView(TableView&) override;
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    double heightForHeaderInSection(TableView&, std::int64_t section) override;
    std::shared_ptr<View> viewForHeaderInSection(TableView&, std::int64_t section) override;
    void willDisplayCell(TableView&, TableViewCell& cell, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;

    void settingsCellDidChangeSegmentedControlIndex(SettingsCell& cell, int index) override;

    std::int64_t numberOfItemsForSwipeablePickerCell(SwipeablePickerCell& cell) override;
    std::int64_t selectedIndexForSwipeablePickerCell(SwipeablePickerCell& cell) override;
    std::string swipeablePickerCellTextForPickerItemAtIndex(SwipeablePickerCell& cell, std::int64_t index) override;
    void swipeablePickerCellDidSelectValueAtIndex(SwipeablePickerCell& cell, std::int64_t index) override;
    std::string swipeablePickerCellTextForValueLabelAtSelectedIndex(SwipeablePickerCell& cell, std::int64_t index) override;
    std::optional<std::string> defaultTextForValueLabelOfSwipeablePickerCell(SwipeablePickerCell& cell) override;
    double widthForSwipeablePickerCell(SwipeablePickerCell& cell) override;

    std::optional<bool> canSwipeableCellOpen(QVMSwipeableCell& cell) override;
    void swipeableCellWillOpen(QVMSwipeableCell& cell) override;
    void swipeableCellWillClose(QVMSwipeableCell& cell, bool fromLeft) override;
    void swipeableCellDidClose(QVMSwipeableCell& cell, bool fromLeft) override;
    void swipeableCell(QVMSwipeableCell& cell, bool isPartOpenFromRight, double amount) override;

    void settingsSectionInfoDidChangeSelectedRow(SettingsSectionInfo& section, std::int64_t from, std::int64_t to) override;
    void settingsSectionInfoDidOpen(SettingsSectionInfo& section) override;
    void settingsSectionInfoDidClose(SettingsSectionInfo& section) override;

    void closeOpenCells();
    void showSettingForOverviewCellIdentifier(unsigned identifier);
    void restoreFrameRateValue();
    void updateFrameRateCell();
    void updateResolutionCell();
    void updateCodecCell();
    void updateColorSpaceCell();
    void updateStabilisationCell();
    std::shared_ptr<TableViewCell> settingsCellForSetting(SettingsRowIdentifier identifier, SettingsSectionIdentifier section);

    // Lookups.
    SettingsRowIdentifier settingIdentifierForIndexPath(IndexPath indexPath);
    std::int64_t categoryIdentifierForIndexPath(IndexPath indexPath);
    std::shared_ptr<SettingsRowInfo> rowInfoForIndexPath(IndexPath indexPath);
    std::shared_ptr<SettingsSectionInfo> sectionInfoForIndexPath(IndexPath indexPath);
    std::shared_ptr<SettingsSectionInfo> sectionInfoForCategoryIdentifier(SettingsSectionIdentifier identifier);
    std::shared_ptr<AspectRatio> aspectRatioForIndexPath(IndexPath indexPath);
    std::shared_ptr<UserSettings> settingsPresetForIndexPath(IndexPath indexPath);
    std::int64_t indexOfAspectRatio(const std::shared_ptr<AspectRatio>& ratio);
    std::int64_t indexOfSettingsPreset(const std::shared_ptr<UserSettings>& preset);
    bool threeDTouchEnabled() const;

    // Presets and custom ratios.
    void handleAspectRatioUserSelectionAtIndexPath(IndexPath indexPath);
    void handlePresetUserSelectionAtIndexPath(IndexPath indexPath);
    void saveCurrentSettings();
    // The name alert's answer: false while the alert must stay for another try.
    bool savePresetNamed(const std::string& name, const std::shared_ptr<AlertConfirmView>& nameAlert = nullptr);
    void deleteAspectRatioAtIndexPath(IndexPath indexPath);
    void deletePresetAtIndexPath(IndexPath indexPath);
    bool deleteRealmObject(const std::function<ErrorOr<void>()>& deletion, IndexPath indexPath);
    void customAspectRatioViewControllerDidSaveNewAspectRatio(
        CustomAspectRatioViewController& editor, const std::shared_ptr<AspectRatio>& ratio) override;
    void customAspectRatioViewControllerDidCancel(CustomAspectRatioViewController& editor) override;
    bool settingsPresetCellWantsToBecomeShortcut(SettingsPresetCell& cell, bool shortcut) override;

    // Where alerts of this table show: the settings overlay's view.
    std::shared_ptr<View> alertHostView();
    // A refused database write, told in an alert.
    void showStorageError(const Error& error);

    std::string className() const override { return "SettingsTableViewController"; }

private:
    SettingsTableViewController() = default;
    std::weak_ptr<SettingsTableViewController> weakSelf();
    void applyCameraChange(QVMSwipeableCell& cell);
    void insertRow(SettingsSectionInfo& section, std::shared_ptr<SettingsRowInfo> row, std::int64_t position);
    std::int64_t firstRowMatching(SettingsSectionInfo& section, const std::shared_ptr<AspectRatio>& ratio);

    std::vector<std::shared_ptr<SettingsSectionInfo>> m_settings;
    std::vector<CameraDevice> m_cameraDeviceValues;
    bool m_cameraDeviceValuesMade = false;
    std::optional<double> m_cameraItemWidth;
    std::vector<std::shared_ptr<QVMSwipeableCell>> m_openSwipeableCells;
    std::shared_ptr<AspectRatio> m_previousAspectRatio;
    std::shared_ptr<SettingsSectionInfo> m_openSectionInfo;
    CameraDevice m_tempCameraDevice = CameraDevice::WideAngle;
    double m_lastSetFrameRate = 0;

    ObserverToken m_updatedSettingsObservation;
    ObserverToken m_purgeRegistration;
    ObserverToken m_autoCodecObservation; // Auto's codec follows the load
    ObserverToken m_editedSettingsObservation;
    std::shared_ptr<UserSettings> m_observedSettings;
    // The last values the edited-settings observation saw, to compare with.
    std::shared_ptr<NativeResolution> m_lastResolution;
    const void* m_lastDeviceFormat = nullptr;
};
