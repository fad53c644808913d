/*
 * Drives the settings table. It has six sections, whose index equals their identifier; the second
 * lists the stored aspect ratios plus an add row, and the last lists the stored presets plus a
 * save row. Only one section is open at a time, and its rows become picker, segmented,
 * aspect-ratio or preset cells. Every cell edit writes directly into SettingsManager's updated
 * settings. Rows that depend on other settings are refreshed by hand, or through observation of
 * that object's resolution and device format. Swipeable rows are tracked so that only one stays
 * open; closing one applies a camera choice or deletes a stored ratio or preset.
 */
#include "app/settings/SettingsTableViewController.h"

#include "app/core/capture/MovieWriterNotifications.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/SettingsManager.h"
#include "app/services/AnalyticsLogger.h"
#include "app/settings/AspectRatioCell.h"
#include "app/settings/CustomAspectRatioViewController.h"
#include "app/settings/SettingsAlerts.h"
#include "app/settings/SettingsCell.h"
#include "app/settings/SettingsNotifications.h"
#include "app/settings/SettingsPresetCell.h"
#include "app/settings/SettingsSectionHeaderView.h"
#include "app/settings/SettingsStorage.h"
#include "app/settings/SettingsSwipeablePickerCell.h"
#include "app/toolkit/AlertConfirmView.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {

using R = SettingsRowIdentifier;
using S = SettingsSectionIdentifier;

// The accessibility name comes from the row's numeric value; for example, row value 3 gives
// "settings.row.3".
std::string rowIdentifierName(R row) { return "settings.row." + std::to_string(static_cast<long>(row)); }

// Numbers compare by value, whatever their type.
template <typename List, typename T> std::int64_t positionOf(const List& list, T value)
{
    // A linear scan where the first equal item wins, and NotFound is returned when nothing
    // matches. Comparing as doubles lets a list of longs match a double setting; for example, 30
    // matches 30.0.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (static_cast<double>(list[i]) == static_cast<double>(value))
            return std::int64_t(i);
    return NotFound;
}

// `listed` is the number of cameras offered. With fewer than three, the wide lens is called Back:
// wide plus front gives Back and Front, while ultra wide, wide and front gives Wide. Devices not
// named here get an empty name.
std::string cameraName(CameraDevice camera, std::size_t listed)
{
    switch (camera) {
    case CameraDevice::WideAngle: return listed < 3 ? "Back" : "Wide";
    case CameraDevice::Telephoto: return "Tele";
    case CameraDevice::Front: return "Front";
    case CameraDevice::UltraWide: return "Ultra Wide";
    default: return "";
    }
}

// %g drops trailing zeros, so 30.0 shows as "30" and 0.5 as "0.5".
std::string numberText(double value) { return format("%g", value); }

// A codec or colour space the chosen format cannot carry shows as the one the
// camera will use instead; automatic stays automatic.
VideoCodecType codecInUse(const UserSettings& settings)
{
    // For example, a chosen codec the format cannot carry maps to actualVideoCodecType's answer.
    // If that answer is Automatic, the chosen codec is kept instead.
    auto chosen = settings.videoCodecType();
    auto used = chosen == VideoCodecType::Automatic ? chosen : settings.actualVideoCodecType();
    return used == VideoCodecType::Automatic ? chosen : used;
}

ColorSpaceType colorSpaceInUse(const UserSettings& settings)
{
    auto chosen = settings.colorSpaceType();
    auto used = chosen == ColorSpaceType::Automatic ? chosen : settings.actualColorSpaceType();
    return used == ColorSpaceType::Automatic ? chosen : used;
}

std::string codecInUseText(const UserSettings& settings)
{
    // The text comes from the settings' own display value, not from a name looked up for
    // codecInUse.
    return settings.videoCodecInUseDisplayValue();
}

std::string colorSpaceInUseText(const UserSettings& settings)
{
    return UserSettings::nameForColorSpace(colorSpaceInUse(settings));
}

// The strip rests on what the row says will be recorded; a choice the format
// cannot carry stays chosen underneath.
template <typename List, typename Value> std::int64_t positionInUse(const List& list, Value inUse, Value chosen)
{
    // For example, if the in-use codec is in the list, the strip rests there; if not, it rests on
    // the chosen codec; if neither is listed, the result is NotFound.
    auto found = positionOf(list, inUse);
    return found == NotFound ? positionOf(list, chosen) : found;
}

bool supportsMultipleCodecs()
{
    auto manager = VideoCaptureSessionManager::sharedManager();
    // False when no shared capture manager exists; updateCodecCell then does nothing.
    return manager && manager->deviceSupportsMultipleVideoCodecs();
}

bool supportsMultipleColorSpaces()
{
    auto manager = VideoCaptureSessionManager::sharedManager();
    return manager && manager->deviceSupportsMultipleColorSpaces();
}

}

std::shared_ptr<SettingsTableViewController> SettingsTableViewController::create()
{
    // Made through a shared_ptr because weakSelf, settings() and the delegate casts all rely on
    // shared_from_this.
    return std::shared_ptr<SettingsTableViewController>(new SettingsTableViewController());
}

SettingsTableViewController::~SettingsTableViewController() = default;

std::weak_ptr<SettingsTableViewController> SettingsTableViewController::weakSelf()
{
    return std::static_pointer_cast<SettingsTableViewController>(shared_from_this());
}

// Lists.

const std::vector<std::shared_ptr<SettingsSectionInfo>>& SettingsTableViewController::settings()
{
    // The sections are built on the first call and cached. Later inserts and erases change these
    // same section objects, and stored rows are never read again.
    if (!m_settings.empty())
        return m_settings;
    // The controller is set as each section's delegate, so opening, closing and selection changes
    // come back to the settingsSectionInfo methods below.
    auto self = std::static_pointer_cast<SettingsSectionInfoDelegate>(
        std::static_pointer_cast<SettingsTableViewController>(shared_from_this()));
    auto ratios = SettingsSectionInfo::createWithSectionIdentifier(1, self);
    for (auto& ratio : SettingsStorage::storedAspectRatios())
        ratios->rows().push_back(SettingsRowInfo::createWithAspectRatio(ratio));
    // The add row is always last in the ratio section; new custom ratios are inserted just above
    // it.
    ratios->rows().push_back(SettingsRowInfo::createWithAspectRatioIdentifier(AspectRatioIdentifier::AddCustomRatio));
    auto presets = SettingsSectionInfo::createWithSectionIdentifier(5, self);
    for (auto& preset : SettingsStorage::storedPresets())
        presets->rows().push_back(SettingsRowInfo::createWithUserSettings(preset));
    // A row with no user settings is the save row; it stays last in the preset section.
    presets->rows().push_back(SettingsRowInfo::createWithUserSettings(nullptr));
    // The vector order is the identifier order, so sectionInfoForCategoryIdentifier can index this
    // vector directly by identifier.
    m_settings = { SettingsSectionInfo::createWithSectionIdentifier(0, self), ratios,
        SettingsSectionInfo::createWithSectionIdentifier(2, self), SettingsSectionInfo::createWithSectionIdentifier(3, self),
        SettingsSectionInfo::createWithSectionIdentifier(4, self), presets };
    return m_settings;
}

std::shared_ptr<UserSettings> SettingsTableViewController::updatedSettings() const
{
    // The current edited settings are fetched from the manager on every call, so an object
    // replaced by a preset or a purge is picked up at once.
    return SettingsManager::sharedManager()->updatedSettings();
}

std::vector<long> SettingsTableViewController::inFrameRateValues() const
{
    // This list and the ones below are recomputed from the edited settings on every call, so
    // picker counts and texts follow the latest resolution, frame rate, codec or colour space.
    return updatedSettings()->frameRateValuesForCurrentConfiguration();
}

std::vector<long> SettingsTableViewController::quickZoomValues() const
{
    return updatedSettings()->quickZoomValuesForCurrentConfiguration();
}

std::vector<VideoBitRateSetting> SettingsTableViewController::bitRateValues() const
{
    return updatedSettings()->videoBitRateValuesForCurrentConfiguration();
}

std::vector<std::shared_ptr<NativeResolution>> SettingsTableViewController::resolutions() const
{
    return updatedSettings()->resolutionsForCurrentConfiguration();
}

std::vector<VideoCodecType> SettingsTableViewController::currentCodecs() const
{
    return updatedSettings()->videoCodecsForCurrentConfiguration();
}

std::vector<ColorSpaceType> SettingsTableViewController::currentColorSpaces() const
{
    return updatedSettings()->colorSpacesForCurrentConfiguration();
}

// The order of the lenses on the phone's back, then the front.
std::vector<CameraDevice> SettingsTableViewController::orderedCameraDevices(const std::vector<CameraDevice>& offered)
{
    std::vector<CameraDevice> ordered;
    // The order is fixed: UltraWide, Wide, Tele, Front. Offered devices outside these four are
    // dropped; for example, {Front, WideAngle} becomes {WideAngle, Front}.
    for (auto camera : { CameraDevice::UltraWide, CameraDevice::WideAngle, CameraDevice::Telephoto, CameraDevice::Front })
        if (std::find(offered.begin(), offered.end(), camera) != offered.end())
            ordered.push_back(camera);
    return ordered;
}

// "Ultra Wide" is wider than a camera's usual slot: every name fits its own,
// in the bolder face of the centred item.
double SettingsTableViewController::cameraItemWidth()
{
    // Measured once and cached; the camera list it measures is cached too, so the width does not
    // change while this controller lives.
    if (m_cameraItemWidth)
        return *m_cameraItemWidth;
    // The width is at least 50. Each name is measured at 13 points, rounded up and padded by 10,
    // and the widest wins; for example, a name 63.2 wide gives 74.
    double width = 50;
    auto measure = Label::create();
    if (auto font = AppearanceHelper::medCondFontOfSize(13))
        measure->setFont(*font);
    auto& cameras = cameraDeviceValues();
    for (auto camera : cameras) {
        measure->setText(Strings::localized(cameraName(camera, cameras.size())));
        width = std::max(width, std::ceil(measure->intrinsicContentSize().width) + 10);
    }
    m_cameraItemWidth = width;
    return width;
}

const std::vector<CameraDevice>& SettingsTableViewController::cameraDeviceValues()
{
    // Filled once from the cameras offered when first asked, and not recomputed after that.
    if (!m_cameraDeviceValuesMade) {
        m_cameraDeviceValuesMade = true;
        m_cameraDeviceValues = orderedCameraDevices(updatedSettings()->cameraDeviceValuesForCurrentConfiguration());
    }
    return m_cameraDeviceValues;
}

// Life cycle.

void SettingsTableViewController::viewDidLoad()
{
    assertMainThread();
    TableViewController::viewDidLoad();
    // Starting from the edited camera means that closing the camera picker without a change
    // reapplies the same camera.
    m_tempCameraDevice = updatedSettings()->cameraDevice();
    // Zero means no frame rate has been picked on this screen yet, so restoreFrameRateValue leaves
    // the frame rate alone.
    m_lastSetFrameRate = 0;
    configureView();
    addObservers();
    setupNotifications();
}

void SettingsTableViewController::configureView()
{
    auto table = tableView();
    table->setAccessibilityIdentifier("settings.table");
    table->setRowHeight(44);
    table->setBackgroundColor(Color::clearColor());
    // Each reuse identifier builds its cell in code. The placeholder serves rows that have no row
    // info.
    table->registerCell(SettingsCell::ReuseIdentifier, [] { return SettingsCell::create(); });
    table->registerCell(SwipeablePickerCell::ReuseIdentifier, [] { return SettingsSwipeablePickerCell::create(); });
    table->registerCell(AspectRatioCell::ReuseIdentifier, [] { return AspectRatioCell::create(); });
    table->registerCell(SettingsPresetCell::ReuseIdentifier, [] { return SettingsPresetCell::create(); });
    table->registerCell(PlaceholderReuseIdentifier, [] { return TableViewCell::create(PlaceholderReuseIdentifier); });
    table->registerHeaderFooter(SettingsSectionHeaderView::ReuseIdentifier, [] { return SettingsSectionHeaderView::create(); });
}

void SettingsTableViewController::setupNotifications()
{
    auto weak = weakSelf();
    // Once the edited object is replaced, observation moves to the new object and every row
    // reloads, because each cell reads its value from that object.
    m_updatedSettingsObservation = SettingsNotifications::observeUpdatedSettingsReplaced([weak] {
        if (auto self = weak.lock()) {
            self->addObservers();
            self->tableView()->reloadData();
        }
    });
    // Observation of the edited object stops before the manager applies and purges it.
    m_purgeRegistration = SettingsNotifications::observeWillApplyAndPurge([weak] {
        if (auto self = weak.lock())
            self->removeObservers();
    });
    // Posted on main.
    m_autoCodecObservation = NotificationCenter::defaultCenter().addObserver(
        AutoVideoCodecChangedNotification, {}, [weak](const Notification&) {
            if (auto self = weak.lock())
                self->updateCodecCell();
        });
}

void SettingsTableViewController::addObservers()
{
    auto edited = updatedSettings();
    // The old observation is removed first. The resolution and device format seen now become the
    // baseline, so only later changes refresh rows.
    m_editedSettingsObservation.remove();
    m_observedSettings = edited;
    m_lastResolution = edited->resolution();
    m_lastDeviceFormat = edited->deviceFormat().get();
    auto weak = weakSelf();
    std::weak_ptr<UserSettings> weakSettings = edited;
    // Only the resolution and device format keys matter, and the reactions are moved to the main
    // queue. A reaction whose settings object is no longer m_observedSettings, because it was
    // replaced or removed meanwhile, does nothing.
    m_editedSettingsObservation = edited->observeKeys([weak, weakSettings](const std::string& key) {
        if (key != "resolution" && key != "deviceFormat")
            return;
        DispatchQueue::main()->async([weak, weakSettings, key] {
            auto self = weak.lock();
            auto settings = weakSettings.lock();
            if (!self || !settings || settings != self->m_observedSettings)
                return;
            if (key == "resolution") {
                auto resolution = settings->resolution();
                // The same pointer or an equal value counts as unchanged; for example, an equal
                // resolution set again as a new object does not refresh the frame rate row.
                bool same = resolution == self->m_lastResolution
                    || (resolution && self->m_lastResolution && resolution->isEqual(*self->m_lastResolution));
                self->m_lastResolution = resolution;
                if (!same)
                    self->updateFrameRateCell();
            } else {
                auto format = settings->deviceFormat().get();
                // Device formats are compared by pointer only.
                bool same = format == self->m_lastDeviceFormat;
                self->m_lastDeviceFormat = format;
                if (!same)
                    self->updateStabilisationCell();
            }
        });
    });
}

void SettingsTableViewController::removeObservers()
{
    m_editedSettingsObservation.remove();
    // Clearing the observed object also makes any reaction already queued on the main queue return
    // without effect.
    m_observedSettings.reset();
}

// Table.

std::int64_t SettingsTableViewController::numberOfSectionsInTableView(TableView&) { return std::int64_t(settings().size()); }

std::int64_t SettingsTableViewController::numberOfRowsInSection(TableView&, std::int64_t section)
{
    auto info = sectionInfoForCategoryIdentifier(static_cast<S>(section));
    // A closed section reports zero rows but still shows its header.
    return info && info->open() ? info->rowCount() : 0;
}

double SettingsTableViewController::heightForHeaderInSection(TableView& table, std::int64_t)
{
    // Each header takes an equal share of the table height, rounded up after a float conversion.
    // For example, 600 points over six sections gives 100, and 620 gives 104 (from 103.33).
    return std::ceil(static_cast<float>(table.bounds().height() / double(settings().size())));
}

std::shared_ptr<View> SettingsTableViewController::viewForHeaderInSection(TableView& table, std::int64_t section)
{
    auto header = std::static_pointer_cast<SettingsSectionHeaderView>(
        table.dequeueReusableHeaderFooterView(SettingsSectionHeaderView::ReuseIdentifier));
    auto info = sectionInfoForCategoryIdentifier(static_cast<S>(section));
    header->setSectionInfo(info);
    // The section keeps its header so that opening and closing can show it as selected or
    // unselected.
    if (info)
        info->setHeaderView(header);
    return header;
}

std::shared_ptr<TableViewCell> SettingsTableViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath)
{
    auto section = sectionInfoForIndexPath(indexPath);
    // A closed section, or a row past the section's rows, gets the empty placeholder cell.
    auto row = section && section->open() && indexPath.row < section->rowCount() ? section->rows()[std::size_t(indexPath.row)] : nullptr;
    if (!row)
        return table.dequeueReusableCell(PlaceholderReuseIdentifier, indexPath);
    auto self = std::static_pointer_cast<SettingsTableViewController>(shared_from_this());
    auto edited = updatedSettings();
    // `last` marks the save row in the preset section.
    bool last = indexPath.row == section->rowCount() - 1;
    switch (row->cellType()) {
    case SettingsCellType::Preset: {
        auto cell = std::static_pointer_cast<SettingsPresetCell>(table.dequeueReusableCell(SettingsPresetCell::ReuseIdentifier, indexPath));
        cell->setDelegate(std::static_pointer_cast<QVMSwipeableCellDelegate>(self));
        cell->setPresetDelegate(std::static_pointer_cast<SettingsPresetCellDelegate>(self));
        // Rows 0 and 1 and the save row cannot be swiped open from the left, which matches
        // deletePresetAtIndexPath skipping rows below 2.
        cell->setCannotOpenFromLeft(indexPath.row == 0 || indexPath.row == 1 || last);
        bool pressure = threeDTouchEnabled();
        // With force touch, any row except the save row can open from the right; without force
        // touch, no row can.
        cell->setCannotOpenFromRight(pressure ? last : true);
        cell->setForceTouchAvailable(pressure);
        cell->configureWithUserSettings(row->userSettings());
        // Preset rows are named "settings.preset.<name>", and the save row is named
        // "settings.preset.save".
        auto name = row->userSettings() ? "settings.preset." + row->userSettings()->name().value_or("") : std::string("settings.preset.save");
        cell->setAccessibilityIdentifier(name);
        cell->shortcutControl()->setAccessibilityIdentifier(name + ".shortcut");
        return cell;
    }
    case SettingsCellType::AspectRatio: {
        auto cell = std::static_pointer_cast<AspectRatioCell>(table.dequeueReusableCell(AspectRatioCell::ReuseIdentifier, indexPath));
        cell->setDelegate(std::static_pointer_cast<QVMSwipeableCellDelegate>(self));
        auto& ratio = *row->aspectRatio();
        // Only custom ratios can be swiped open toward the delete area.
        cell->setCannotOpenFromLeft(ratio.identifier() != AspectRatioIdentifier::Custom);
        cell->configureWithAspectRatio(ratio);
        // Ratio rows other than the add row are named by row number, so the names shift when rows
        // are inserted or deleted.
        cell->setAccessibilityIdentifier(ratio.identifier() == AspectRatioIdentifier::AddCustomRatio
                ? std::string("settings.ratio.add")
                : "settings.ratio." + std::to_string(indexPath.row));
        return cell;
    }
    case SettingsCellType::Picker: {
        auto cell = std::static_pointer_cast<SwipeablePickerCell>(table.dequeueReusableCell(SwipeablePickerCell::ReuseIdentifier, indexPath));
        cell->setSwipablePickerCellDelegate(std::static_pointer_cast<SwipeablePickerCellDelegate>(self));
        cell->setSwipablePickerCellDataSource(std::static_pointer_cast<SwipeablePickerCellDataSource>(self));
        cell->setDelegate(std::static_pointer_cast<QVMSwipeableCellDelegate>(self));
        // Clears any value text left over from a reused cell.
        cell->valueLabel()->setText({});
        // The title depends on timelapse, which is why toggling timelapse reloads the whole table.
        auto title = SettingsSectionInfo::rowTitle(row->settingsIdentifier(), AppearanceHelper::isSmallScreenWidth(), edited->timelapse());
        cell->titleLabel()->setText(Strings::localized(title));
        auto name = rowIdentifierName(row->settingsIdentifier());
        cell->setAccessibilityIdentifier(name);
        cell->collectionView()->setAccessibilityIdentifier(name + ".control");
        cell->toggleButton()->setAccessibilityIdentifier(name + ".toggle");
        cell->valueLabel()->setAccessibilityIdentifier(name + ".value");
        // The index path given here is what the data-source methods below read back through
        // cell.indexPath().
        cell->configureWithIndexPath(indexPath, true);
        return cell;
    }
    // Value and segmented rows fall through to the SettingsCell setup below the switch.
    case SettingsCellType::Value:
    case SettingsCellType::DoubleSegment:
    case SettingsCellType::TripleSegment:
        break;
    }
    auto cell = std::static_pointer_cast<SettingsCell>(table.dequeueReusableCell(SettingsCell::ReuseIdentifier, indexPath));
    cell->setDelegate(std::static_pointer_cast<SettingsCellDelegate>(self));
    // The cell type's raw value is passed as the cell style.
    cell->configureWithStyle(static_cast<unsigned>(row->cellType()), indexPath, false);
    auto identifier = row->settingsIdentifier();
    bool small = AppearanceHelper::isSmallScreenWidth();
    std::string title = Strings::localized(SettingsSectionInfo::rowTitle(identifier, small, false));
    std::vector<std::string> segments;
    // Rows not handled in the switch below get the first segment, enabled.
    int selected = 0;
    bool enabled = true;
    auto localizedPair = [](const char* a, const char* b) { return std::vector<std::string> { Strings::localized(a), Strings::localized(b) }; };
    switch (identifier) {
    // A boolean setting becomes segment 0 or 1.
    case R::Timelapse: segments = localizedPair("Off", "On"); selected = edited->timelapse(); break;
    case R::OriginalFile:
        segments = localizedPair("Keep", "Crop");
        selected = int(edited->fileProcessType());
        // Keep and Crop are enabled only while a ratio is chosen;
        // handleAspectRatioUserSelectionAtIndexPath applies the same rule when the ratio changes.
        enabled = edited->aspectRatio() != nullptr;
        break;
    case R::AudioFormat: segments = { "AAC", "ALAC", "PCM" }; selected = int(edited->audioFormatSetting()); break;
    case R::SampleRate:
        segments = localizedPair("Standard", "High");
        // Only 48000 maps to High; any other rate shows Standard.
        selected = edited->audioSampleRateSetting() == AudioSampleRateSetting::Rate48000 ? 1 : 0;
        break;
    case R::Stabilization:
        segments = localizedPair("Off", "On");
        selected = edited->stabilisationOn();
        enabled = edited->isStabilisationSupported();
        break;
    case R::Orientation:
        segments = { Strings::localized("Auto"), Strings::localized("Left"), Strings::localized("Right") };
        selected = int(edited->cameraOrientation());
        break;
    case R::FramingGuide: segments = localizedPair("Off", "On"); selected = edited->framingGridOn(); break;
    case R::LimitShutterSpeed: segments = localizedPair("Off", "On"); selected = edited->lockExposureDurationToFrameRate(); break;
    case R::GestureAreas:
        title = SettingsSectionInfo::rowTitle(identifier, small, false);
        segments = { "Off", "On" };
        selected = edited->gestureAreaOverlayOn();
        break;
    default: break;
    }
    cell->nameLabel()->setText(title);
    if (auto* control = cell->visibleSegmentedControl()) {
        // Titles are set only for segments that the visible control has; extra titles or segments
        // are left unchanged.
        for (std::size_t i = 0; i < segments.size() && i < control->numberOfSegments(); ++i)
            control->setTitle(segments[i], i);
        control->setSelectedSegmentIndex(selected);
        control->setEnabled(enabled);
        control->setAccessibilityIdentifier(rowIdentifierName(identifier) + ".control");
    }
    cell->setAccessibilityIdentifier(rowIdentifierName(identifier));
    return cell;
}

void SettingsTableViewController::willDisplayCell(TableView&, TableViewCell& cell, IndexPath indexPath)
{
    assertMainThread();
    // The selected look is applied whenever a cell is shown, so a reused cell does not keep
    // another row's look.
    auto* settingsCell = dynamic_cast<SettingsCellProtocol*>(&cell);
    auto section = sectionInfoForIndexPath(indexPath);
    if (settingsCell && section)
        settingsCell->setSelectedSettingCell(indexPath.row == section->selectedRow(), false);
}

void SettingsTableViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath)
{
    assertMainThread();
    // The table's own selection is cleared at once; the selected look comes from
    // setSelectedSettingCell instead.
    table.deselectRowAtIndexPath(indexPath, false);
    // Only taps on ratio and preset rows do anything; setting rows are changed through their
    // controls.
    if (indexPath.section == std::int64_t(S::AspectRatio))
        handleAspectRatioUserSelectionAtIndexPath(indexPath);
    else if (indexPath.section == std::int64_t(S::Presets))
        handlePresetUserSelectionAtIndexPath(indexPath);
}

// Segmented controls.

void SettingsTableViewController::settingsCellDidChangeSegmentedControlIndex(SettingsCell& cell, int index)
{
    assertMainThread();
    // Any row left swiped open is closed before the change is written.
    closeOpenCells();
    auto edited = updatedSettings();
    switch (settingIdentifierForIndexPath(cell.indexPath())) {
    case R::Timelapse:
        // Timelapse changes the frame-rate list and the row titles, so the whole table reloads and
        // the frame rate row is then brought to the user's attention.
        edited->setTimelapse(index == 1);
        tableView()->reloadData();
        showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::FrameRate));
        break;
    // The segment index is cast directly to the enum, so the segment order must match the enum
    // values.
    case R::OriginalFile: edited->setFileProcessType(static_cast<FileProcessType>(index)); break;
    case R::AudioFormat: edited->setAudioFormatSetting(static_cast<AudioFormatSetting>(index)); break;
    case R::SampleRate: edited->setAudioSampleRateSetting(static_cast<AudioSampleRateSetting>(index)); break;
    case R::Orientation: edited->setCameraOrientation(static_cast<CameraOrientation>(index)); break;
    case R::Stabilization: edited->setStabilisationOn(index == 1); break;
    case R::FramingGuide: edited->setFramingGridOn(index == 1); break;
    case R::LimitShutterSpeed: edited->setLockExposureDurationToFrameRate(index == 1); break;
    case R::GestureAreas: edited->setGestureAreaOverlayOn(index == 1); break;
    default: break;
    }
}

// Pickers.

std::int64_t SettingsTableViewController::numberOfItemsForSwipeablePickerCell(SwipeablePickerCell& cell)
{
    // Rows with no picker list, including rows without a setting, report no items.
    switch (settingIdentifierForIndexPath(cell.indexPath())) {
    case R::Camera: return std::int64_t(cameraDeviceValues().size());
    case R::Resolution: return std::int64_t(resolutions().size());
    case R::FrameRate: return std::int64_t(inFrameRateValues().size());
    case R::BitRate: return std::int64_t(bitRateValues().size());
    case R::PreferredCodec: return std::int64_t(currentCodecs().size());
    case R::PreferredColorSpace: return std::int64_t(currentColorSpaces().size());
    case R::FirstQuickZoom:
    case R::SecondQuickZoom: return std::int64_t(quickZoomValues().size());
    default: return 0;
    }
}

std::int64_t SettingsTableViewController::selectedIndexForSwipeablePickerCell(SwipeablePickerCell& cell)
{
    auto edited = updatedSettings();
    switch (settingIdentifierForIndexPath(cell.indexPath())) {
    case R::Camera: {
        auto& cameras = cameraDeviceValues();
        auto found = std::find(cameras.begin(), cameras.end(), edited->cameraDevice());
        // A camera that is not in the offered list gives NotFound.
        return found == cameras.end() ? NotFound : std::int64_t(found - cameras.begin());
    }
    case R::Resolution: {
        auto list = resolutions();
        auto current = edited->resolution();
        // Resolutions are matched by value with isEqual, not by pointer.
        for (std::size_t i = 0; current && i < list.size(); ++i)
            if (list[i]->isEqual(*current))
                return std::int64_t(i);
        return NotFound;
    }
    case R::FrameRate:
        // In timelapse the same list holds seconds-per-frame values, so the seconds per frame are
        // looked up instead of the frame rate.
        return positionOf(inFrameRateValues(), edited->timelapse() ? double(edited->timelapseSecondsPerFrame()) : edited->frameRate());
    case R::BitRate: return positionOf(bitRateValues(), edited->videoBitRateSetting());
    case R::PreferredCodec:
        return positionInUse(currentCodecs(), codecInUse(*edited), edited->videoCodecType());
    case R::PreferredColorSpace:
        return positionInUse(currentColorSpaces(), colorSpaceInUse(*edited), edited->colorSpaceType());
    case R::FirstQuickZoom: return positionOf(quickZoomValues(), edited->quickZoomStep1());
    case R::SecondQuickZoom: return positionOf(quickZoomValues(), edited->quickZoomStep2());
    default: return 0;
    }
}

std::string SettingsTableViewController::swipeablePickerCellTextForPickerItemAtIndex(SwipeablePickerCell& cell, std::int64_t index)
{
    // Checked on every call, so an index from an outdated list gives empty text rather than going
    // out of range.
    if (index < 0 || index >= numberOfItemsForSwipeablePickerCell(cell))
        return {};
    auto i = std::size_t(index);
    switch (settingIdentifierForIndexPath(cell.indexPath())) {
    case R::Camera: return Strings::localized(cameraName(cameraDeviceValues()[i], cameraDeviceValues().size()));
    case R::Resolution: {
        auto r = resolutions()[i];
        // For example, "1920 x 1080".
        return format("%ld x %ld", r->width(), r->height());
    }
    case R::FrameRate: return numberText(double(inFrameRateValues()[i]));
    case R::BitRate: {
        // The bit-rate setting's value indexes these short names; for example, 2 gives "High".
        // Values outside 0 to 3 give empty text.
        static const char* names[] = { "Std", "Low", "High", "Ultra" };
        auto value = long(bitRateValues()[i]);
        return value >= 0 && value < 4 ? Strings::localized(names[value]) : std::string();
    }
    case R::PreferredCodec: return UserSettings::nameForCodec(currentCodecs()[i]);
    case R::PreferredColorSpace: return UserSettings::nameForColorSpace(currentColorSpaces()[i]);
    case R::FirstQuickZoom:
    case R::SecondQuickZoom: {
        auto value = quickZoomValues()[i];
        // A quick-zoom value of 1 shows as Off; for example, 2 shows as "2".
        return value == 1 ? Strings::localized("Off") : numberText(double(value));
    }
    default: return {};
    }
}

std::string SettingsTableViewController::swipeablePickerCellTextForValueLabelAtSelectedIndex(
    SwipeablePickerCell& cell, std::int64_t index)
{
    if (index < 0 || index >= numberOfItemsForSwipeablePickerCell(cell))
        return {};
    auto i = std::size_t(index);
    switch (settingIdentifierForIndexPath(cell.indexPath())) {
    case R::FrameRate:
        // The value is rounded to a whole number; for example, 29.97 shows as "30 fps", or "spf"
        // in timelapse.
        return format("%1.0f %s", double(inFrameRateValues()[i]), updatedSettings()->timelapse() ? "spf" : "fps");
    case R::BitRate: {
        static const char* names[] = { "Standard", "Low", "High", "Ultra high" };
        auto value = long(bitRateValues()[i]);
        return value >= 0 && value < 4 ? Strings::localized(names[value]) : std::string();
    }
    case R::FirstQuickZoom:
    case R::SecondQuickZoom: {
        auto value = quickZoomValues()[i];
        // For example, 2 shows as "x2.0".
        return value == 1 ? Strings::localized("Off") : format("x%1.1f", double(value));
    }
    case R::PreferredCodec:
        // Both the chosen codec and the one used in its place show the in-use text, so the label
        // names what will be recorded. Any other codec shows its own name.
        if (currentCodecs()[i] == updatedSettings()->videoCodecType()
            || currentCodecs()[i] == codecInUse(*updatedSettings()))
            return codecInUseText(*updatedSettings());
        return swipeablePickerCellTextForPickerItemAtIndex(cell, index);
    case R::PreferredColorSpace:
        if (currentColorSpaces()[i] == updatedSettings()->colorSpaceType()
            || currentColorSpaces()[i] == colorSpaceInUse(*updatedSettings()))
            return colorSpaceInUseText(*updatedSettings());
        return swipeablePickerCellTextForPickerItemAtIndex(cell, index);
    default: return swipeablePickerCellTextForPickerItemAtIndex(cell, index);
    }
}

void SettingsTableViewController::swipeablePickerCellDidSelectValueAtIndex(SwipeablePickerCell& cell, std::int64_t index)
{
    assertMainThread();
    // An out-of-range index is ignored.
    if (index < 0 || index >= numberOfItemsForSwipeablePickerCell(cell))
        return;
    auto i = std::size_t(index);
    auto edited = updatedSettings();
    switch (settingIdentifierForIndexPath(cell.indexPath())) {
    case R::Camera:
        m_tempCameraDevice = cameraDeviceValues()[i];
        // The camera runs as soon as it is chosen, so that the overview and
        // the rows show it at once; closing the picker applies it again.
        if (m_tempCameraDevice != edited->cameraDevice())
            applyCameraChange(cell);
        break;
    case R::Resolution:
        // A new resolution changes the frame-rate, codec and colour-space lists. The frame rate
        // picked earlier is restored within the new limits before those three rows are refreshed.
        edited->setResolution(resolutions()[i]);
        restoreFrameRateValue();
        updateFrameRateCell();
        updateCodecCell();
        updateColorSpaceCell();
        break;
    case R::FrameRate:
        edited->setFrameRate(double(inFrameRateValues()[i]));
        // The frame rate is read back after it is set, so the remembered value is the one the
        // settings kept; later resolution and camera changes restore it.
        m_lastSetFrameRate = edited->frameRate();
        updateCodecCell();
        updateColorSpaceCell();
        break;
    case R::BitRate: edited->setVideoBitRateSetting(bitRateValues()[i]); break;
    // The strip under the finger is left alone: it settles on the choice in use once at rest.
    case R::PreferredCodec:
        // Codec and colour space limit each other, so changing one refreshes the other row.
        edited->setVideoCodecType(currentCodecs()[i]);
        updateColorSpaceCell();
        break;
    case R::PreferredColorSpace:
        edited->setColorSpaceType(currentColorSpaces()[i]);
        updateCodecCell();
        break;
    case R::FirstQuickZoom: edited->setQuickZoomStep1(float(quickZoomValues()[i])); break;
    case R::SecondQuickZoom: edited->setQuickZoomStep2(float(quickZoomValues()[i])); break;
    default: break;
    }
}

std::optional<std::string> SettingsTableViewController::defaultTextForValueLabelOfSwipeablePickerCell(SwipeablePickerCell& cell)
{
    auto row = settingIdentifierForIndexPath(cell.indexPath());
    // The quick-zoom rows fall back to Off; other rows have no default text.
    if (row == R::FirstQuickZoom || row == R::SecondQuickZoom)
        return Strings::localized("Off");
    return std::nullopt;
}

double SettingsTableViewController::widthForSwipeablePickerCell(SwipeablePickerCell& cell)
{
    switch (settingIdentifierForIndexPath(cell.indexPath())) {
    case R::Camera:
        // The camera width is measured so that every camera name fits.
        return cameraItemWidth();
    case R::BitRate: return 50;
    case R::Resolution:
    case R::PreferredCodec:
    case R::PreferredColorSpace: return 70;
    default: return 40;
    }
}

// Swipeable cells.

std::optional<bool> SettingsTableViewController::canSwipeableCellOpen(QVMSwipeableCell&)
{
    assertMainThread();
    // While the camera picker is among the open rows, every request to open a row is refused and
    // the open rows are closed instead.
    auto camera = settingsCellForSetting(R::Camera, S::Video);
    bool cameraOpen = camera && std::any_of(m_openSwipeableCells.begin(), m_openSwipeableCells.end(),
        [&](const auto& open) { return open == camera; });
    if (cameraOpen) {
        closeOpenCells();
        return false;
    }
    return true;
}

void SettingsTableViewController::swipeableCellWillOpen(QVMSwipeableCell& cell)
{
    assertMainThread();
    // Only one row stays open: the others are closed before this one is recorded.
    closeOpenCells();
    m_openSwipeableCells.push_back(std::static_pointer_cast<QVMSwipeableCell>(cell.shared_from_this()));
}

void SettingsTableViewController::swipeableCell(QVMSwipeableCell& cell, bool, double amount)
{
    assertMainThread();
    // While a row that is not yet open is pulled less than 0.2 of the way, any other open rows are
    // closed.
    if (amount < 0.2 && !cell.isOpen())
        closeOpenCells();
}

void SettingsTableViewController::swipeableCellDidClose(QVMSwipeableCell& cell, bool)
{
    assertMainThread();
    // The closed row is removed by identity.
    std::erase_if(m_openSwipeableCells, [&](const auto& open) { return open.get() == &cell; });
}

void SettingsTableViewController::closeOpenCells()
{
    assertMainThread();
    // The loop runs over a copy, so callbacks during closeCell that change m_openSwipeableCells
    // cannot disturb it.
    auto cells = m_openSwipeableCells;
    for (auto& cell : cells)
        cell->closeCell(true, true);
    m_openSwipeableCells.clear();
}

void SettingsTableViewController::swipeableCellWillClose(QVMSwipeableCell& cell, bool fromLeft)
{
    assertMainThread();
    // Every closing row passes through here, but applyCameraChange acts only for the camera
    // picker.
    applyCameraChange(cell);
    // Only a row closing with fromLeft set deletes its stored ratio or preset.
    if (!fromLeft)
        return;
    auto indexPath = tableView()->indexPathForCell(cell);
    if (!indexPath)
        return;
    if (indexPath->section == std::int64_t(S::AspectRatio))
        deleteAspectRatioAtIndexPath(*indexPath);
    else if (indexPath->section == std::int64_t(S::Presets))
        deletePresetAtIndexPath(*indexPath);
}

// The camera picker applies its camera whenever it closes, also unchanged.
void SettingsTableViewController::applyCameraChange(QVMSwipeableCell& cell)
{
    auto* picker = dynamic_cast<SwipeablePickerCell*>(&cell);
    if (!picker || settingIdentifierForIndexPath(picker->indexPath()) != R::Camera)
        return;
    auto edited = updatedSettings();
    edited->setCameraDevice(m_tempCameraDevice);
    // The picker cannot open again until the camera switch finishes and the main-queue block below
    // turns it back on.
    picker->setCannotOpenFromRight(true);
    // The resolution is remembered before the switch, so it can be matched against the new
    // camera's resolutions.
    auto resolution = edited->resolution();
    auto weak = weakFrom(this);
    std::weak_ptr<SwipeablePickerCell> weakCell = std::static_pointer_cast<SwipeablePickerCell>(picker->shared_from_this());
    // The edited object is captured strongly, so the resolution and format fixes below still reach
    // it if it has been replaced meanwhile.
    SettingsManager::sharedManager()->setCamera(edited->cameraDevice(), [weak, weakCell, edited, resolution] {
        // The running camera's own resolution of the remembered size: its
        // formats are known now, and it is what the rows and the file follow.
        bool offered = false;
        // The first offered resolution equal in value replaces the remembered object.
        for (const auto& candidate : edited->resolutionsForCurrentConfiguration()) {
            if (resolution && candidate && candidate->isEqual(*resolution)) {
                edited->setResolution(candidate);
                offered = true;
                break;
            }
        }
        // A size the camera does not offer: it keeps the format it runs, as
        // the apply would, and the rows say so now.
        auto manager = VideoCaptureSessionManager::sharedManager();
        // This applies only when the manager's current camera is the edited one and it has an
        // active format.
        if (!offered && manager && manager->currentCamera() == edited->cameraDevice())
            if (auto running = manager->activeFormat())
                edited->setDeviceFormat(running);
        // This runs on the capture session queue; the frame rate last chosen
        // is the screen's own, kept on the main thread.
        DispatchQueue::main()->async(bindWeak(weak, [weakCell](SettingsTableViewController& self) {
            // The frame rate is restored before the rows are redrawn, because the new camera's
            // resolution can change the frame-rate list.
            self.restoreFrameRateValue();
            self.updateResolutionCell();
            self.updateFrameRateCell();
            self.updateCodecCell();
            if (auto cell = weakCell.lock())
                cell->setCannotOpenFromRight(false);
        }));
    });
}

// Sections.

void SettingsTableViewController::settingsSectionInfoDidChangeSelectedRow(SettingsSectionInfo& section, std::int64_t from, std::int64_t to)
{
    assertMainThread();
    // Nothing is redrawn for the same row or a closed section; willDisplayCell applies the look
    // once rows are shown.
    if (from == to || !section.open())
        return;
    // The old row is unselected and the new one selected. NotFound, and rows with no visible cell,
    // are skipped.
    for (auto [row, selected] : { std::pair { from, false }, std::pair { to, true } }) {
        if (row == NotFound)
            continue;
        auto cell = tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, section.identifier()));
        if (auto* settingsCell = dynamic_cast<SettingsCellProtocol*>(cell.get()))
            settingsCell->setSelectedSettingCell(selected, false);
    }
}

void SettingsTableViewController::settingsSectionInfoDidOpen(SettingsSectionInfo& section)
{
    assertMainThread();
    auto table = tableView();
    // The shared pointer for this section comes from the cached list, so it can be stored and
    // captured weakly.
    auto opened = std::static_pointer_cast<SettingsSectionInfo>(
        sectionInfoForCategoryIdentifier(static_cast<S>(section.identifier())));
    std::vector<IndexPath> inserted;
    for (std::int64_t i = 0; i < section.rowCount(); ++i)
        inserted.push_back(IndexPath::forRow(i, section.identifier()));
    std::vector<IndexPath> deleted;
    auto old = m_openSectionInfo;
    auto insertAnimation = TableViewRowAnimation::Top;
    auto deleteAnimation = TableViewRowAnimation::Top;
    // Another open section is closed and its rows removed in the same batch. The animations point
    // away from each other: opening section 1 while section 3 is open inserts from the top and
    // deletes toward the bottom.
    if (old && old.get() != &section) {
        old->setOpen(false, false);
        for (std::int64_t i = 0; i < table->numberOfRowsInSection(old->identifier()); ++i)
            deleted.push_back(IndexPath::forRow(i, old->identifier()));
        bool above = section.identifier() < old->identifier();
        insertAnimation = above ? TableViewRowAnimation::Top : TableViewRowAnimation::Bottom;
        deleteAnimation = above ? TableViewRowAnimation::Bottom : TableViewRowAnimation::Top;
    }
    m_openSectionInfo = opened;
    if (auto header = section.headerView())
        header->showAsSelected(true);
    auto weak = weakSelf();
    std::weak_ptr<SettingsSectionInfo> weakOld = old;
    std::weak_ptr<SettingsSectionInfo> weakNew = opened;
    // The completion runs once this transaction's row and scroll animations finish. It unselects
    // the old header unless that header belongs to the section just opened, flashes the rows that
    // showSettingForOverviewCellIdentifier flagged, and then clears the flag on every row.
    Transaction::begin();
    Transaction::setCompletionBlock([weak, weakOld, weakNew] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto old = weakOld.lock(); old && old != weakNew.lock())
            if (auto header = old->headerView())
                header->showAsSelected(false);
        auto opened = weakNew.lock();
        if (!opened)
            return;
        for (std::int64_t i = 0; i < opened->rowCount(); ++i) {
            auto& row = opened->rows()[std::size_t(i)];
            if (!row->needsToHighlight())
                continue;
            auto cell = self->tableView()->cellForRowAtIndexPath(IndexPath::forRow(i, opened->identifier()));
            if (auto* settingsCell = dynamic_cast<SettingsCellProtocol*>(cell.get()))
                settingsCell->highlightCell();
        }
        for (auto& section : self->settings())
            for (auto& row : section->rows())
                row->setNeedsToHighlight(false);
    });
    table->beginUpdates();
    table->deleteRowsAtIndexPaths(deleted, deleteAnimation);
    table->insertRowsAtIndexPaths(inserted, insertAnimation);
    table->endUpdates();
    // The newly opened section is scrolled to its first row, if it has one.
    if (section.rowCount() > 0)
        table->scrollToRowAtIndexPath(IndexPath::forRow(0, section.identifier()), TableViewScrollPosition::Top, true);
    Transaction::commit();
}

void SettingsTableViewController::settingsSectionInfoDidClose(SettingsSectionInfo& section)
{
    assertMainThread();
    closeOpenCells();
    auto table = tableView();
    std::int64_t shown = table->numberOfRowsInSection(section.identifier());
    // The open section is forgotten even when no rows were shown.
    m_openSectionInfo.reset();
    if (shown == 0)
        return;
    std::vector<IndexPath> deleted;
    for (std::int64_t i = 0; i < shown; ++i)
        deleted.push_back(IndexPath::forRow(i, section.identifier()));
    auto weak = weakSelf();
    auto header = section.headerView();
    std::weak_ptr<SettingsSectionHeaderView> weakHeader = header;
    Transaction::begin();
    // After the rows leave, the header is unselected and the table is scrolled back to the top.
    Transaction::setCompletionBlock([weak, weakHeader] {
        if (auto header = weakHeader.lock())
            header->showAsSelected(false);
        if (auto self = weak.lock())
            self->tableView()->setContentOffset(Point { 0, 0 });
    });
    table->beginUpdates();
    table->deleteRowsAtIndexPaths(deleted, TableViewRowAnimation::Top);
    table->endUpdates();
    Transaction::commit();
}

void SettingsTableViewController::showSettingForOverviewCellIdentifier(unsigned identifier)
{
    assertMainThread();
    // Does nothing while the navigation stack holds more than the table, such as the custom-ratio
    // editor.
    if (auto* navigation = navigationController(); navigation && navigation->viewControllers().size() > 1)
        return;
    if (identifier > 14)
        return;
    using O = SettingsOverviewCellIdentifier;
    auto edited = updatedSettings();
    // Without a matching case, the Video section opens with no row selected and nothing flashed.
    S section = S::Video;
    std::vector<R> flash;
    std::optional<std::int64_t> select;
    switch (static_cast<O>(identifier)) {
    case O::PresetName:
        section = S::Presets;
        // The preset is found by value; if no preset matches, the selection is left unchanged.
        if (auto index = indexOfSettingsPreset(edited); index != NotFound)
            select = index;
        break;
    case O::Resolution:
        flash = { R::Resolution };
        if (edited->aspectRatio())
            flash.push_back(R::OriginalFile);
        break;
    case O::AspectRatio:
        section = S::AspectRatio;
        // With no ratio chosen, the first row is selected.
        if (!edited->aspectRatio())
            select = 0;
        else if (auto index = indexOfAspectRatio(edited->aspectRatio()); index != NotFound)
            select = index;
        break;
    case O::BitRate: flash = { R::BitRate }; break;
    case O::FrameRate: flash = { R::FrameRate }; break;
    case O::Audio: section = S::Audio; flash = { R::AudioFormat, R::SampleRate }; break;
    case O::LossyZoom:
    case O::LosslessZoom:
    case O::FieldOfView: flash = { R::Resolution }; break;
    case O::Camera: flash = { R::Camera }; break;
    case O::Orientation: section = S::Device; flash = { R::Orientation }; break;
    case O::FramingGuide: section = S::CaptureHelp; flash = { R::FramingGuide }; break;
    case O::FirstQuickZoom: section = S::CaptureHelp; flash = { R::FirstQuickZoom }; break;
    case O::SecondQuickZoom: section = S::CaptureHelp; flash = { R::SecondQuickZoom }; break;
    case O::Stabilisation: section = S::Device; flash = { R::Stabilization }; break;
    }
    auto info = sectionInfoForCategoryIdentifier(section);
    if (!info)
        return;
    if (select)
        info->setSelectedRow(*select);
    // In an open section, visible rows flash now. In a closed section, the rows are flagged so the
    // completion in settingsSectionInfoDidOpen flashes them once they are inserted.
    for (auto row : flash) {
        if (info->open()) {
            auto path = info->indexPathForRowIdentifier(row);
            if (path.row == NotFound)
                continue;
            if (auto* cell = dynamic_cast<SettingsCellProtocol*>(tableView()->cellForRowAtIndexPath(path).get()))
                cell->highlightCell();
        } else if (auto rowInfo = info->rowInfoForSettingsIdentifier(row)) {
            rowInfo->setNeedsToHighlight(true);
        }
    }
    info->setOpen(true, true);
}

// Dependent rows.

void SettingsTableViewController::restoreFrameRateValue()
{
    assertMainThread();
    auto edited = updatedSettings();
    // Does nothing in timelapse or before a frame rate has been picked; otherwise the remembered
    // rate goes through setFrameRateCappedToMaxAvailable.
    if (!edited->timelapse() && m_lastSetFrameRate > 0)
        edited->setFrameRateCappedToMaxAvailable(m_lastSetFrameRate);
}

std::shared_ptr<TableViewCell> SettingsTableViewController::settingsCellForSetting(SettingsRowIdentifier identifier, SettingsSectionIdentifier section)
{
    auto info = sectionInfoForCategoryIdentifier(section);
    // Returns null before the view has loaded or when the section has no such row, so the update
    // methods below can run at any time.
    if (!info || !isViewLoaded())
        return nullptr;
    auto path = info->indexPathForRowIdentifier(identifier);
    if (path.row == NotFound)
        return nullptr;
    return tableView()->cellForRowAtIndexPath(path);
}

void SettingsTableViewController::updateFrameRateCell()
{
    assertMainThread();
    auto cell = std::dynamic_pointer_cast<SwipeablePickerCell>(settingsCellForSetting(R::FrameRate, S::Video));
    if (!cell)
        return;
    cell->forceRefresh();
    auto edited = updatedSettings();
    // For example, "30 fps", or "5 spf" in timelapse.
    cell->valueLabel()->setText(edited->timelapse() ? format("%1.0f spf", double(edited->timelapseSecondsPerFrame()))
                                                    : format("%1.0f fps", edited->frameRate()));
}

void SettingsTableViewController::updateResolutionCell()
{
    assertMainThread();
    auto cell = std::dynamic_pointer_cast<SwipeablePickerCell>(settingsCellForSetting(R::Resolution, S::Video));
    if (!cell)
        return;
    cell->forceRefresh();
    if (auto resolution = updatedSettings()->resolution())
        cell->valueLabel()->setText(format("%ld x %ld", resolution->width(), resolution->height()));
}

void SettingsTableViewController::updateCodecCell()
{
    assertMainThread();
    // Skipped when the device offers no choice of codec.
    if (!supportsMultipleCodecs())
        return;
    auto cell = std::dynamic_pointer_cast<SwipeablePickerCell>(settingsCellForSetting(R::PreferredCodec, S::Video));
    if (!cell)
        return;
    cell->forceRefresh();
    cell->valueLabel()->setText(codecInUseText(*updatedSettings()));
}

void SettingsTableViewController::updateColorSpaceCell()
{
    assertMainThread();
    if (!supportsMultipleColorSpaces())
        return;
    auto cell = std::dynamic_pointer_cast<SwipeablePickerCell>(settingsCellForSetting(R::PreferredColorSpace, S::Video));
    if (!cell)
        return;
    cell->forceRefresh();
    cell->valueLabel()->setText(colorSpaceInUseText(*updatedSettings()));
}

void SettingsTableViewController::updateStabilisationCell()
{
    assertMainThread();
    auto cell = std::dynamic_pointer_cast<SettingsCell>(settingsCellForSetting(R::Stabilization, S::Device));
    // The stabilisation switch follows what the current device format supports.
    if (cell)
        cell->doubleSegmentedControl()->setEnabled(updatedSettings()->isStabilisationSupported());
}

// Lookups.

std::shared_ptr<SettingsSectionInfo> SettingsTableViewController::sectionInfoForCategoryIdentifier(SettingsSectionIdentifier identifier)
{
    // The section identifier is also the index into settings(); an identifier out of range gives
    // null.
    auto index = std::size_t(identifier);
    auto& all = settings();
    return index < all.size() ? all[index] : nullptr;
}

std::shared_ptr<SettingsSectionInfo> SettingsTableViewController::sectionInfoForIndexPath(IndexPath indexPath)
{
    // A negative section would turn into a huge index when converted to size_t, so it is turned
    // away first.
    if (indexPath.section < 0)
        return nullptr;
    return sectionInfoForCategoryIdentifier(static_cast<S>(indexPath.section));
}

std::shared_ptr<SettingsRowInfo> SettingsTableViewController::rowInfoForIndexPath(IndexPath indexPath)
{
    auto section = sectionInfoForIndexPath(indexPath);
    if (!section || indexPath.row < 0 || indexPath.row >= section->rowCount())
        return nullptr;
    return section->rows()[std::size_t(indexPath.row)];
}

// Rows without a setting answer the camera's number, which no list-like row asks about.
SettingsRowIdentifier SettingsTableViewController::settingIdentifierForIndexPath(IndexPath indexPath)
{
    auto row = rowInfoForIndexPath(indexPath);
    // The cast gives -1, which falls to the default case of every switch on the row identifier.
    if (!row || row->cellType() == SettingsCellType::AspectRatio || row->cellType() == SettingsCellType::Preset)
        return static_cast<R>(-1);
    return row->settingsIdentifier();
}

std::int64_t SettingsTableViewController::categoryIdentifierForIndexPath(IndexPath indexPath)
{
    auto section = sectionInfoForIndexPath(indexPath);
    return section ? section->identifier() : NotFound;
}

std::shared_ptr<AspectRatio> SettingsTableViewController::aspectRatioForIndexPath(IndexPath indexPath)
{
    auto row = rowInfoForIndexPath(indexPath);
    return row ? row->aspectRatio() : nullptr;
}

std::shared_ptr<UserSettings> SettingsTableViewController::settingsPresetForIndexPath(IndexPath indexPath)
{
    auto row = rowInfoForIndexPath(indexPath);
    return row ? row->userSettings() : nullptr;
}

std::int64_t SettingsTableViewController::indexOfAspectRatio(const std::shared_ptr<AspectRatio>& ratio)
{
    auto section = sectionInfoForCategoryIdentifier(S::AspectRatio);
    // Matched by pointer identity, unlike firstRowMatching, which compares by value.
    for (std::int64_t i = 0; ratio && section && i < section->rowCount(); ++i)
        if (section->rows()[std::size_t(i)]->aspectRatio() == ratio)
            return i;
    return NotFound;
}

std::int64_t SettingsTableViewController::indexOfSettingsPreset(const std::shared_ptr<UserSettings>& preset)
{
    auto section = sectionInfoForCategoryIdentifier(S::Presets);
    // Matched by value with isEqual; a row with no settings, which is the save row, never matches.
    for (std::int64_t i = 0; preset && section && i < section->rowCount(); ++i) {
        auto& candidate = section->rows()[std::size_t(i)]->userSettings();
        if (candidate && candidate->isEqual(*preset))
            return i;
    }
    return NotFound;
}

bool SettingsTableViewController::threeDTouchEnabled() const
{
    // view() is not const, so this const method casts away const to reach the window.
    auto self = const_cast<SettingsTableViewController*>(this);
    auto* window = isViewLoaded() ? self->view()->window() : nullptr;
    return window && window->forceTouchCapability() == ForceTouchCapability::Available;
}

// Presets and custom ratios.

std::shared_ptr<View> SettingsTableViewController::alertHostView()
{
    // Alerts go on the view two parents up, which holds the navigation controller, so they cover
    // the whole overlay. If there is no such parent, the table's own view is used, or nothing if
    // that view has not loaded.
    auto* navigation = parentViewController();
    auto* overlay = navigation ? navigation->parentViewController() : nullptr;
    if (overlay)
        return overlay->view();
    return isViewLoaded() ? view() : nullptr;
}

void SettingsTableViewController::showStorageError(const Error& error)
{
    assertMainThread();
    SettingsAlerts::showStorageError(alertHostView(), nullptr, error);
}

void SettingsTableViewController::insertRow(SettingsSectionInfo& section, std::shared_ptr<SettingsRowInfo> row, std::int64_t position)
{
    // The model changes first. Table rows are inserted only in an open section, because a closed
    // one reports zero rows; `position` must lie between 0 and rowCount.
    section.rows().insert(section.rows().begin() + position, std::move(row));
    if (!section.open())
        return;
    auto table = tableView();
    table->beginUpdates();
    table->insertRowsAtIndexPaths({ IndexPath::forRow(position, section.identifier()) }, TableViewRowAnimation::Right);
    table->endUpdates();
}

std::int64_t SettingsTableViewController::firstRowMatching(SettingsSectionInfo& section, const std::shared_ptr<AspectRatio>& ratio)
{
    // Matched by value; a null ratio or no match gives NotFound.
    for (std::int64_t i = 0; ratio && i < section.rowCount(); ++i) {
        auto& candidate = section.rows()[std::size_t(i)]->aspectRatio();
        if (candidate && candidate->isEqual(*ratio))
            return i;
    }
    return NotFound;
}

void SettingsTableViewController::handleAspectRatioUserSelectionAtIndexPath(IndexPath indexPath)
{
    assertMainThread();
    auto section = sectionInfoForCategoryIdentifier(S::AspectRatio);
    auto ratio = aspectRatioForIndexPath(indexPath);
    if (!section || !ratio)
        return;
    auto edited = updatedSettings();
    // The add row pushes the editor with a new custom ratio, which is already set on the edited
    // settings. The earlier ratio is kept so that cancelling can restore it.
    if (ratio->identifier() == AspectRatioIdentifier::AddCustomRatio) {
        auto editor = std::dynamic_pointer_cast<CustomAspectRatioViewController>(
            Storyboard::instantiate(CustomAspectRatioViewController::StoryboardName, CustomAspectRatioViewController::StoryboardIdentifier));
        auto* navigation = navigationController();
        // Without an editor or a navigation controller, nothing changes.
        if (!editor || !navigation)
            return;
        auto custom = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
        editor->setCustomAspectRatio(custom);
        editor->setDelegate(std::static_pointer_cast<CustomAspectRatioViewControllerDelegate>(
            std::static_pointer_cast<SettingsTableViewController>(shared_from_this())));
        m_previousAspectRatio = edited->aspectRatio();
        edited->setAspectRatio(custom);
        if (auto* cell = dynamic_cast<SettingsCellProtocol*>(tableView()->cellForRowAtIndexPath(indexPath).get()))
            cell->highlightCell();
        navigation->pushViewController(editor, true);
        return;
    }
    // The Native row stores no ratio at all.
    edited->setAspectRatio(ratio->identifier() == AspectRatioIdentifier::Native ? nullptr : ratio);
    section->setSelectedRow(indexPath.row);
    // The "Original file" choice only means something with a ratio.
    if (auto cell = std::dynamic_pointer_cast<SettingsCell>(settingsCellForSetting(R::OriginalFile, S::Video)))
        cell->doubleSegmentedControl()->setEnabled(edited->aspectRatio() != nullptr);
}

void SettingsTableViewController::customAspectRatioViewControllerDidSaveNewAspectRatio(
    CustomAspectRatioViewController&, const std::shared_ptr<AspectRatio>& ratio)
{
    assertMainThread();
    AnalyticsLogger::logEventWithName("aspect ratio created",
        ValueDictionary { { "aspect ratio name", Value(ratio->customName().value_or("")) },
            { "aspect ratio", Value(double(ratio->ratio())) }, { "aspect resize", Value(ratio->gravity() == 1 ? "yes" : "no") },
            { "aspect mirror", Value(ratio->mirrored() ? "yes" : "no") }, { "aspect rotate", Value(ratio->rotated() ? "yes" : "no") } });
    m_previousAspectRatio.reset();
    updatedSettings()->setAspectRatio(ratio);
    auto section = sectionInfoForCategoryIdentifier(S::AspectRatio);
    // The new ratio goes just above the add row and is selected; with three ratios plus the add
    // row, it goes to position 3.
    std::int64_t position = std::max<std::int64_t>(0, section->rowCount() - 1);
    insertRow(*section, SettingsRowInfo::createWithAspectRatio(ratio), position);
    section->setSelectedRow(position);
}

void SettingsTableViewController::customAspectRatioViewControllerDidCancel(CustomAspectRatioViewController&)
{
    assertMainThread();
    // The earlier ratio is restored even when it is null, and in that case no row is reselected.
    updatedSettings()->setAspectRatio(m_previousAspectRatio);
    if (!m_previousAspectRatio)
        return;
    auto section = sectionInfoForCategoryIdentifier(S::AspectRatio);
    // The earlier ratio is found by value; NotFound clears the selection if it was deleted
    // meanwhile.
    section->setSelectedRow(firstRowMatching(*section, m_previousAspectRatio));
}

void SettingsTableViewController::handlePresetUserSelectionAtIndexPath(IndexPath indexPath)
{
    assertMainThread();
    auto section = sectionInfoForCategoryIdentifier(S::Presets);
    if (!section || indexPath.row < 0 || indexPath.row >= section->rowCount())
        return;
    if (auto preset = settingsPresetForIndexPath(indexPath)) {
        // A stored preset replaces the edited settings through the manager before its row is
        // selected.
        SettingsManager::sharedManager()->changeUpdatedSettingsToUserSettings(preset);
        section->setSelectedRow(indexPath.row);
        return;
    }
    // The save row, which has no preset, asks for a name instead.
    saveCurrentSettings();
    if (auto* cell = dynamic_cast<SettingsCellProtocol*>(tableView()->cellForRowAtIndexPath(indexPath).get()))
        cell->highlightCell();
}

void SettingsTableViewController::saveCurrentSettings()
{
    assertMainThread();
    auto alert = AlertConfirmView::alertConfirmTextInputViewWithTitle(Strings::localized("Preset name"),
        Strings::localized("Enter a unique name for this preset"), Strings::localized("Cancel"), Strings::localized("Save"));
    auto host = alertHostView();
    if (!alert || !host)
        return;
    std::weak_ptr<AlertConfirmView> weakAlert = alert;
    alert->confirmNoBlock = [weakAlert] {
        if (auto alert = weakAlert.lock())
            alert->hide();
    };
    auto weak = weakSelf();
    alert->confirmTextInputYesBlock = [weak, weakAlert](const std::string& name) {
        auto self = weak.lock();
        auto alert = weakAlert.lock();
        // The name alert closes only when saving succeeds, so a refused name leaves it open for
        // another try.
        if (self && alert && self->savePresetNamed(name, alert))
            alert->hide();
    };
    alert->showInView(host);
}

bool SettingsTableViewController::savePresetNamed(const std::string& typed, const std::shared_ptr<AlertConfirmView>& nameAlert)
{
    assertMainThread();
    auto name = AlertConfirmView::trimmedInput(typed);
    auto host = alertHostView();
    if (name.empty()) {
        SettingsAlerts::showNotSaved(host, nameAlert, Strings::localized("Please enter a name before saving"));
        return false;
    }
    // The keys of the last-used and default presets are refused even when nothing is stored under them:
    // a preset of that name would take their place.
    if (SettingsStorage::isReservedPresetName(name) || SettingsStorage::presetExists(name)) {
        SettingsAlerts::showNotSaved(host, nameAlert, Strings::localized("A setting preset with that name already exists"));
        return false;
    }
    auto edited = updatedSettings();
    // The preset is stored first, and the row is added only after storage succeeds.
    if (auto saved = SettingsStorage::savePreset(*edited, name); saved.isError()) {
        SettingsAlerts::showStorageError(host, nameAlert, saved.error());
        return false;
    }
    // The row gets a copy with the new name and identifier, matching what savePreset stored.
    auto copy = edited->copy();
    copy->setName(name);
    copy->setIdentifier(name);
    auto section = sectionInfoForCategoryIdentifier(S::Presets);
    // The new preset goes just above the save row and is selected.
    std::int64_t position = std::max<std::int64_t>(0, section->rowCount() - 1);
    insertRow(*section, SettingsRowInfo::createWithUserSettings(copy), position);
    section->setSelectedRow(position);
    SettingsManager::sharedManager()->setPresetSettingName(name);
    auto parameters = SettingsManager::analyticsDictionaryForSettings(*copy);
    parameters["preset name"] = Value(name);
    AnalyticsLogger::logEventWithName("preset created", parameters);
    return true;
}

bool SettingsTableViewController::deleteRealmObject(const std::function<ErrorOr<void>()>& deletion, IndexPath indexPath)
{
    auto section = sectionInfoForIndexPath(indexPath);
    if (!section || indexPath.row < 0 || indexPath.row >= section->rowCount())
        return false;
    // The stored record is deleted first; on an error the alert is shown and the row stays.
    if (auto deleted = deletion(); deleted.isError()) {
        showStorageError(deleted.error());
        return false;
    }
    section->rows().erase(section->rows().begin() + indexPath.row);
    if (section->open()) {
        auto table = tableView();
        table->beginUpdates();
        table->deleteRowsAtIndexPaths({ indexPath }, TableViewRowAnimation::Right);
        table->endUpdates();
    }
    // The selection is kept in step with the erase: the deleted row itself becomes no selection,
    // and a later row moves up one. For example, selected 4 with row 2 deleted becomes 3.
    auto selected = section->selectedRow();
    if (selected == indexPath.row)
        section->setSelectedRow(NotFound);
    else if (selected != NotFound && selected > indexPath.row)
        section->setSelectedRow(selected - 1);
    return true;
}

void SettingsTableViewController::deleteAspectRatioAtIndexPath(IndexPath indexPath)
{
    assertMainThread();
    auto ratio = aspectRatioForIndexPath(indexPath);
    if (!ratio || ratio->identifier() != AspectRatioIdentifier::Custom)
        return;
    // Custom ratios are stored under their display name.
    auto name = ratio->displayName().value_or("");
    if (!deleteRealmObject([&] { return SettingsStorage::deleteAspectRatio(name); }, indexPath))
        return;
    auto edited = updatedSettings();
    // If the deleted ratio was the one in use, the edited settings drop it and the first row is
    // selected.
    if (auto current = edited->aspectRatio(); current && current->isEqual(*ratio)) {
        edited->setAspectRatio(nullptr);
        sectionInfoForCategoryIdentifier(S::AspectRatio)->setSelectedRow(0);
    }
}

void SettingsTableViewController::deletePresetAtIndexPath(IndexPath indexPath)
{
    assertMainThread();
    auto preset = settingsPresetForIndexPath(indexPath);
    // The last-used and default rows, and the save row, are never deleted.
    if (!preset || indexPath.row < 2)
        return;
    auto identifier = preset->identifier().value_or("");
    // After a deletion, the manager checks again whether the edited settings still match a saved
    // preset.
    if (deleteRealmObject([&] { return SettingsStorage::deletePreset(identifier); }, indexPath))
        SettingsManager::sharedManager()->checkUpdatedSettingsIsSameAsSavedPreset();
}

bool SettingsTableViewController::settingsPresetCellWantsToBecomeShortcut(SettingsPresetCell& cell, bool shortcut)
{
    assertMainThread();
    auto indexPath = tableView()->indexPathForCell(cell);
    auto preset = indexPath ? settingsPresetForIndexPath(*indexPath) : nullptr;
    if (!preset)
        return false;
    auto manager = SettingsManager::sharedManager();
    // The default preset object is stored under the reserved default key rather than under its own
    // identifier.
    std::string key = preset == manager->defaultSettings() ? std::string(QVMSettingsDefaultSettingsRealmIdentifier)
                                                           : preset->identifier().value_or("");
    // The switch only moves when the stored preset took the change.
    if (auto stored = SettingsStorage::setPresetShortcut(key, shortcut); stored.isError()) {
        showStorageError(stored.error());
        return false;
    }
    preset->setIsShortcut(shortcut);
    manager->updateApplicationShortcutItems();
    // The kind is taken from the row: 0 is the last-used preset, 1 is the default preset, and any
    // other row is a custom preset.
    const char* kind = indexPath->row == 0 ? "last used" : indexPath->row == 1 ? "default" : "custom";
    AnalyticsLogger::logEventWithName(
        "shortcut changed", ValueDictionary { { "event type", Value(std::string(kind) + (shortcut ? " on" : " off")) } });
    return true;
}
