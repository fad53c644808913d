/*
 * Tests the settings manager against a fake capture engine, a migrated settings database and the
 * launcher shortcuts. SetUp catalogues two back-camera formats, installs the fakes, runs the
 * migration and creates a manager. launch then copies the capture manager's start-up on the
 * engine's session queue. The engine applies settings off the test thread and can be told to
 * report a different camera, format, frame rate or stabilisation, so tests can check which results
 * get stored and how the in-memory settings are corrected. Stored rows are read back by primary
 * key through the default realm, or as raw SQL through the sqlite shell.
 */
#include "app/core/model/SettingsManager.h"

#include "ModelFakes.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmUserSettings.h"
#include "app/core/model/SettingsCaptureEngine.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Store.h"
#include "platform/system/LauncherShortcuts.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A capture engine that completes on its own session queue and ends up where
// the settings asked, unless a test says otherwise.
class FakeEngine final : public SettingsCaptureEngine {
public:
    // Serial queue on which every apply and camera change runs and completes, so tests wait for
    // the completions with env.runUntil instead of reading results right after the call.
    std::shared_ptr<DispatchQueue> session = DispatchQueue::createSerial("test.session");

    // Snapshot of what the fake device reports; it starts as the wide-angle camera with no format,
    // 30 frames per second and stabilisation off.
    struct Device {
        CameraDevice camera = CameraDevice::WideAngle;
        std::shared_ptr<const CaptureDeviceFormatInfo> format;
        double frameRate = 30;
        bool stabilisation = false;
    };
    // What the device reports after the next apply, instead of what was asked.
    std::optional<CameraDevice> forcedCamera;
    // Unlike its optional siblings, a null pointer here means no override.
    std::shared_ptr<const CaptureDeviceFormatInfo> forcedFormat;
    std::optional<double> forcedFrameRate;
    std::optional<bool> forcedStabilisation;

    // On the session queue, sets each device field under the lock from the forced value if there
    // is one, otherwise from the settings, and counts the apply. It then calls completion after
    // the lock is released, because the completion may read the device back through device(),
    // which takes the same non-recursive mutex.
    void applyUserSettings(std::shared_ptr<UserSettings> settings, Completion completion) override
    {
        session->async([this, settings, completion] {
            {
                std::lock_guard lock(m_mutex);
                m_device.camera = forcedCamera.value_or(settings->cameraDevice());
                m_device.format = forcedFormat ? forcedFormat : settings->deviceFormat();
                // In timelapse the requested rate is ignored and 24 is reported: for example,
                // timelapse settings holding 5 make the device report 24 unless forcedFrameRate is
                // set.
                m_device.frameRate = forcedFrameRate.value_or(settings->timelapse() ? 24 : settings->frameRate());
                m_device.stabilisation = forcedStabilisation.value_or(settings->stabilisationOn());
                ++m_applied;
            }
            completion();
        });
    }
    // Changes only the camera and does not count as an apply, so applied() stays the same across
    // setCamera calls.
    void changeToCamera(CameraDevice camera, Completion completion) override
    {
        session->async([this, camera, completion] {
            {
                std::lock_guard lock(m_mutex);
                m_device.camera = forcedCamera.value_or(camera);
            }
            completion();
        });
    }
    // The overrides below each take a locked copy of the snapshot, so reads from the manager's
    // threads never see a half-written Device.
    CameraDevice currentCamera() const override { return device().camera; }
    std::shared_ptr<const CaptureDeviceFormatInfo> activeFormat() const override { return device().format; }
    double currentFrameRate() const override { return device().frameRate; }
    bool isStabilisationEnabled() const override { return device().stabilisation; }

    Device device() const
    {
        std::lock_guard lock(m_mutex);
        return m_device;
    }
    int applied() const
    {
        std::lock_guard lock(m_mutex);
        return m_applied;
    }

private:
    // Mutable so the const readers can lock it; it guards m_device and m_applied, which are
    // written on the session queue and read from the test thread.
    mutable std::mutex m_mutex;
    Device m_device;
    // Counts only applyUserSettings calls; tests compare it before and after a call to tell
    // whether an apply reached the device.
    int m_applied = 0;
};

class SettingsManagerTest : public testing::Test {
protected:
    // The engine is installed before the migration and before the manager is created, so the
    // manager finds it at construction; it is then installed again together with the manager.
    void SetUp() override
    {
        // hd gets maxZoom 4 so the stored quick-zoom steps can be checked against a limit; back[0]
        // is the 1920x1080 resolution and back[1] the 3840x2160 one, and tests compare against
        // both.
        hd = fakeFormat("HD 1-30", 1920, 1080, 1, 30);
        hd->maxZoom = 4;
        uhd = fakeFormat("UHD 1-30", 3840, 2160, 1, 30);
        back = fakes.captureManager->catalogue(CameraDevice::WideAngle, "back", { hd, uhd });
        fakes.captureManager->activeDeviceID = "back";
        fakes.install(engine);
        // If the migration fails, SetUp stops here and the test body does not run.
        ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
        // Points the launcher shortcuts at a desktop file inside the test's home directory, so
        // updateApplicationShortcutItems has somewhere to write.
        LauncherShortcuts::shared().configure({ (env.home() / "skelliper.desktop").string(), "/usr/bin/skelliper",
            QVMShortcutInfoPresetIdentifierKey, {} });
        manager = SettingsManager::create();
        fakes.install(engine, manager);
    }
    void TearDown() override
    {
        // Drains pending queue work, removes the fakes and releases the manager, then drains again
        // so work queued during the release finishes before the default store configuration is
        // cleared for the next test.
        env.runUntilIdle();
        fakes.install();
        manager.reset();
        env.runUntilIdle();
        StoreConfiguration::setDefaultConfiguration({});
    }

    // The capture manager's start-up: complete the defaults, then apply.
    void launch(SettingsSelection selection = SettingsSelection::current(), float frameRate = 30)
    {
        // Atomic because the completion sets it on the session queue while runUntil polls it from
        // the test thread.
        std::atomic<bool> done = false;
        // Defaults are created first and applied second, both on the session queue, matching the
        // capture manager's start-up order; frameRate lets a test complete the in-memory defaults
        // at a rate other than 30.
        engine->session->async([&] {
            manager->createDefaultSettingsWithCamera(CameraDevice::WideAngle, hd, frameRate, false);
            manager->applyUserSettingsWithIdentifier(selection, [&] { done = true; });
        });
        ASSERT_TRUE(env.runUntil([&] { return done.load(); }));
        // Lets the follow-on work after the apply, such as storing the last-used row, finish
        // before the caller reads the store.
        env.runUntilIdle();
    }

    std::shared_ptr<RealmUserSettings> stored(const char* identifier)
    {
        // Returns null when no row has that identifier; tests use this to check whether a save
        // happened.
        return RealmDatabase::defaultRealm().value()->objectForPrimaryKey<RealmUserSettings>(Value(identifier));
    }

    bool waitForName(const std::string& name)
    {
        // False when runUntil gives up before the manager reports the expected preset name.
        return env.runUntil([&] { return manager->presetSettingName() == name; });
    }

    TestEnvironment env;
    InstalledFakes fakes;
    // Created along with the fixture so SetUp can install it before the manager exists.
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeDeviceFormat> hd, uhd;
    std::vector<std::shared_ptr<NativeResolution>> back;
    std::shared_ptr<SettingsManager> manager;
};

} // namespace

TEST_F(SettingsManagerTest, FirstLaunchStoresBothPresetsAsShortcuts)
{
    // One launch on an empty store must write both the default and the last-used rows, each
    // flagged as a shortcut.
    launch();
    auto defaults = stored(QVMSettingsDefaultSettingsRealmIdentifier);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->name(), "Default settings");
    EXPECT_TRUE(defaults->isShortcut());
    EXPECT_EQ(defaults->resolution()->identifier(), "1920x1080");
    // Quick-zoom steps of 3 and 6 on a format that zooms to 4.
    EXPECT_EQ(defaults->quickZoomStep1(), 3);
    // Step 2 is capped at hd's maxZoom: the default 6 is stored as 4, while step 1's 3 fits and is
    // kept.
    EXPECT_EQ(defaults->quickZoomStep2(), 4);
    auto last = stored(QVMSettingsCurrentSettingsRealmIdentifier);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name(), "Last used settings");
    EXPECT_TRUE(last->isShortcut());
    // Launch applies the settings exactly once.
    EXPECT_EQ(engine->applied(), 1);

    manager->updateApplicationShortcutItems();
    const auto& items = LauncherShortcuts::shared().shortcutItems();
    // Two shortcut items, default first and last used second; the default item carries its realm
    // identifier in userInfo so a launch from the shortcut can select it.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type, "QVMShortcutTypePreset");
    EXPECT_EQ(items[0].localizedTitle, "Default settings");
    EXPECT_EQ(items[0].userInfo["QVMShortcutInfoPresetIdentifierKey"].toString(),
        "QVMSettingsDefaultSettingsRealmIdentifier");
    EXPECT_EQ(items[1].localizedTitle, "Last used settings");
    EXPECT_EQ(items[1].localizedSubtitle, "");

    // A later save keeps the shortcut flag the user chose.
    ASSERT_FALSE(RealmDatabase::write([&](Store&) -> ErrorOr<void> {
        stored(QVMSettingsCurrentSettingsRealmIdentifier)->setIsShortcut(false);
        return {};
    }).isError());
    manager->saveCurrentSettings();
    env.runUntilIdle();
    EXPECT_FALSE(stored(QVMSettingsCurrentSettingsRealmIdentifier)->isShortcut());
    // The save updates the existing row in place rather than adding one, and the integrity check
    // confirms the file is still sound after these writes.
    EXPECT_EQ(RealmDatabase::defaultRealm().value()->allObjects<RealmUserSettings>().count(), 2u);
    EXPECT_EQ(sqliteShell(RealmDatabase::defaultFilePath(), "PRAGMA integrity_check"), "ok");
}

TEST_F(SettingsManagerTest, OnlySettingsThatCameBackInSyncAreStored)
{
    // Each case forces one device value, then says whether the last-used row should be stored,
    // which breadcrumb should be logged (null when none is expected), and what the in-memory
    // settings must hold afterwards.
    struct Case {
        const char* name;
        std::function<void(FakeEngine&)> device;
        bool saved;
        const char* breadcrumb;
        std::function<void(const UserSettings&)> check;
    } cases[] = {
        { "as asked", [](FakeEngine&) {}, true, nullptr, [](const UserSettings&) {} },
        { "29.97 for 30", [](FakeEngine& e) { e.forcedFrameRate = 29.97; }, true, nullptr,
            [](const UserSettings& s) { EXPECT_EQ(s.frameRate(), 30); } },
        { "24 for 30", [](FakeEngine& e) { e.forcedFrameRate = 24; }, false, "frame rate 30 out of sync: 24",
            [](const UserSettings& s) { EXPECT_EQ(s.frameRate(), 24); } },
        { "other camera", [](FakeEngine& e) { e.forcedCamera = CameraDevice::Front; }, false, "camera 0 out of sync: 2",
            [](const UserSettings& s) { EXPECT_EQ(s.cameraDevice(), CameraDevice::Front); } },
        { "other format", [this](FakeEngine& e) { e.forcedFormat = uhd; }, false, "device format HD 1-30 out of sync",
            [this](const UserSettings& s) { EXPECT_EQ(s.deviceFormat(), uhd); } },
        { "stabilisation", [](FakeEngine& e) { e.forcedStabilisation = true; }, false, "stabilisation OFF out of sync",
            [](const UserSettings& s) { EXPECT_TRUE(s.stabilisationOn()); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the last-used row that the previous case or launch wrote, so stored() reflects
        // only this case's launch.
        ASSERT_FALSE(RealmDatabase::write([&](Store& store) -> ErrorOr<void> {
            if (auto row = stored(QVMSettingsCurrentSettingsRealmIdentifier))
                return store.deleteObject(row);
            return {};
        }).isError());
        // Clears every override before the case sets its own, so cases do not leak into each
        // other.
        engine->forcedCamera.reset();
        engine->forcedFormat.reset();
        engine->forcedFrameRate.reset();
        engine->forcedStabilisation.reset();
        c.device(*engine);
        Breadcrumbs::clear();
        // A new manager per case, so each launch starts from fresh defaults rather than from the
        // last case's corrected settings.
        manager = SettingsManager::create();
        launch();
        // 29.97 reported for 30 still counts as in sync and is stored, and the settings keep 30;
        // every other mismatch is not stored, and the settings take on what the device reported.
        EXPECT_EQ(static_cast<bool>(stored(QVMSettingsCurrentSettingsRealmIdentifier)), c.saved);
        c.check(*manager->currentSettings());
        // A case with no expected breadcrumb passes this check whatever was logged.
        bool found = !c.breadcrumb;
        for (const auto& line : Breadcrumbs::recent())
            found = found || line.find(c.breadcrumb) != std::string::npos;
        EXPECT_TRUE(found) << c.breadcrumb;
    }
}

TEST_F(SettingsManagerTest, TimelapseCorrectionKeepsTheSecondsPerFrame)
{
    launch();
    auto settings = manager->currentSettings()->copy();
    settings->setTimelapse(true);
    // While timelapse is on, setFrameRate writes the seconds per frame, as the assert below
    // confirms.
    settings->setFrameRate(5); // seconds per frame in timelapse
    ASSERT_EQ(settings->timelapseSecondsPerFrame(), 5);
    manager->setCurrentSettings(settings);
    // Removes the last-used row so the end of the test can show whether this apply stored
    // anything.
    ASSERT_FALSE(RealmDatabase::write([&](Store& store) {
        return store.deleteObject(stored(QVMSettingsCurrentSettingsRealmIdentifier));
    }).isError());

    // Overrides the 24 that the fake engine otherwise reports for timelapse settings.
    engine->forcedFrameRate = 30;
    std::atomic<bool> done = false;
    manager->applyCurrentSettingsWithCompletion([&] { done = true; });
    ASSERT_TRUE(env.runUntil([&] { return done.load(); }));
    env.runUntilIdle();
    // The correction after the apply keeps 5 seconds per frame and timelapse on, and no last-used
    // row is stored.
    EXPECT_EQ(manager->currentSettings()->timelapseSecondsPerFrame(), 5);
    EXPECT_TRUE(manager->currentSettings()->timelapse());
    EXPECT_FALSE(stored(QVMSettingsCurrentSettingsRealmIdentifier));
}

TEST_F(SettingsManagerTest, PresetsAreSelectedByKindNotByText)
{
    launch(); // stores the default preset at 30 frames per second

    // A later launch completes the in-memory defaults differently.
    manager = SettingsManager::create();
    // The second manager's defaults are completed at 25 in memory, while the stored default row
    // still holds 30 from the first launch.
    launch(SettingsSelection::current(), 25);
    ASSERT_EQ(manager->defaultSettings()->frameRate(), 25);

    std::atomic<bool> done = false;
    manager->applyUserSettingsWithIdentifier(
        SettingsSelection::stored(QVMSettingsDefaultSettingsRealmIdentifier), [&] { done = true; });
    ASSERT_TRUE(env.runUntil([&] { return done.load(); }));
    // The stored row wins: selecting the default by its stored identifier gives 30, not the
    // in-memory 25.
    EXPECT_EQ(manager->currentSettings()->frameRate(), 30);

    // An identifier that is not stored completes at once and changes nothing.
    auto before = manager->currentSettings();
    int applied = engine->applied();
    done = false;
    manager->applyUserSettingsWithIdentifier(SettingsSelection::stored("no such preset"), [&] { done = true; });
    // Checked without pumping the environment, so the completion must have run synchronously
    // inside the call.
    EXPECT_TRUE(done);
    EXPECT_EQ(manager->currentSettings(), before);
    EXPECT_EQ(engine->applied(), applied);
    // A stored selection with the current-settings identifier is not the same selection as
    // current().
    EXPECT_NE(SettingsSelection::stored(QVMSettingsCurrentSettingsRealmIdentifier), SettingsSelection::current());
}

TEST_F(SettingsManagerTest, PresetCheckFollowsTheEditedSettings)
{
    launch();
    auto edited = manager->updatedSettings();
    // Starts watching the edited settings; the name follows every later edit of that object.
    manager->checkUpdatedSettingsIsSameAsSavedPreset();
    EXPECT_TRUE(waitForName("Default settings"));

    edited->setFramingGridOn(true);
    EXPECT_TRUE(waitForName("Not saved"));
    edited->setFramingGridOn(false);
    EXPECT_TRUE(waitForName("Default settings"));

    // Applying drops the edited settings and stops watching them.
    std::atomic<int> purges = 0;
    // The token keeps the observer registered for the rest of the test; it counts purge
    // notifications.
    auto token = NotificationCenter::defaultCenter().addObserver(
        QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification, {}, [&](const Notification&) { ++purges; });
    edited->setFramingGridOn(true);
    EXPECT_TRUE(waitForName("Not saved"));
    manager->applyUpdatedSettings();
    env.runUntilIdle();
    // Applying posts exactly one purge and moves the edit into the current settings.
    EXPECT_EQ(purges, 1);
    EXPECT_TRUE(manager->currentSettings()->framingGridOn());
    edited->setFramingGridOn(false);
    env.runUntilIdle();
    // Reverting the old edited object no longer changes the name, and updatedSettings now returns
    // a different object, so the manager has stopped watching the old one.
    EXPECT_EQ(manager->presetSettingName(), "Not saved");
    EXPECT_NE(manager->updatedSettings(), edited);
}

TEST_F(SettingsManagerTest, ApplyingEditedSettingsNeverMadeKeepsTheCurrentOnes)
{
    launch();
    manager->applyUpdatedSettings();
    env.runUntilIdle();
    ASSERT_TRUE(manager->currentSettings());
    EXPECT_EQ(manager->currentSettings()->resolution(), back[0]);
    // Applying with no edits still reaches the device (launch plus this apply make 2) and keeps
    // the launch resolution.
    EXPECT_EQ(engine->applied(), 2);
}

TEST_F(SettingsManagerTest, LoadingAPresetSwitchesCameraAndReplacesItsPlaceholder)
{
    launch();
    auto preset = stored(QVMSettingsDefaultSettingsRealmIdentifier)->userSettings();
    // A placeholder resolution built from stored values for 3840x2160 on the back device stands in
    // for the catalogued one.
    preset->setResolution(NativeResolution::createWithRealmNativeResolution({ 3840, 2160, "3840x2160", "back" }));
    ASSERT_TRUE(preset->resolution()->createdFromRealm());

    std::atomic<int> purges = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification, {}, [&](const Notification&) { ++purges; });
    auto oldEdited = manager->updatedSettings();
    manager->changeUpdatedSettingsToUserSettings(preset);
    // The switch completes asynchronously, so this waits until updatedSettings is a new object.
    ASSERT_TRUE(env.runUntil([&] { return manager->updatedSettings() != oldEdited; }));
    env.runUntilIdle();
    EXPECT_EQ(purges, 1);
    // The placeholder is replaced by the catalogued back[1], one purge is posted, and the name
    // reads Not saved.
    EXPECT_EQ(manager->updatedSettings()->resolution(), back[1]);
    EXPECT_EQ(manager->presetSettingName(), "Not saved");

    // A camera that did not come back is replaced by the one the device has.
    engine->forcedCamera = CameraDevice::Front;
    std::atomic<bool> done = false;
    manager->setCamera(CameraDevice::Telephoto, [&] { done = true; });
    ASSERT_TRUE(env.runUntil([&] { return done.load(); }));
    EXPECT_EQ(manager->currentSettings()->cameraDevice(), CameraDevice::Front);
    // Both the current and the edited settings take the camera the device reports.
    EXPECT_EQ(manager->updatedSettings()->cameraDevice(), CameraDevice::Front);
}

TEST_F(SettingsManagerTest, AnalyticsDescribeTheSettings)
{
    auto settings = UserSettings::create();
    settings->setCameraDevice(CameraDevice::WideAngle);
    settings->setResolution(back[0]);
    settings->setFrameRate(29.97);
    settings->setQuickZoomStep1(1.5f);
    settings->setTimelapseSecondsPerFrame(0.1f);
    settings->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::CinemaScope));
    // Builds one entry per key; the size check together with the loop pins all 19 keys and their
    // text.
    auto parameters = SettingsManager::analyticsDictionaryForSettings(*settings);
    // Values left unset show their defaults: standard bit rate, 44100 sample rate, quick 2 at 6,
    // timelapse off and shutter-speed limit on.
    std::map<std::string, std::string> expected {
        { "resolution", "1920x1080" },
        { "aspect ratio name", "CinemaScope" },
        { "bit rate", "standard" },
        { "frame rate", "29.97" },
        { "timelapse on", "no" },
        { "timelapse rate", "0.1" },
        { "audio format", "AAC" },
        { "sample rate", "44100" },
        { "camera", settings->cameraDisplayValueAnalytics() },
        { "orientation", "auto" },
        { "frame guide", "no" },
        { "quick 1", "1.5" },
        { "quick 2", "6" },
        { "stabilization", "no" },
        { "limit shutter speed", "yes" },
        { "video codec", UserSettings::nameForCodec(VideoCodecType::Automatic) },
        { "color space", UserSettings::nameForColorSpace(ColorSpaceType::Automatic) },
        { "actual video codec", UserSettings::nameForCodec(settings->actualVideoCodecType()) },
        { "actual color space", UserSettings::nameForColorSpace(settings->actualColorSpaceType()) },
    };
    ASSERT_EQ(parameters.size(), expected.size());
    for (const auto& [key, value] : expected)
        EXPECT_EQ(parameters[key].toString(), value) << key;

    auto bare = UserSettings::create();
    auto none = SettingsManager::analyticsDictionaryForSettings(*bare);
    // With no resolution the entry reads null, and with no aspect ratio it reads native.
    EXPECT_EQ(none["resolution"].toString(), "null");
    EXPECT_EQ(none["aspect ratio name"].toString(), "native");
}

TEST_F(SettingsManagerTest, EditsFromTwoThreadsWhileTheCheckRuns)
{
    launch();
    auto edited = manager->updatedSettings();
    // The other thread changes the frame rate while this one toggles the grid, both on the edited
    // settings the preset check watches.
    std::thread other([&] {
        for (int i = 0; i < 200; ++i)
            edited->setFrameRate(i % 2 ? 25 : 30); // cascades into the device format
    });
    for (int i = 0; i < 200; ++i)
        edited->setFramingGridOn(i % 2 == 0);
    other.join();
    // After the join, both values are set back to the default preset's, so the name must settle on
    // Default settings whatever order the edits ran in.
    edited->setFrameRate(30);
    edited->setFramingGridOn(false);
    EXPECT_TRUE(waitForName("Default settings"));
}

TEST_F(SettingsManagerTest, ANewerFileIsKeptAsItIsAndTheAppRunsOnDefaults)
{
    auto path = RealmDatabase::defaultFilePath();
    std::filesystem::remove(path);
    auto newer = RealmDatabase::configurationWithFilePath(path);
    // A store file is written with schema version 5 before the migration runs.
    newer.schemaVersion = 5;
    ASSERT_FALSE(Store::open(newer).isError());
    auto before = fileBytes(path);
    // The migration fails with the NewerVersion reason and leaves the file where it is instead of
    // moving it aside.
    EXPECT_TRUE(RealmDatabase::applyRealmMigration().isError());
    EXPECT_EQ(RealmDatabase::unavailabilityReason(), RealmDatabase::Unavailability::NewerVersion);
    EXPECT_FALSE(RealmDatabase::movedAsideFile());

    manager = SettingsManager::create();
    launch();
    // Even without a usable store, the manager launches on its defaults with one apply and a
    // default preset marked as a shortcut.
    EXPECT_EQ(manager->currentSettings()->resolution(), back[0]);
    EXPECT_TRUE(manager->defaultSettings()->isShortcut());
    EXPECT_EQ(engine->applied(), 1);
    env.runUntilIdle();
    // The byte comparison shows nothing was written into the newer file.
    EXPECT_EQ(fileBytes(path), before) << "the newer version's file is kept whole";
}

TEST_F(SettingsManagerTest, AStoredValueThisVersionDoesNotKnowStaysUntilThatSettingChanges)
{
    launch();
    auto path = RealmDatabase::defaultFilePath();
    auto lastUsed = [&] {
        return sqliteShell(path,
            "SELECT name, videoCodecType, colorSpaceType FROM RealmUserSettings WHERE identifier = "
            "'QVMSettingsCurrentSettingsRealmIdentifier'");
    };
    // What a newer version leaves behind.
    sqliteShell(path,
        "UPDATE RealmUserSettings SET name = 'newer', videoCodecType = 99, colorSpaceType = 99 WHERE identifier = "
        "'QVMSettingsCurrentSettingsRealmIdentifier'");

    // The next launch reads the defaults and stores its settings again.
    manager = SettingsManager::create();
    // Installs the new manager into the fakes before its launch.
    fakes.install(engine, manager);
    launch();
    EXPECT_EQ(manager->currentSettings()->videoCodecType(), VideoCodecType::Automatic);
    EXPECT_EQ(manager->currentSettings()->colorSpaceType(), ColorSpaceType::Automatic);
    // The unknown values are read as Automatic, but the save after launch rewrites only the name
    // and leaves both 99 columns.
    EXPECT_EQ(lastUsed(), "Last used settings|99|99");

    manager->currentSettings()->setColorSpaceType(ColorSpaceType::P3);
    manager->saveCurrentSettings();
    env.runUntilIdle();
    // Changing the colour space to P3 writes 2 to that column, while the codec column, whose
    // setting did not change, keeps 99.
    EXPECT_EQ(lastUsed(), "Last used settings|99|2");
}
