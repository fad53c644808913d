/*
 * Tests how the app's model objects (UserSettings, AspectRatio, SequenceStep) turn into stored
 * Realm* records and back. SetUp installs a fake capture manager with a wide-angle camera "back"
 * offering HD and UHD formats and a telephoto "tele" offering HD, runs the launch migration and
 * keeps one handle on the default store. settings() builds a preset from one of those catalogued
 * resolutions, save() stores it inside RealmDatabase::write with createWithUserSettings, and
 * stored() reads it back by identifier through the kept handle. TearDown drops the handle and
 * checks that the file still passes SQLite's integrity check.
 */
#include "app/core/model/RealmUserSettings.h"

#include "ModelFakes.h"
#include "app/core/model/AspectRatio.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmSequence.h"
#include "app/core/model/SequenceMarker.h"
#include "app/core/model/SequenceStep.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/store/Store.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class RealmRecordsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // back[0] is 1920x1080 and back[1] is 3840x2160; tele[0] is 1920x1080 on the other camera,
        // which the shared-resolution test relies on.
        back = fakes.captureManager->catalogue(CameraDevice::WideAngle, "back",
            { fakeFormat("HD", 1920, 1080, 1, 60), fakeFormat("UHD", 3840, 2160, 1, 30) });
        tele
            = fakes.captureManager->catalogue(CameraDevice::Telephoto, "tele", { fakeFormat("HD", 1920, 1080, 1, 30) });
        fakes.captureManager->cameras.push_back(CameraDevice::Telephoto);
        fakes.captureManager->activeDeviceID = "back";
        // The database is migrated after the fake cameras exist, and the handle kept below serves
        // every read in the tests.
        ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
        store = RealmDatabase::defaultRealm().value();
    }
    void TearDown() override
    {
        // Releases the test's handle before the file is checked from outside the store.
        store.reset();
        EXPECT_EQ(sqliteShell(RealmDatabase::defaultFilePath(), "PRAGMA integrity_check"), "ok");
        StoreConfiguration::setDefaultConfiguration({});
    }

    std::shared_ptr<UserSettings> settings(const std::string& identifier, std::shared_ptr<NativeResolution> resolution)
    {
        auto s = UserSettings::create();
        s->setIdentifier(identifier);
        s->setName("Preset " + identifier);
        // Device ID "tele" maps to Telephoto and any other ID to WideAngle.
        s->setCameraDevice(resolution->deviceID() == "tele" ? CameraDevice::Telephoto : CameraDevice::WideAngle);
        s->setResolution(resolution);
        s->setFrameRate(25);
        return s;
    }

    ErrorOr<void> save(const UserSettings& s)
    {
        return RealmDatabase::write([&](Store& handle) -> ErrorOr<void> {
            // Must run inside the write: outside one, createWithUserSettings fails with
            // NotInWriteTransaction, as a test below shows.
            auto stored = RealmUserSettings::createWithUserSettings(s, handle);
            if (stored.isError())
                return stored.error();
            return handle.addObject(stored.value());
        });
    }

    std::shared_ptr<RealmUserSettings> stored(const std::string& identifier)
    {
        return store->objectForPrimaryKey<RealmUserSettings>(Value(identifier));
    }

    TestEnvironment env;
    InstalledFakes fakes;
    std::vector<std::shared_ptr<NativeResolution>> back, tele;
    std::shared_ptr<Store> store;
};

} // namespace

TEST_F(RealmRecordsTest, SettingsRoundTripWithEveryValueExact)
{
    auto s = settings("night", back[1]);
    s->setIsShortcut(true);
    // Quotes and SQL text in the name must come back as plain data, with the table still there.
    s->setName("Bob's \"night\"'); DROP TABLE RealmUserSettings; --");
    s->setFrameRate(29.97);
    s->setVideoBitRateSetting(VideoBitRateSetting::UltraHigh);
    s->setFileProcessType(FileProcessType::KeepFullFrame);
    s->setAudioFormatSetting(AudioFormatSetting::LinearPCM);
    s->setAudioSampleRateSetting(AudioSampleRateSetting::Rate48000);
    s->setCameraOrientation(CameraOrientation::Right);
    s->setStabilisationOn(true);
    s->setFramingGridOn(true);
    s->setQuickZoomStep1(1.1f);
    s->setQuickZoomStep2(7.3f);
    s->setLockExposureDurationToFrameRate(false);
    s->setColorSpaceType(ColorSpaceType::P3);
    ASSERT_FALSE(save(*s).isError());

    auto row = stored("night");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name(), s->name());
    EXPECT_TRUE(row->isShortcut());
    EXPECT_EQ(row->frameRate(), s->frameRate());
    EXPECT_EQ(row->quickZoomStep1(), 1.1f);
    EXPECT_EQ(row->quickZoomStep2(), 7.3f);
    // The UHD format is stored under its size, "3840x2160", with the device that offered it.
    EXPECT_EQ(row->resolution()->identifier(), "3840x2160");
    EXPECT_EQ(row->resolution()->deviceID(), "back");
    EXPECT_FALSE(row->aspectRatio());
    // With no aspect ratio set there is no link and the stored identifier is 0.
    EXPECT_EQ(row->aspectRatioIdentifier(), 0);

    auto loaded = row->userSettings();
    // Equality is checked both ways: the loaded model against the original and the original
    // against the stored row.
    EXPECT_TRUE(loaded->isEqual(*s));
    EXPECT_TRUE(s->isEqual(row->row()));
    EXPECT_EQ(loaded->name(), s->name());
    EXPECT_EQ(loaded->identifier(), "night");
    // Loading finds the same catalogued resolution object, not a copy.
    EXPECT_EQ(loaded->resolution(), back[1]);
    EXPECT_EQ(sqliteShell(RealmDatabase::defaultFilePath(), "SELECT COUNT(*) FROM RealmUserSettings"), "1");

    // Timelapse values travel too.
    auto lapse = settings("lapse", back[0]);
    lapse->setTimelapse(true);
    lapse->setTimelapseSecondsPerFrame(2.5f);
    ASSERT_FALSE(save(*lapse).isError());
    EXPECT_TRUE(stored("lapse")->userSettings()->isEqual(*lapse));
    EXPECT_EQ(stored("lapse")->timelapseSecondsPerFrame(), 2.5f);
}

TEST_F(RealmRecordsTest, OneResolutionRowPerSizeKeepsTheFirstCamera)
{
    // Both presets are 1920x1080, one from each camera; the second reuses the row made by the
    // first, so it keeps "back".
    ASSERT_FALSE(save(*settings("a", back[0])).isError());
    ASSERT_FALSE(save(*settings("b", tele[0])).isError());
    EXPECT_EQ(store->allObjects<RealmNativeResolution>().count(), 1u);
    EXPECT_EQ(stored("b")->resolution()->deviceID(), "back");
    EXPECT_TRUE(stored("a")->resolution()->isSameObject(*stored("b")->resolution()));

    // Presets of one size saved at once from several threads must not clash.
    std::vector<std::thread> threads;
    std::vector<bool> failed(6, false);
    for (size_t i = 0; i < failed.size(); ++i) {
        threads.emplace_back([&, i] {
            // Odd threads use tele[0] (1920x1080), even ones back[1] (3840x2160), so both sizes
            // are raced for.
            auto s = settings("thread" + std::to_string(i), i % 2 ? tele[0] : back[1]);
            failed[i] = save(*s).isError();
        });
    }
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < failed.size(); ++i)
        EXPECT_FALSE(failed[i]) << i;
    // Two sizes give two resolution rows; the first two presets plus six from threads give 8.
    EXPECT_EQ(store->allObjects<RealmNativeResolution>().count(), 2u);
    EXPECT_EQ(store->allObjects<RealmUserSettings>().count(), 8u);
}

TEST_F(RealmRecordsTest, PresetMadeOutsideAWriteIsRefused)
{
    auto made = RealmUserSettings::createWithUserSettings(*settings("a", back[0]), *store);
    ASSERT_TRUE(made.isError());
    EXPECT_EQ(made.error().code, static_cast<long long>(StoreErrorCode::NotInWriteTransaction));
}

TEST_F(RealmRecordsTest, FailedWriteLeavesNothingBehindAndIsReported)
{
    ASSERT_FALSE(save(*settings("a", back[0])).isError());
    Breadcrumbs::clear();
    // The second preset clashes with the first: the whole transaction goes.
    auto written = RealmDatabase::write([&](Store& handle) -> ErrorOr<void> {
        // "b" is added first and then "a" clashes with the saved preset, so the error fails the
        // whole write.
        for (const char* identifier : { "b", "a" }) {
            auto stored = RealmUserSettings::createWithUserSettings(*settings(identifier, back[1]), handle);
            if (stored.isError())
                return stored.error();
            if (auto added = handle.addObject(stored.value()); added.isError())
                return added;
        }
        return {};
    });
    ASSERT_TRUE(written.isError());
    EXPECT_EQ(written.error().code, static_cast<long long>(StoreErrorCode::PrimaryKeyExists));
    EXPECT_FALSE(stored("b"));
    // "b" used back[1]; its 3840x2160 row went with the rolled-back transaction, leaving only the
    // first preset's row.
    EXPECT_EQ(store->allObjects<RealmNativeResolution>().count(), 1u);
    EXPECT_EQ(stored("a")->resolution()->identifier(), "1920x1080");
    ASSERT_FALSE(Breadcrumbs::recent().empty());
    // The failed write leaves a breadcrumb containing "realm write error" as its latest entry.
    EXPECT_NE(Breadcrumbs::recent().back().find("realm write error"), std::string::npos);
}

TEST_F(RealmRecordsTest, AspectRatiosStoreAnIdentifierOrALink)
{
    auto custom = AspectRatio::create();
    custom->setIdentifier(AspectRatioIdentifier::Custom);
    custom->setCustomName("Wide 'n' tall");
    custom->setRatio(1.8765f);
    custom->setGravity(1);
    custom->setMirrored(true);
    // setDisplayOrder is applied to the stored record after conversion from the model.
    ASSERT_FALSE(RealmDatabase::write([&](Store& handle) -> ErrorOr<void> {
        auto ratio = RealmAspectRatio::createWithAspectRatio(*custom);
        ratio->setDisplayOrder(3);
        return handle.addObject(ratio);
    }).isError());
    // A custom ratio's primary key is its custom name.
    auto storedRatio = store->objectForPrimaryKey<RealmAspectRatio>(Value("Wide 'n' tall"));
    ASSERT_TRUE(storedRatio);
    EXPECT_TRUE(storedRatio->aspectRatio()->isEqual(*custom));
    EXPECT_EQ(storedRatio->ratio(), 1.8765f);
    EXPECT_TRUE(storedRatio->mirrored());
    EXPECT_FALSE(storedRatio->rotated());
    EXPECT_EQ(storedRatio->gravity(), 1);
    EXPECT_EQ(storedRatio->displayOrder(), 3);

    auto scope = settings("scope", back[0]);
    scope->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::CinemaScope));
    auto mine = settings("mine", back[0]);
    mine->setAspectRatio(custom);
    ASSERT_FALSE(save(*scope).isError());
    ASSERT_FALSE(save(*mine).isError());

    // A built-in ratio is stored only as its identifier (4 for CinemaScope) with no link.
    EXPECT_EQ(stored("scope")->aspectRatioIdentifier(), 4);
    EXPECT_FALSE(stored("scope")->aspectRatio());
    EXPECT_EQ(stored("scope")->userSettings()->aspectRatio()->identifier(), AspectRatioIdentifier::CinemaScope);
    // A custom ratio is stored as identifier 7 plus a link to the stored ratio record.
    EXPECT_EQ(stored("mine")->aspectRatioIdentifier(), 7);
    ASSERT_TRUE(stored("mine")->aspectRatio());
    EXPECT_TRUE(stored("mine")->aspectRatio()->isSameObject(*storedRatio));
    EXPECT_TRUE(stored("mine")->userSettings()->isEqual(*mine));

    // Once the ratio is deleted the preset loads with the native shape.
    ASSERT_FALSE(RealmDatabase::write([&](Store& handle) { return handle.deleteObject(storedRatio); }).isError());
    // After the ratio record is deleted the identifier remains but the link is gone, and the
    // loaded preset has no aspect ratio.
    EXPECT_EQ(stored("mine")->aspectRatioIdentifier(), 7);
    EXPECT_FALSE(stored("mine")->aspectRatio());
    EXPECT_FALSE(stored("mine")->userSettings()->aspectRatio());

    // A custom ratio that was never stored links nothing.
    auto unsaved = settings("unsaved", back[0]);
    // A copy under a new name has no stored record, so the preset links nothing.
    auto other = custom->copy();
    other->setCustomName("Unsaved");
    unsaved->setAspectRatio(other);
    ASSERT_FALSE(save(*unsaved).isError());
    EXPECT_FALSE(stored("unsaved")->aspectRatio());
}

TEST_F(RealmRecordsTest, ResolutionWithoutASourceIsNone)
{
    // No source resolution gives no record.
    EXPECT_FALSE(RealmNativeResolution::createWithNativeResolution(nullptr));
    auto row = RealmNativeResolution::createWithNativeResolution(back[0])->row();
    EXPECT_EQ(row.identifier, "1920x1080");
    EXPECT_EQ(row.width, 1920);
    EXPECT_EQ(row.height, 1080);
    EXPECT_EQ(row.deviceID, "back");
}

TEST_F(RealmRecordsTest, SequencesKeepTheirStepsAndDeleteThemWithThem)
{
    // Each sequence gets one step per duration, numbered 0, 1, 2 in order, each with the same two
    // markers.
    auto makeSequence = [](const std::string& title, std::vector<double> durations) {
        auto sequence = RealmSequence::create();
        sequence->setFunctionType(FunctionType::Focus);
        sequence->setCreationDate(Date { 123456.5 });
        sequence->setUserCreatedTitle(title);
        sequence->setDisplayNumber(1);
        long number = 0;
        for (double duration : durations) {
            StoredSequenceStepRow row { 1, number++, duration, 0.25f, 1.0f / 3.0f, -0.7f,
                { { 0.125f, 171.33f }, { 0.9f, 2.0f } } };
            static_cast<void>(sequence->realmSteps().addObject(RealmSequenceStep::createWithSequenceStepRow(row)));
        }
        return sequence;
    };
    auto pull = makeSequence("Pull \"focus\"; --", { 2, 0, 1.5 });
    auto keep = makeSequence("Keep", { 4 });
    // 2 + 0 + 1.5 gives 3.5, before anything is stored.
    EXPECT_EQ(pull->totalDuration(), 3.5);
    ASSERT_FALSE(RealmDatabase::write([&](Store& handle) -> ErrorOr<void> {
        if (auto added = handle.addObject(pull); added.isError())
            return added;
        return handle.addObject(keep);
    }).isError());

    // Looks the sequence up by its title, which holds quotes and SQL text.
    auto loaded = store->allObjects<RealmSequence>().objectsWhere("userCreatedTitle", Value("Pull \"focus\"; --"));
    ASSERT_EQ(loaded.count(), 1u);
    auto sequence = loaded.firstObject();
    EXPECT_EQ(sequence->totalDuration(), 3.5);
    EXPECT_EQ(sequence->functionType(), FunctionType::Focus);
    EXPECT_EQ(sequence->creationDate(), Date { 123456.5 });
    auto rows = sequence->sequenceStepRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].stepNumber, 1);
    EXPECT_EQ(rows[2].duration, 1.5);
    EXPECT_EQ(rows[0].value1, 1.0f / 3.0f);
    EXPECT_EQ(rows[0].value2, -0.7f);
    ASSERT_EQ(rows[0].realmMarkers.size(), 2u);
    EXPECT_EQ(rows[0].realmMarkers[0].sliderValue, 0.125f);
    EXPECT_EQ(rows[0].realmMarkers[0].originY, 171.33f);
    EXPECT_EQ(rows[0].realmMarkers[1].sliderValue, 0.9f);
    // A sequence with no steps totals 0.
    EXPECT_EQ(RealmSequence::create()->totalDuration(), 0);

    // Deleting the sequence takes its steps and their markers with it; only "Keep" with its one
    // step and two markers remains.
    ASSERT_FALSE(RealmDatabase::write([&](Store&) { return sequence->deleteFromStore(); }).isError());
    EXPECT_EQ(store->allObjects<RealmSequence>().count(), 1u);
    EXPECT_EQ(store->allObjects<RealmSequenceStep>().count(), 1u);
    EXPECT_EQ(store->allObjects<RealmSequenceStepMarker>().count(), 2u);
    EXPECT_EQ(store->allObjects<RealmSequence>().firstObject()->totalDuration(), 4);
    // Deleting a sequence that was never stored fails.
    EXPECT_TRUE(RealmSequence::create()->deleteFromStore().isError());
}

TEST_F(RealmRecordsTest, SequenceStepsConvertBothWays)
{
    auto sequence = RealmSequence::create();
    for (int i = 0; i < 2; ++i) {
        auto step = SequenceStep::create();
        // Step 0 is Exposure and step 1 Wait, with durations 0.1 and 1.1.
        step->setSequenceStepType(i ? SequenceStepType::Wait : SequenceStepType::Exposure);
        step->setStepNumber(i);
        step->setDuration(0.1 + i);
        step->setFunctionValues(FunctionValues::create(1.0f / 60.0f, 800, -1.25f));
        step->setMarkers({ SequenceMarker::create(123.456789, 0.3f) });
        // Each step is converted to a stored record before the sequence is written.
        static_cast<void>(sequence->realmSteps().addObject(RealmSequenceStep::createWithSequenceStep(*step)));
    }
    ASSERT_FALSE(RealmDatabase::write([&](Store& handle) { return handle.addObject(sequence); }).isError());

    auto steps = store->allObjects<RealmSequence>().firstObject()->sequenceStepsFromRealmSteps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]->sequenceStepType(), SequenceStepType::Exposure);
    EXPECT_EQ(steps[1]->sequenceStepType(), SequenceStepType::Wait);
    EXPECT_EQ(steps[1]->stepNumber(), 1u);
    // 0.1 + 1 is compared as a double, so the duration keeps double precision.
    EXPECT_EQ(steps[1]->duration(), 1.1);
    EXPECT_TRUE(steps[0]->functionValues()->isEqual(*FunctionValues::create(1.0f / 60.0f, 800, -1.25f)));
    ASSERT_EQ(steps[0]->markers().size(), 1u);
    EXPECT_EQ(steps[0]->markers()[0]->sliderValue(), 0.3f);
    // The mark's vertical centre is kept as a float.
    EXPECT_EQ(steps[0]->markers()[0]->originY(), static_cast<double>(123.456789f));
}

TEST_F(RealmRecordsTest, UnknownStoredValuesReadAsTheDefaultsAndStayStored)
{
    auto s = settings("newer", back[0]);
    s->setAudioFormatSetting(AudioFormatSetting::LinearPCM);
    s->setVideoCodecType(VideoCodecType::HEVC);
    s->setVideoBitRateSetting(VideoBitRateSetting::High);
    ASSERT_FALSE(save(*s).isError());
    // What a newer version might leave behind.
    sqliteShell(RealmDatabase::defaultFilePath(),
        "UPDATE RealmUserSettings SET videoCodecType = 77, audioFormatSetting = -3, colorSpaceType = 9, "
        "cameraDevice = 40, cameraOrientation = 3, fileProcessType = 2 WHERE identifier = 'newer'");
    Breadcrumbs::clear();

    auto loaded = stored("newer")->userSettings();
    // Each unknown value reads as that field's default: codec Automatic, audio AAC, colour space
    // Automatic, camera WideAngle, orientation Automatic, file process ApplyAspectRatio.
    EXPECT_EQ(loaded->videoCodecType(), VideoCodecType::Automatic);
    EXPECT_EQ(loaded->audioFormatSetting(), AudioFormatSetting::AAC);
    EXPECT_EQ(loaded->colorSpaceType(), ColorSpaceType::Automatic);
    EXPECT_EQ(loaded->cameraDevice(), CameraDevice::WideAngle);
    EXPECT_EQ(loaded->cameraOrientation(), CameraOrientation::Automatic);
    EXPECT_EQ(loaded->fileProcessType(), FileProcessType::ApplyAspectRatio);
    EXPECT_EQ(loaded->videoBitRateSetting(), VideoBitRateSetting::High) << "known values are kept";
    bool named = false;
    for (const auto& line : Breadcrumbs::recent())
        named = named || line.find("unknown stored videoCodecType 77") != std::string::npos;
    EXPECT_TRUE(named);
    // Reading does not write back: the raw 77 and -3 stay in the file.
    EXPECT_EQ(sqliteShell(RealmDatabase::defaultFilePath(),
                  "SELECT videoCodecType, audioFormatSetting FROM RealmUserSettings WHERE identifier = 'newer'"),
        "77|-3");
}
