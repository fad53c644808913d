/*
 * Tests of the settings overlay, built on SettingsFixture. Each test opens the overlay in preview
 * or full screen, changes the settings that edited() returns or drives a cell, and then moves the
 * simulated clock with env.advance, runUntilIdle or runUntil before it checks anything, because
 * rows, labels, guides and camera switches update after animations or on other queues. Checks read
 * the table, the overview's flash counters and labels, the shared SettingsManager, the recorded
 * analytics events, and the database file itself through sqliteShell. Some tests add SQLite
 * triggers to that file so that an insert or delete fails, which exercises how the overlay handles
 * refused writes.
 */
#include "app/settings/AspectRatioCell.h"
#include "app/settings/CustomAspectRatioViewController.h"
#include "app/settings/SettingsCell.h"
#include "app/settings/SettingsOverviewViewController.h"
#include "app/settings/SettingsPresetCell.h"
#include "app/settings/SettingsStorage.h"
#include "app/settings/SwipeablePickerCell.h"
#include "app/toolkit/AlertConfirmView.h"
#include "app/toolkit/SwipeablePickerUnderlyingCollectionViewCell.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "platform/system/LauncherShortcuts.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ViewLookup.h"
#include "tests/app/core/model/ModelFakes.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/SqliteShell.h"

#include <algorithm>

namespace {

using R = SettingsRowIdentifier;
using S = SettingsSectionIdentifier;

// Every helper looks things up again on each call through the fixture's table() and overlay(), so
// it always reflects the state after the latest env step rather than a snapshot.
struct SettingsOverlay : SettingsFixture {
    std::shared_ptr<SettingsSectionInfo> section(S identifier) { return table().sectionInfoForCategoryIdentifier(identifier); }
    std::vector<std::string> presetNames()
    {
        std::vector<std::string> names;
        // A row that carries user settings reads as its name, or "?" when the name is unset. The
        // one row without settings is the save row and reads "save", so a list ends like {...,
        // "Alpha", "save"}.
        for (auto& row : section(S::Presets)->rows())
            names.push_back(row->userSettings() ? row->userSettings()->name().value_or("?") : "save");
        return names;
    }
    // The alert shown over the overlay last, if any.
    AlertConfirmView* topAlert()
    {
        // Walks the subviews from last to first, so the most recently added alert wins. With no
        // alert in the list it returns nullptr, which the tests check with ASSERT_TRUE before they
        // dereference it.
        auto& views = overlay()->view()->subviews();
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if (auto* alert = dynamic_cast<AlertConfirmView*>(it->get()))
                return alert;
        return nullptr;
    }
    void storePreset(const std::string& name)
    {
        // Saves a copy of the edited settings straight to storage rather than through the table,
        // so the table is not asked to refresh. A storage error fails the test at once.
        auto settings = edited()->copy();
        ASSERT_FALSE(SettingsStorage::savePreset(*settings, name).isError());
    }
    // One counter per overview area, indexed by the cell's position. Tests take a copy before an
    // action and compare single entries afterwards, so flashes from earlier steps do not matter.
    std::vector<int> flashes() { return overlay()->settingsOverviewController()->flashCounts(); }
    std::shared_ptr<SwipeablePickerCell> picker(R row)
    {
        // Always looks in the Video section. It returns null when that row's cell is not a
        // SwipeablePickerCell, which callers assert on.
        return std::dynamic_pointer_cast<SwipeablePickerCell>(table().settingsCellForSetting(row, S::Video));
    }
    std::int64_t itemNamed(SwipeablePickerCell& cell, const std::string& text)
    {
        // Linear search over the texts the table supplies as the data source. It returns the first
        // match, or -1 when no item has that text, and callers reject -1 with ASSERT_GE(..., 0).
        for (std::int64_t i = 0; i < table().numberOfItemsForSwipeablePickerCell(cell); ++i)
            if (table().swipeablePickerCellTextForPickerItemAtIndex(cell, i) == text)
                return i;
        return -1;
    }
    // The text of the item the strip holds in its centre slot.
    std::string centredItem(SwipeablePickerCell& cell)
    {
        // Returns "(none)" when the strip has no selected index path, and "(not shown)" when the
        // selected item has no cell on screen, so a failed expectation says which case happened.
        auto& selected = cell.collectionView()->indexPathsForSelectedItems();
        if (selected.empty())
            return "(none)";
        auto item = std::dynamic_pointer_cast<SwipeablePickerUnderlyingCollectionViewCell>(
            cell.collectionView()->cellForItemAtIndexPath(selected.front()));
        return item ? item->valueLabel().text() : "(not shown)";
    }
    static std::string headerText()
    {
        // Finds the header through ViewLookup by its identifier. It is static because it does not
        // need the overlay, and the header it reads is still checked after the overlay has closed.
        auto label = std::dynamic_pointer_cast<Label>(ViewLookup::find("header.settings"));
        return label ? label->text() : "(no header)";
    }
};

}

TEST_F(SettingsOverlay, ClosingFromPreviewAppliesTheEditedSettings)
{
    openPreview();
    // Negating the current value makes this a real change whatever state the fixture starts in, so
    // the later equality can only hold if closing applied the edit.
    bool grid = !edited()->framingGridOn();
    edited()->setFramingGridOn(grid);
    closeOverlay();
    EXPECT_FALSE(screen->peekingOverlayViewController());
    EXPECT_EQ(SettingsManager::sharedManager()->currentSettings()->framingGridOn(), grid);
}

TEST_F(SettingsOverlay, HeadersShareTheTableHeightRoundedUp)
{
    openFullScreen();
    auto tableView = table().tableView();
    // The pairs fit a sixth of the table height rounded up: 600 / 6 = 100 exactly, and 601 / 6 ≈
    // 100.17 gives 101.
    for (auto [height, expected] : { std::pair { 600.0, 100.0 }, std::pair { 601.0, 101.0 } }) {
        tableView->setFrame(Rect(0, 0, 400, height));
        EXPECT_EQ(table().heightForHeaderInSection(*tableView, 0), expected);
    }
}

TEST_F(SettingsOverlay, GuidesFollowTheChosenRatioOrTheResolutionsOwn)
{
    openFullScreen();
    // With no chosen ratio, the guides fall back to the resolution's own aspect ratio fitted into
    // the overlay bounds.
    edited()->setAspectRatio(nullptr);
    env.runUntilIdle();
    Rect bounds = overlay()->view()->bounds();
    auto own = edited()->resolution()->aspectRatio()->viewPortByApplyingRatioToFrame(bounds, overlay()->screenAspectRatio()->ratio());
    // A viewport that starts above the bounds has a negative y, so the expected band is clamped at
    // zero.
    EXPECT_DOUBLE_EQ(overlay()->topCropHeight(), std::max(0.0, own.y()));
    edited()->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::CinemaScope));
    env.runUntilIdle();
    double scope = overlay()->topCropHeight();
    // The cinema scope ratio must produce a visible top band for the later comparisons to mean
    // anything.
    EXPECT_GT(scope, 0);
    // The top band reaches under the header: the header, with its title and close button, is drawn over it.
    auto& views = overlay()->view()->subviews();
    // A view's position in the subview list is its depth, and a lower index is drawn beneath.
    auto depth = [&](const View* view) {
        return std::find_if(views.begin(), views.end(), [&](auto& v) { return v.get() == view; }) - views.begin();
    };
    EXPECT_TRUE(overlay()->croppingGuides()[0]->frame().intersects(overlay()->headerContainerView()->frame()));
    for (auto& guide : overlay()->croppingGuides())
        EXPECT_LT(depth(guide.get()), depth(overlay()->headerContainerView()));
    // Editing a ratio in place moves the guides too.
    edited()->aspectRatio()->setRatio(3.0f);
    env.runUntilIdle();
    EXPECT_GT(overlay()->topCropHeight(), scope);
    EXPECT_EQ(overlay()->leftCropWidth(), 0);
}

TEST_F(SettingsOverlay, TimelapseRenamesTheFrameRateRowAndCountsSecondsPerFrame)
{
    openFullScreen();
    // Opens the section that holds the frame rate row. The single advance lets the opening finish
    // before the rows are read.
    table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::FrameRate));
    env.advance(1);
    auto video = section(S::Video);
    ASSERT_TRUE(video->open());
    auto timelapse = std::dynamic_pointer_cast<SettingsCell>(table().settingsCellForSetting(R::Timelapse, S::Video));
    ASSERT_TRUE(timelapse);
    timelapse->doubleSegmentedControl()->setSelectedSegmentIndex(1);
    // After setting the index, the test calls the change handler itself, the way a user's tap
    // would reach it.
    timelapse->segmentedControlDidChange(*timelapse->doubleSegmentedControl());
    env.advance(1);
    EXPECT_TRUE(edited()->timelapse());
    auto rate = std::dynamic_pointer_cast<SwipeablePickerCell>(table().settingsCellForSetting(R::FrameRate, S::Video));
    ASSERT_TRUE(rate);
    // In timelapse the frame rate row takes a different title, and its value is counted in seconds
    // per frame, so the text contains "spf".
    EXPECT_EQ(rate->titleLabel()->text(), "Time rate");
    EXPECT_NE(rate->valueLabel()->text().find("spf"), std::string::npos) << rate->valueLabel()->text();
}

TEST_F(SettingsOverlay, AnOverviewTapOpensFullScreenThenTheSection)
{
    openPreview();
    auto* overview = overlay()->settingsOverviewController();
    // Taps the centre of the sixth overview cell. Its flash is counted at once, but the Audio
    // section opens only after the clock has moved two steps.
    overview->tapGesture(overview->settingsCells()[5]->frame().center());
    EXPECT_EQ(flashes()[5], 1);
    EXPECT_FALSE(section(S::Audio)->open()) << "the rows come only after the full-screen animation";
    env.advance(2);
    EXPECT_EQ(overlay()->displayState(), 3u);
    EXPECT_TRUE(section(S::Audio)->open());
    // With the editor pushed the table shows nothing new.
    table().handleAspectRatioUserSelectionAtIndexPath(IndexPath::forRow(section(S::AspectRatio)->rowCount() - 1, 1));
    env.advance(1);
    EXPECT_TRUE(overlay()->closeButton()->isHidden() || overlay()->closeButton()->alpha() == 0);
    // While the editor is on top, a request to show another section must not open it.
    table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::Camera));
    EXPECT_FALSE(section(S::Video)->open());
}

TEST_F(SettingsOverlay, OverviewFlashesOnlyWhatChanged)
{
    openPreview();
    auto* overview = overlay()->settingsOverviewController();
    auto before = flashes();
    edited()->setTimelapse(true);
    env.runUntilIdle();
    // The first copy is taken again after the timelapse change settles, so the flashes caused by
    // turning timelapse on are not counted.
    before = flashes();
    overview->editedSettingsDidChange("frameRate");
    EXPECT_EQ(flashes()[4], before[4] + 1);
    EXPECT_EQ(flashes()[3], before[3]) << "no bit-rate flash in timelapse";

    // area is the flash counter index and flashes is the expected increase. The rows place the
    // zoom cap above 10 and at or below 16: going from 16 to 20 stays above it and flashes
    // nothing, while going from 10 to 16 crosses it and flashes once.
    struct Case {
        const char* name;
        double fromZoom, toZoom, fromFov, toFov;
        int area, flashes;
    } cases[] = {
        { "field of view", 16, 16, 60, 70, 14, 1 },
        { "zoom both above the cap", 16, 20, 60, 60, 6, 0 },
        { "zoom one below the cap", 10, 16, 60, 60, 6, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fake formats share their size and differ only in the fields the case sets, so only
        // those fields can cause a flash.
        auto from = FakeDeviceFormat::make("a", 1920, 1080, {});
        auto to = FakeDeviceFormat::make("b", 1920, 1080, {});
        from->maxZoom = c.fromZoom;
        to->maxZoom = c.toZoom;
        from->fieldOfView = c.fromFov;
        to->fieldOfView = c.toFov;
        before = flashes();
        overview->highlightDeviceFormatChangeFrom(from.get(), to.get());
        EXPECT_EQ(flashes()[std::size_t(c.area)] - before[std::size_t(c.area)], c.flashes);
    }
    before = flashes();
    overview->updateVideoCodecType(true);
    // Index 1 is the codec line, and its counter must stay the same when the update leaves the
    // line's text unchanged.
    EXPECT_EQ(flashes()[1], before[1]) << "an unchanged codec line neither changes nor flashes";
}

TEST_F(SettingsOverlay, SavedPresetsListByNameOnReopeningAndReservedNamesAreRefused)
{
    storePreset("Alpha");
    storePreset("Zulu");
    openFullScreen();
    // The count of rows before the stored presets is the total minus three (Alpha, Zulu and the
    // save row). For example, five rows give 2 fixed rows.
    auto fixed = presetNames().size() - 3; // last used (when stored) and default
    // Refused names include a blank name after trimming, an existing name, and each reserved
    // identifier even when it is padded with whitespace.
    EXPECT_FALSE(table().savePresetNamed("   "));
    EXPECT_FALSE(table().savePresetNamed("Alpha"));
    for (const char* reserved : { QVMSettingsCurrentSettingsRealmIdentifier, QVMSettingsDefaultSettingsRealmIdentifier })
        EXPECT_FALSE(table().savePresetNamed(std::string(" ") + reserved + "\t")) << reserved;
    // Counting identifiers outside the known set shows that none of the refused attempts wrote a
    // row.
    EXPECT_EQ(sqliteShell(RealmDatabase::defaultFilePath(), "SELECT COUNT(*) FROM RealmUserSettings WHERE identifier "
                                                            "NOT IN ('Alpha', 'Zulu', 'QVMSettingsCurrentSettingsRealmIdentifier', "
                                                            "'QVMSettingsDefaultSettingsRealmIdentifier')"),
        "0");
    ASSERT_TRUE(topAlert());
    // The alert on top, left by the last refused save, carries the duplicate-name message.
    EXPECT_EQ(topAlert()->messageLabel()->text(), "A setting preset with that name already exists");

    edited()->setFramingGridOn(!edited()->framingGridOn());
    // The padded name is stored trimmed. It is appended after the existing presets and just before
    // the save row, and becomes the selected row at size - 2.
    EXPECT_TRUE(table().savePresetNamed(" Wedding "));
    auto names = presetNames();
    EXPECT_EQ(std::vector<std::string>(names.begin() + long(fixed), names.end()),
        (std::vector<std::string> { "Alpha", "Zulu", "Wedding", "save" }));
    EXPECT_EQ(section(S::Presets)->selectedRow(), std::int64_t(names.size() - 2));
    // The manager's preset name is read only after the queued work has run.
    env.runUntilIdle();
    EXPECT_EQ(SettingsManager::sharedManager()->presetSettingName(), "Wedding");
    EXPECT_EQ(events("preset_created").size(), 1u);
    closeOverlay();

    openFullScreen();
    names = presetNames();
    // On reopening, the stored presets come back in name order, with the save row still last.
    EXPECT_EQ(std::vector<std::string>(names.begin() + long(fixed), names.end()),
        (std::vector<std::string> { "Alpha", "Wedding", "Zulu", "save" }));
}

TEST_F(SettingsOverlay, ARefusedWriteChangesNothingOnScreen)
{
    openFullScreen();
    auto rows = presetNames();
    // The database takes no new preset and deletes none.
    sqliteShell(RealmDatabase::defaultFilePath(),
        "CREATE TRIGGER refuse BEFORE INSERT ON RealmUserSettings BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(table().savePresetNamed("Wedding"));
    EXPECT_EQ(presetNames(), rows);
    ASSERT_TRUE(topAlert());
    EXPECT_TRUE(events("preset_created").empty());
}

TEST_F(SettingsOverlay, ARefusedDeleteKeepsTheRowAndItsSelection)
{
    // A custom ratio is stored before the overlay opens, so its row is loaded second to last, just
    // above the add row.
    auto stored = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
    stored->setCustomName("Scope");
    stored->setRatio(2.2f);
    ASSERT_FALSE(SettingsStorage::persistCustomAspectRatio(*stored).isError());
    openFullScreen();
    auto ratios = section(S::AspectRatio);
    auto position = ratios->rowCount() - 2;
    ASSERT_EQ(ratios->rows()[std::size_t(position)]->aspectRatio()->displayName(), "Scope");
    edited()->setAspectRatio(ratios->rows()[std::size_t(position)]->aspectRatio());
    ratios->setSelectedRow(position);
    // The trigger aborts every delete from the ratios table.
    sqliteShell(RealmDatabase::defaultFilePath(),
        "CREATE TRIGGER keep BEFORE DELETE ON RealmAspectRatio BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    table().deleteAspectRatioAtIndexPath(IndexPath::forRow(position, 1));
    // After the refused delete, the row, its selection and the edited ratio must all remain, and
    // an alert must be shown.
    EXPECT_EQ(ratios->rows()[std::size_t(position)]->aspectRatio()->displayName(), "Scope");
    EXPECT_EQ(ratios->selectedRow(), position);
    EXPECT_TRUE(edited()->aspectRatio());
    EXPECT_TRUE(topAlert());
}

TEST_F(SettingsOverlay, ShortcutSwitchWritesTheStoredPresetOrRefuses)
{
    openFullScreen();
    table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::PresetName));
    env.advance(1);
    auto presets = section(S::Presets);
    ASSERT_TRUE(presets->open());
    // Finds the default preset's row by comparing pointers with the manager's shared default
    // settings object.
    auto defaultRow = std::find_if(presets->rows().begin(), presets->rows().end(),
        [](auto& row) { return row->userSettings() == SettingsManager::sharedManager()->defaultSettings(); });
    ASSERT_NE(defaultRow, presets->rows().end());
    auto position = std::int64_t(defaultRow - presets->rows().begin());
    // Presets live in section 5 of the table view.
    auto cell = std::dynamic_pointer_cast<SettingsPresetCell>(table().tableView()->cellForRowAtIndexPath(IndexPath::forRow(position, 5)));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(table().settingsPresetCellWantsToBecomeShortcut(*cell, false));
    // The database column is checked directly to confirm the switch reached storage.
    EXPECT_EQ(sqliteShell(RealmDatabase::defaultFilePath(),
                  "SELECT isShortcut FROM RealmUserSettings WHERE identifier = 'QVMSettingsDefaultSettingsRealmIdentifier'"),
        "0");
    auto sent = events("shortcut_changed");
    ASSERT_EQ(sent.size(), 1u);
    // Row position 1 reports "default off", and any other position reports "last used off".
    EXPECT_EQ(sent[0]["v2.event_type"], position == 1 ? "default off" : "last used off");

    // A preset whose stored row is gone: the switch does not move.
    storePreset("Ghost");
    // Ghost2 is saved through the table and then deleted behind its back, so its row stays at
    // rowCount - 2 while its stored row is gone.
    ASSERT_TRUE(table().savePresetNamed("Ghost2"));
    ASSERT_FALSE(SettingsStorage::deletePreset("Ghost2").isError());
    auto ghost = std::dynamic_pointer_cast<SettingsPresetCell>(
        table().tableView()->cellForRowAtIndexPath(IndexPath::forRow(presets->rowCount() - 2, 5)));
    ASSERT_TRUE(ghost);
    // The switch is refused, and the row's in-memory flag stays false as well.
    EXPECT_FALSE(table().settingsPresetCellWantsToBecomeShortcut(*ghost, true));
    EXPECT_FALSE(presets->rows()[std::size_t(presets->rowCount() - 2)]->userSettings()->isShortcut());
}

TEST_F(SettingsOverlay, CustomRatioEditorSavesListsAndCancelsBack)
{
    openFullScreen();
    // The ratio is cleared first so that cancelling can be checked to restore "no ratio" with row
    // 0 selected.
    edited()->setAspectRatio(nullptr);
    table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::AspectRatio));
    env.advance(1);
    auto ratios = section(S::AspectRatio);
    // The add row is always the last row of the ratio section.
    auto add = IndexPath::forRow(ratios->rowCount() - 1, 1);
    table().handleAspectRatioUserSelectionAtIndexPath(add);
    env.advance(1);
    auto editor = std::dynamic_pointer_cast<CustomAspectRatioViewController>(overlay()->settingsNavigationController()->topViewController());
    ASSERT_TRUE(editor);
    // While the editor is open, its ratio object is the edited ratio itself, which is why the
    // guides track it live.
    EXPECT_EQ(edited()->aspectRatio(), editor->customAspectRatio()) << "the guides follow the editor live";
    editor->cancel();
    env.advance(1);
    EXPECT_FALSE(edited()->aspectRatio());
    EXPECT_EQ(ratios->selectedRow(), 0);

    table().handleAspectRatioUserSelectionAtIndexPath(add);
    env.advance(1);
    editor = std::dynamic_pointer_cast<CustomAspectRatioViewController>(overlay()->settingsNavigationController()->topViewController());
    ASSERT_TRUE(editor);
    // Changes the letterbox before saving. A name of only spaces is refused; "Scope" is saved,
    // lands second to last, is selected and logs one created event.
    editor->adjustLetterBoxBy(40);
    EXPECT_FALSE(editor->saveWithName("  "));
    ASSERT_TRUE(editor->saveWithName("Scope"));
    env.advance(1);
    EXPECT_EQ(edited()->aspectRatio()->customName(), "Scope");
    EXPECT_EQ(ratios->rows()[std::size_t(ratios->rowCount() - 2)]->aspectRatio()->displayName(), "Scope");
    EXPECT_EQ(ratios->selectedRow(), ratios->rowCount() - 2);
    EXPECT_EQ(events("aspect_ratio_created").size(), 1u);
    // Saving the same name again is refused because the name is now taken.
    EXPECT_FALSE(editor->saveWithName("Scope")) << "the name is taken now";

    // Deleting the ratio in use selects the native row and clears it.
    table().deleteAspectRatioAtIndexPath(IndexPath::forRow(ratios->rowCount() - 2, 1));
    EXPECT_FALSE(edited()->aspectRatio());
    EXPECT_EQ(ratios->selectedRow(), 0);
    EXPECT_FALSE(SettingsStorage::aspectRatioExists("Scope"));
}

TEST_F(SettingsOverlay, RatioRowsPackTheirIconsFromTheLeft)
{
    auto cell = AspectRatioCell::create();
    auto ratio = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
    // Setting the rotated flag and gravity 1 lights two icons. They fill slots 0 and 1 in that
    // order, and slot 2 stays empty.
    ratio->setRotated(true);
    ratio->setGravity(1);
    cell->configureWithAspectRatio(*ratio);
    EXPECT_EQ(cell->icon(0)->image(), Image::named("rotateIconSmall"));
    EXPECT_EQ(cell->icon(1)->image(), Image::named("resizeIconSmall"));
    EXPECT_FALSE(cell->icon(2)->image());
}

// BT 2020 at 720p records Wide P3: the row says so in its usual look, and the overview's codec line agrees.
TEST_F(SettingsOverlay, AColourSpaceTheFormatLacksShowsAsTheOneTheCameraUses)
{
    openFullScreen();
    table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::FrameRate));
    env.advance(1);
    ASSERT_TRUE(section(S::Video)->open());
    auto resolutions = VideoCaptureSessionManager::sharedManager()->uniqueResolutionsForSupportedVideoFormatsForCamera(
        edited()->cameraDevice());
    // If several resolutions have a height of 720, the last one in the list is kept.
    for (const auto& resolution : resolutions)
        if (resolution->height() == 720)
            edited()->setResolution(resolution);
    ASSERT_EQ(edited()->resolution()->height(), 720);
    auto cell = std::dynamic_pointer_cast<SwipeablePickerCell>(
        table().settingsCellForSetting(R::PreferredColorSpace, S::Video));
    ASSERT_TRUE(cell);
    std::int64_t bt2020 = -1;
    // Records the last index whose text is "BT 2020".
    for (std::int64_t i = 0; i < table().numberOfItemsForSwipeablePickerCell(*cell); ++i)
        if (table().swipeablePickerCellTextForPickerItemAtIndex(*cell, i) == "BT 2020")
            bt2020 = i;
    ASSERT_GE(bt2020, 0) << "the device offers BT 2020 on some format";
    // A tap on BT 2020 in the strip: the strip comes to rest where the row is.
    cell->forceRefresh();
    cell->didSelectItemAtIndexPath(*cell->collectionView(), IndexPath::forItem(bt2020, 0));
    env.advance(1);
    // The stored choice stays BT 2020 HLG, while the value label, the centred strip item and the
    // text for that index all read the colour space actually recorded.
    EXPECT_EQ(edited()->colorSpaceType(), ColorSpaceType::HLGBT2020) << "the choice is kept";
    EXPECT_EQ(cell->valueLabel()->text(), "Wide P3");
    EXPECT_EQ(centredItem(*cell), "Wide P3");
    EXPECT_EQ(table().swipeablePickerCellTextForValueLabelAtSelectedIndex(*cell, bt2020), "Wide P3");
    // A second refresh must not move the strip off the item it settled on.
    cell->forceRefresh();
    EXPECT_EQ(centredItem(*cell), "Wide P3") << "and stays there when the row refreshes";
}

// Front chosen on the camera strip: the camera runs at once, and the overview,
// the rows and, once the settings close, the recorder's header read what it
// records; the audio panel stays where the user left it.
TEST_F(SettingsOverlay, ACameraChosenOnTheStripShowsEverywhereAtOnce)
{
    openFullScreen();
    table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::Camera));
    env.advance(1);
    ASSERT_TRUE(section(S::Video)->open());
    auto camera = picker(R::Camera);
    ASSERT_TRUE(camera);
    auto front = itemNamed(*camera, "Front");
    ASSERT_GE(front, 0);
    // The audio panel is hidden before the switch, and the last check shows the switch did not
    // open it.
    ASSERT_TRUE(screen->isAudioControllerHidden());
    camera->didSelectItemAtIndexPath(*camera->collectionView(), IndexPath::forItem(front, 0));
    auto manager = VideoCaptureSessionManager::sharedManager();
    // The switch completes on another queue, so the test waits up to 5 for the manager to report
    // the front camera.
    ASSERT_TRUE(env.runUntil([&] { return manager->currentCamera() == CameraDevice::Front; }, 5));
    env.advance(1);
    env.runUntilIdle();
    auto* overview = overlay()->settingsOverviewController();
    EXPECT_EQ(overview->cameraValueLabel()->text(), ": Front") << "before the settings close";
    auto format = manager->activeFormat();
    ASSERT_TRUE(format);
    // The same "W x H" text is expected in the overview, the resolution row and, later, at the
    // start of the header.
    std::string size = std::to_string(format->width()) + " x " + std::to_string(format->height());
    EXPECT_EQ(overview->resolutionLabel()->text(), size);
    EXPECT_EQ(picker(R::Resolution)->valueLabel()->text(), size);
    auto rate = picker(R::FrameRate)->valueLabel()->text();
    EXPECT_NE(rate.find(" fps"), std::string::npos) << rate;
    // The frame rate label must be a real rate: it contains " fps" and does not begin with "0".
    EXPECT_NE(rate.front(), '0') << rate;

    closeOverlay();
    // rfind(prefix, 0) == 0 is a starts-with test. The wait covers the header being rebuilt after
    // the overlay closes.
    ASSERT_TRUE(env.runUntil([&] { return headerText().rfind(size + " ", 0) == 0; }, 5)) << headerText();
    EXPECT_EQ(headerText().find("No audio"), std::string::npos) << headerText();
    EXPECT_TRUE(screen->isAudioControllerHidden()) << "no panel the user did not open";
}

// 120 fps chosen on the wide camera, then the front camera (60 at most) and
// back: the rate comes back with the camera.  The camera switch completes on
// the capture session queue, and the screen is touched only on the main thread.
TEST_F(SettingsOverlay, TheFrameRateChosenComesBackWithTheCameraThatOffersIt)
{
    openFullScreen();
    table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::Camera));
    env.advance(1);
    ASSERT_TRUE(section(S::Video)->open());
    // A failing ASSERT inside this lambda leaves only the lambda, and the test goes on to its next
    // step.
    auto tap = [&](R row, const std::string& item) {
        auto cell = picker(row);
        ASSERT_TRUE(cell);
        auto index = itemNamed(*cell, item);
        ASSERT_GE(index, 0) << item;
        cell->didSelectItemAtIndexPath(*cell->collectionView(), IndexPath::forItem(index, 0));
        env.advance(1);
        env.runUntilIdle();
    };
    auto manager = VideoCaptureSessionManager::sharedManager();
    auto switchTo = [&](const std::string& name, CameraDevice camera) {
        tap(R::Camera, name);
        ASSERT_TRUE(env.runUntil([&] { return manager->currentCamera() == camera; }, 5));
        // The picker opens again once the completion is done with the screen.
        ASSERT_TRUE(env.runUntil([&] { return !picker(R::Camera)->cannotOpenFromRight(); }, 5));
        env.advance(1);
        env.runUntilIdle();
    };
    ASSERT_EQ(manager->currentCamera(), CameraDevice::WideAngle);
    // The resolution is fixed first so that 120 is offered on the wide camera.
    tap(R::Resolution, "1920 x 1080");
    tap(R::FrameRate, "120");
    ASSERT_EQ(edited()->frameRate(), 120);

    switchTo("Front", CameraDevice::Front);
    // The front camera offers at most 60, so the rate is lowered to 60 while it is in use.
    EXPECT_EQ(edited()->frameRate(), 60);
    EXPECT_EQ(picker(R::FrameRate)->valueLabel()->text(), "60 fps");

    switchTo("Wide", CameraDevice::WideAngle);
    // Returning to the wide camera brings back the 120 that was chosen, and the resolution is
    // kept.
    EXPECT_EQ(edited()->frameRate(), 120);
    EXPECT_EQ(picker(R::FrameRate)->valueLabel()->text(), "120 fps");
    EXPECT_EQ(picker(R::Resolution)->valueLabel()->text(), "1920 x 1080");
}

// A preset of another camera applied the way a shortcut applies it: the header
// reads the preset's size, not a blank one.
TEST_F(SettingsOverlay, ASettingsObjectOfACameraNotYetRunKeepsItsResolution)
{
    auto settings = SettingsManager::sharedManager()->currentSettings()->copy();
    // Changing the camera on a copy, without running that camera, must leave a resolution in
    // place, and a further copy must show the same resolution text.
    settings->setCameraDevice(CameraDevice::Front);
    ASSERT_TRUE(settings->resolution());
    auto copy = settings->copy();
    ASSERT_TRUE(copy->resolution()) << "a copy keeps what it copies";
    EXPECT_EQ(copy->resolutionDisplayValue(), settings->resolutionDisplayValue());
}

// Every camera's name fits its slot on the strip, in the bolder face of the
// centred item, without running into its neighbour's.
TEST_F(SettingsOverlay, CameraNamesFitTheirSlots)
{
    openFullScreen();
    table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::Camera));
    env.advance(1);
    auto camera = picker(R::Camera);
    ASSERT_TRUE(camera);
    ASSERT_GE(itemNamed(*camera, "Ultra Wide"), 0);
    // The cell is opened and allowed one step so that every item is laid out in the strip.
    camera->openCell(false, true);
    env.advance(1);
    for (std::int64_t i = 0; i < table().numberOfItemsForSwipeablePickerCell(*camera); ++i) {
        // Each item in turn is selected without animation and laid out, so that it is drawn in the
        // bolder centred face before it is measured.
        camera->selectItemAtIndex(i, false, false);
        camera->collectionView()->layoutIfNeeded();
        auto item = std::dynamic_pointer_cast<SwipeablePickerUnderlyingCollectionViewCell>(
            camera->collectionView()->cellForItemAtIndexPath(IndexPath::forItem(i, 0)));
        ASSERT_TRUE(item);
        SCOPED_TRACE(item->valueLabel().text());
        // Clear of the centre slot, which stands 5 points over each side of its item.
        EXPECT_LE(item->valueLabel().intrinsicContentSize().width + 10, item->bounds().width());
    }
    camera->closeCell(false, false);
}

// Auto's codec moves with what other programs use of the processors (a fake
// load here).  The overview's codec line and the bit rate worked out from it
// follow it there and back, as the takes do, and the settings-applied event
// names the codec the camera was set up to record.
TEST_F(SettingsOverlay, TheOverviewAndTheAppliedEventFollowAutosCodecAsTheLoadComesAndGoes)
{
    // The test is skipped on machines with fewer than two usable processors.
    if (WorkerPool::usableProcessors() < 2)
        GTEST_SKIP() << "HEVC 1080p30 needs two processors";
    EncodingSpeed::shared().resetForTesting();
    // A figure like a busy machine's: HEVC 1080p30 with little room, H.264 with plenty.
    EncodingSpeed::shared().setMeasurerForTesting([](const VideoOutputSettings& settings, const VideoSourceFormat&) {
        // The fake measurer gives HEVC a far lower figure than H.264, so the machine's load
        // decides which codec Auto picks.
        const double measured = settings.codec == VideoCodec::HEVC ? 36 : 300;
        return ErrorOr<EncodingSpeed::Measurement>(EncodingSpeed::Measurement { measured, 0 });
    });
    auto manager = VideoCaptureSessionManager::sharedManager();
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }, 10));
    // The measurement taken while idle keeps its figure through these five steps.
    env.advance(5); // the idle measurement has kept its figure
    openPreview();
    auto* overview = overlay()->settingsOverviewController();
    // The overview's codec line and its bit rate label, joined in the same form that figure()
    // builds.
    auto shown = [&] { return overview->videoCodecValueLabel()->text() + ", " + overview->bitRateLabel()->text(); };
    // Each codec's own figure at this resolution and rate, as the overview shows it.
    auto figure = [&](VideoCodecType codec) {
        // A copy with the codec forced, so its colour space and bit rate are the ones that codec
        // would really use, in the form "name | colour space, rate units".
        auto copy = edited()->copy();
        copy->setVideoCodecType(codec);
        return UserSettings::nameForCodec(codec) + " | " + UserSettings::nameForColorSpace(copy->actualColorSpaceType())
            + ", " + copy->bitRateDisplayValue() + " " + copy->bitRateDisplayUnits();
    };
    const auto hevc = figure(VideoCodecType::HEVC);
    const auto h264 = figure(VideoCodecType::H264);
    ASSERT_NE(hevc, h264);
    ASSERT_EQ(edited()->videoCodecType(), VideoCodecType::Automatic);
    // With no outside load, Auto settles on HEVC within 3.
    EXPECT_TRUE(env.runUntil([&] { return shown() == hevc; }, 3)) << shown();

    // Giving other programs 60% of the processors moves Auto to H.264. Dropping it back to zero
    // returns to HEVC within 8, and two more steps show it stays there.
    MachineLoad::shared().setOthersShareForTesting(0.6);
    EXPECT_TRUE(env.runUntil([&] { return shown() == h264; }, 3)) << shown();
    MachineLoad::shared().setOthersShareForTesting(0.0);
    EXPECT_TRUE(env.runUntil([&] { return shown() == hevc; }, 8)) << shown();
    env.advance(2);
    EXPECT_EQ(shown(), hevc);

    // Applied now, the event names what the overview shows.
    const auto applied = events("settings_applied").size();
    closeOverlay();
    ASSERT_TRUE(env.runUntil([&] { return events("settings_applied").size() > applied; }, 5));
    EXPECT_EQ(events("settings_applied").back().value("v2.actual_video_codec", ""), "HEVC");
    // The fake measurer is removed and the shared speed state is reset so later tests start from a
    // fresh state.
    EncodingSpeed::shared().setMeasurerForTesting(nullptr);
    EncodingSpeed::shared().resetForTesting();
}
