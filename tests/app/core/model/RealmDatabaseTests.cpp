/*
 * Tests the launch path of the preset database: RealmDatabase::applyRealmMigration opens or
 * creates the default file, steps older schema versions up to 4, moves unusable files aside under
 * a ".damaged-" name and leaves some files in place while marking the database unavailable. The
 * fixture writes files in old or current layouts straight through Store. Each test then calls
 * applyRealmMigration and checks the outcome through defaultRealm, write, movedAsideFile and
 * SQLite queries run by sqliteShell. The default store configuration outlives a single open, so
 * each looping test resets it after every case so the next case starts from nothing.
 */
#include "app/core/model/RealmDatabase.h"

#include "app/core/model/RealmUserSettings.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/store/Migration.h"
#include "platform/store/Store.h"
#include "tests/support/FaultyDisk.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

// The preset row as older versions of the app declared it: version 1 knew
// only the camera position; version 2 numbered the cameras and had a colour
// space that meant something else; version 3 is the colour space of today.
template <int Version> class OldSettings final : public StoredObject {
public:
    // Built once per template instance in a function-local static, under the table name
    // "RealmUserSettings" with "identifier" as primary key, so old fixtures land in the same table
    // that today's schema reads.
    static const ObjectSchema& objectSchema()
    {
        static const ObjectSchema schema
            = ObjectSchema::make<OldSettings>("RealmUserSettings", properties(), "identifier");
        return schema;
    }
    // Uses new rather than make_shared because the constructor is private and make_shared could
    // not reach it.
    static std::shared_ptr<OldSettings> create() { return std::shared_ptr<OldSettings>(new OldSettings); }

private:
    OldSettings()
        : StoredObject(objectSchema())
    {
    }
    // Version 1 gets four columns; versions 2 and 3 both add cameraDevice and colorSpaceType, so
    // those two share a column list and differ only in the schemaVersion writeFixture stamps on
    // the file.
    static std::vector<PropertySchema> properties()
    {
        std::vector<PropertySchema> list { PropertySchema::string("name"), PropertySchema::string("identifier"),
            PropertySchema::int64("cameraPosition"), PropertySchema::float64("frameRate") };
        if (Version >= 2) {
            list.push_back(PropertySchema::int64("cameraDevice"));
            list.push_back(PropertySchema::int64("colorSpaceType"));
        }
        return list;
    }
};

// One preset as writeFixture writes it; for version 1 the last two fields are set on nothing and
// ignored.
struct OldRow {
    std::string identifier;
    long cameraPosition;
    long cameraDevice; // versions 2 and 3
    long colorSpaceType; // versions 2 and 3
};

// env is declared before path, so it is built before SetUp reads the default file path; the first
// test checks that this path lies under env.home().
class RealmDatabaseTest : public testing::Test {
protected:
    void SetUp() override { path = RealmDatabase::defaultFilePath(); }
    // Clears the process-wide default store configuration so the next test opens its own file
    // afresh.
    void TearDown() override { StoreConfiguration::setDefaultConfiguration({}); }

    // Opens path at the given schemaVersion with only that version's class, then adds all rows in
    // one transaction. Every row gets the name "Preset <identifier>" and frame rate 29.97, which
    // the migration test checks survive. An ASSERT here returns only from this helper, not from
    // the calling test.
    template <int Version> void writeFixture(const std::vector<OldRow>& rows)
    {
        // The folder must be available before Store::open is asked to create the file in it.
        ASSERT_FALSE(AppHome::applicationSupportDirectory().isError());
        StoreConfiguration old;
        old.filePath = path;
        old.schemaVersion = Version;
        old.objectClasses = { &OldSettings<Version>::objectSchema() };
        auto opened = Store::open(old);
        ASSERT_FALSE(opened.isError()) << opened.error().description();
        auto written = opened.value()->transactionWithBlock([&]() -> ErrorOr<void> {
            for (const auto& row : rows) {
                auto object = OldSettings<Version>::create();
                // Results of setValue are discarded; a wrong value would show when the migration
                // test reads the rows back.
                static_cast<void>(object->setValue("identifier", row.identifier));
                static_cast<void>(object->setValue("name", "Preset " + row.identifier));
                static_cast<void>(object->setValue("cameraPosition", row.cameraPosition));
                static_cast<void>(object->setValue("frameRate", 29.97));
                // Version is a compile-time constant, so version 1 never touches columns its
                // schema lacks.
                if (Version >= 2) {
                    static_cast<void>(object->setValue("cameraDevice", row.cameraDevice));
                    static_cast<void>(object->setValue("colorSpaceType", row.colorSpaceType));
                }
                // Returning the error from the block aborts the whole transaction, and the ASSERT
                // below fails.
                if (auto added = opened.value()->addObject(object); added.isError())
                    return added;
            }
            return {};
        });
        ASSERT_FALSE(written.isError()) << written.error().description();
    }

    std::string sql(const std::string& statement) { return sqliteShell(path, statement); }

    // A file of today's schema with `count` presets, closed (so wholly in
    // the file, no log beside it) before the test goes on.
    void writePresets(int count)
    {
        ASSERT_FALSE(AppHome::applicationSupportDirectory().isError());
        // Opens with the app's own current configuration, so the file is written at today's schema
        // version.
        auto opened = Store::open(RealmDatabase::configurationWithFilePath(path));
        ASSERT_FALSE(opened.isError()) << opened.error().description();
        auto written = opened.value()->transactionWithBlock([&]() -> ErrorOr<void> {
            for (int i = 0; i < count; ++i) {
                auto preset = RealmUserSettings::create();
                preset->setIdentifier("preset " + std::to_string(i));
                // Each name is 200 copies of one letter, cycling from 'a' (preset 0 and preset 26
                // both get 'a'), which gives the file bulk beyond its header.
                preset->setName(std::string(200, 'a' + i % 26));
                if (auto added = opened.value()->addObject(preset); added.isError())
                    return added;
            }
            return {};
        });
        ASSERT_FALSE(written.isError()) << written.error().description();
    }

    // Adds a preset through the app's own door.
    static ErrorOr<void> addPreset(const std::string& identifier)
    {
        // Goes through RealmDatabase::write, so it is refused whenever launch marked the database
        // unavailable or read-only; addOrUpdateObject updates instead of failing on a repeated
        // identifier.
        return RealmDatabase::write([&](Store& store) -> ErrorOr<void> {
            auto preset = RealmUserSettings::create();
            preset->setIdentifier(identifier);
            return store.addOrUpdateObject(preset);
        });
    }

    // Overwrites the file from `offset` on with bytes that are no page.
    void scribble(std::uintmax_t offset)
    {
        // The size is read first so the file keeps its length; every byte from offset to the end
        // is replaced by a value computed from its position. scribble(100) keeps only the 100-byte
        // SQLite file header; scribble(3 * 4096) keeps the first 12288 bytes.
        auto size = std::filesystem::file_size(path);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(offset));
        for (auto at = offset; at < size; ++at)
            file.put(static_cast<char>((at * 7919u + 13u) % 251u));
    }

    TestEnvironment env;
    std::string path;
};

} // namespace

TEST_F(RealmDatabaseTest, FreshFileIsCreatedAtVersionFour)
{
    // No file exists yet, so migration must create one rather than step an old one.
    ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
    EXPECT_EQ(path, AppHome::pathOf(AppHome::Folder::ApplicationSupport) + "/skelliper.realm");
    EXPECT_TRUE(path.starts_with(env.home().string()));
    // user_version is the schema version the store writes into the SQLite header.
    EXPECT_EQ(sql("PRAGMA user_version"), "4");
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
}

TEST_F(RealmDatabaseTest, OlderFilesOpenAtVersionFourWithTheDataSteps)
{
    struct Expected {
        std::string identifier;
        long cameraDevice;
        long colorSpaceType;
    };
    // Version 1 traced: positions 2, 1, 0 become cameraDevice 2, 0, 0. Version 2 keeps
    // cameraDevice 1 and 4 but resets both colour spaces 3 and 2 to 0. Version 3 keeps all four
    // values.
    struct Case {
        int version;
        std::vector<OldRow> rows;
        std::vector<Expected> expected;
    } cases[] = {
        // Version 1: the front position becomes the front camera, any other the wide-angle one.
        { 1, { { "front", 2, 0, 0 }, { "tele", 1, 0, 0 }, { "back", 0, 0, 0 } },
            { { "front", 2, 0 }, { "tele", 0, 0 }, { "back", 0, 0 } } },
        // Version 2 keeps its cameras and loses its colour spaces.
        { 2, { { "a", 2, 1, 3 }, { "b", 0, 4, 2 } }, { { "a", 1, 0 }, { "b", 4, 0 } } },
        // Version 3 needs no data step.
        { 3, { { "a", 2, 1, 3 }, { "b", 0, 4, 2 } }, { { "a", 1, 3 }, { "b", 4, 2 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Removes the previous case's file so writeFixture starts on an empty path.
        std::filesystem::remove(path);
        // The version must be a template argument, so the runtime case number is turned into one
        // of three instantiations.
        if (c.version == 1)
            writeFixture<1>(c.rows);
        else if (c.version == 2)
            writeFixture<2>(c.rows);
        else
            writeFixture<3>(c.rows);

        // Opening the old file runs the migration from the fixture's version up to 4.
        ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
        auto store = RealmDatabase::defaultRealm();
        ASSERT_FALSE(store.isError());
        for (const auto& e : c.expected) {
            auto preset = store.value()->objectForPrimaryKey<RealmUserSettings>(Value(e.identifier));
            ASSERT_TRUE(preset) << e.identifier;
            EXPECT_EQ(preset->cameraDevice(), e.cameraDevice) << e.identifier;
            EXPECT_EQ(preset->colorSpaceType(), e.colorSpaceType) << e.identifier;
            EXPECT_EQ(preset->name(), "Preset " + e.identifier);
            EXPECT_EQ(preset->frameRate(), 29.97);
            // Added by the newer schema: the object store's defaults.
            EXPECT_FALSE(preset->timelapse());
            EXPECT_FALSE(preset->resolution());
        }
        EXPECT_EQ(sql("PRAGMA user_version"), "4");
        EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
        // Resets the default so the next case's applyRealmMigration reopens the freshly written
        // file.
        StoreConfiguration::setDefaultConfiguration({});
    }
}

TEST_F(RealmDatabaseTest, UnusableFilesAreMovedAsideWholeAndAFreshOneServes)
{
    // An ASSERT inside a lambda returns only from the lambda; the cases call this first so the
    // file can be made in the folder.
    auto makeFolder = [] { ASSERT_FALSE(AppHome::applicationSupportDirectory().isError()); };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        { "not a database",
            [&](const std::string& path) {
                makeFolder();
                // 8192 bytes with no SQLite header at all.
                std::ofstream(path, std::ios::binary) << std::string(8192, 'x');
            } },
        { "truncated",
            [&](const std::string& path) {
                makeFolder();
                // The 16-byte SQLite magic string followed by 4000 bytes, too short for a full
                // header and page.
                std::ofstream(path, std::ios::binary)
                    << std::string("SQLite format 3\0", 16) << std::string(4000, '\x7f');
            } },
        { "random bytes after the header",
            [&](const std::string&) {
                // A real, closed file with 40 presets, damaged after its header.
                writePresets(40);
                scribble(100);
            } },
        { "damaged later pages",
            [&](const std::string&) {
                writePresets(40);
                scribble(3 * 4096);
            } },
        { "a folder in its place",
            [&](const std::string& path) {
                // A directory, with something inside, where the file should be.
                makeFolder();
                std::filesystem::create_directories(path + "/inside");
            } },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last round's files are put out of the way, not deleted: SQLite
        // would take a new file on a freed inode for the old one.
        ++round;
        // The main file, its WAL and its shared-memory file are renamed with one shared round
        // suffix.
        for (const char* part : { "", "-wal", "-shm" })
            if (std::filesystem::exists(path + part))
                std::filesystem::rename(path + part, path + part + ".round-" + std::to_string(round));
        c.make(path);
        // Keeps the exact bytes so the aside copy can be compared byte for byte; a folder has no
        // bytes to keep.
        bool folder = std::filesystem::is_directory(path);
        auto before = folder ? std::string() : fileBytes(path);
        // Cleared so a non-empty trail below comes from this migration alone.
        Breadcrumbs::clear();

        auto applied = RealmDatabase::applyRealmMigration();
        ASSERT_FALSE(applied.isError()) << applied.error().description();
        auto aside = RealmDatabase::movedAsideFile();
        ASSERT_TRUE(aside);
        // rfind with position 0 returning 0 is a prefix test: the aside name is path + ".damaged-"
        // plus a suffix.
        EXPECT_EQ(aside->rfind(path + ".damaged-", 0), 0u) << *aside;
        // A folder is moved whole, contents included.
        if (folder)
            EXPECT_TRUE(std::filesystem::is_directory(*aside + "/inside"));
        else
            EXPECT_EQ(fileBytes(*aside), before);
        EXPECT_FALSE(Breadcrumbs::recent().empty());

        // The fresh file serves.
        auto written = RealmDatabase::write([](Store& store) -> ErrorOr<void> {
            auto preset = RealmUserSettings::create();
            preset->setIdentifier("x");
            return store.addObject(preset);
        });
        EXPECT_FALSE(written.isError()) << written.error().description();
        // Exactly one row shows the new file was created empty and only the write above went into
        // it.
        EXPECT_EQ(sql("SELECT COUNT(*) FROM RealmUserSettings"), "1");
        if (!folder)
            EXPECT_EQ(fileBytes(*aside), before) << "the copy is never written to";
        // Looking at the damaged file made nothing that went aside with it.
        for (const char* beside : { "-wal", "-shm", "-journal" })
            EXPECT_FALSE(std::filesystem::exists(*aside + beside)) << beside;
        // Resets so the next case's migration opens its own file.
        StoreConfiguration::setDefaultConfiguration({});
    }
}

TEST_F(RealmDatabaseTest, AFileThatMustNotBeReplacedIsLeftAsItIsAndToldWhy)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        RealmDatabase::Unavailability reason;
    } cases[] = {
        { "made by a newer version",
            [&] {
                // Writes a current file, then reopens it declaring schemaVersion 5, which leaves
                // the file marked newer than this code knows.
                writePresets(2);
                auto newer = RealmDatabase::configurationWithFilePath(path);
                newer.schemaVersion = 5;
                ASSERT_FALSE(Store::open(newer).isError());
                StoreConfiguration::setDefaultConfiguration({});
            },
            RealmDatabase::Unavailability::NewerVersion },
        // Every name beside it taken: the damaged file cannot be put aside.
        { "damaged, with no room to move it aside",
            [&] {
                writePresets(40);
                scribble(100);
                // Builds the aside name for the current second and takes it plus stem-2 through
                // stem-100, a hundred names in all, each holding a small file.
                auto stem = path + ".damaged-"
                    + DateFormatter::withPattern("yyyy-MM-dd-HH-mm-ss").stringFromDate(Clock::current().date());
                for (int i = 1; i <= 100; ++i)
                    std::ofstream(i == 1 ? stem : stem + "-" + std::to_string(i)) << "taken";
            },
            RealmDatabase::Unavailability::DamagedInPlace },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the whole folder, including aside names and files left by the previous case.
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
        c.make();
        auto before = fileBytes(path);

        // Launch fails, nothing moves aside, and the reason recorded must match the case.
        EXPECT_TRUE(RealmDatabase::applyRealmMigration().isError());
        EXPECT_FALSE(RealmDatabase::movedAsideFile());
        EXPECT_TRUE(RealmDatabase::unavailableError());
        EXPECT_EQ(RealmDatabase::unavailabilityReason(), c.reason);

        // Nothing this launch does replaces it.
        EXPECT_TRUE(addPreset("QVMSettingsCurrentSettingsRealmIdentifier").isError());
        EXPECT_TRUE(RealmDatabase::defaultRealm().isError());
        EXPECT_EQ(fileBytes(path), before);
        // Only looked at: nothing new beside it.
        for (const char* beside : { "-wal", "-shm", "-journal" })
            EXPECT_FALSE(std::filesystem::exists(path + beside)) << beside;
        StoreConfiguration::setDefaultConfiguration({});
    }
}

// Writes a version 1 file so the real data steps have work to do.
TEST_F(RealmDatabaseTest, MigrationFailingHalfWayLeavesTheFileIntact)
{
    writeFixture<1>({ { "front", 2, 0, 0 }, { "back", 1, 0, 0 } });
    auto before = fileBytes(path);

    // The real data steps run, then the migration fails.
    auto configuration = RealmDatabase::configurationWithFilePath(path);
    // Runs the app's own migrate, then fails anyway, so the store has applied the data steps
    // before it must back out.
    configuration.migrationBlock = [](Migration& migration, std::uint64_t oldVersion) -> ErrorOr<void> {
        if (auto migrated = RealmDatabase::migrate(migration, oldVersion); migrated.isError())
            return migrated;
        return Error("test", 1, "interrupted");
    };
    auto opened = Store::open(configuration);
    ASSERT_TRUE(opened.isError());
    // Store::open reports the block's failure as MigrationFailed.
    EXPECT_EQ(opened.error().code, static_cast<long long>(StoreErrorCode::MigrationFailed));

    // The unchanged bytes, version 1 and the absent cameraDevice column together show none of the
    // partial migration reached the file.
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(sql("PRAGMA user_version"), "1");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM pragma_table_info('RealmUserSettings') WHERE name = 'cameraDevice'"), "0");
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");

    // The intact file still migrates on the next launch.
    ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
    auto store = RealmDatabase::defaultRealm();
    ASSERT_FALSE(store.isError());
    // The front preset's position 2 becomes cameraDevice 2, as in the version 1 case above.
    EXPECT_EQ(store.value()->objectForPrimaryKey<RealmUserSettings>(Value("front"))->cameraDevice(), 2);
}

TEST_F(RealmDatabaseTest, AFileTheDiskCannotServeStaysInPlaceForThisLaunch)
{
    for (auto fault :
        { FaultyDisk::Fault::SharedMemoryFull, FaultyDisk::Fault::ReadError, FaultyDisk::Fault::LockError }) {
        SCOPED_TRACE(static_cast<int>(fault));
        // Removes the file and its WAL and shared-memory files from the previous fault.
        for (const char* part : { "", "-wal", "-shm" })
            std::filesystem::remove(path + part);
        writePresets(3);
        auto before = fileBytes(path);

        {
            // The fault lasts only for this block; after it ends the disk behaves normally again.
            FaultyDisk disk(fault);
            auto applied = RealmDatabase::applyRealmMigration();
            ASSERT_TRUE(applied.isError());
            // storeFaultOf sorts the error; a disk fault must count as Unavailable, not as damage,
            // so the file stays put.
            EXPECT_EQ(storeFaultOf(applied.error()), StoreFault::Unavailable) << applied.error().description();
        }
        EXPECT_FALSE(RealmDatabase::movedAsideFile());
        ASSERT_TRUE(RealmDatabase::unavailableError());

        // The disk came back; this launch still leaves the file alone, so no
        // default replaces what is stored.
        auto written = addPreset("QVMSettingsCurrentSettingsRealmIdentifier");
        EXPECT_TRUE(written.isError());
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");

        // The next launch finds every preset.
        ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
        EXPECT_FALSE(RealmDatabase::unavailableError());
        auto store = RealmDatabase::defaultRealm();
        ASSERT_FALSE(store.isError());
        EXPECT_EQ(store.value()->allObjects<RealmUserSettings>().count(), 3u);
        StoreConfiguration::setDefaultConfiguration({});
    }
}

TEST_F(RealmDatabaseTest, AWriteProtectedFileIsReadAndToldOfAtLaunch)
{
    writePresets(2);
    auto before = fileBytes(path);
    // Held for the rest of the test, so every open and write below sees the file as
    // write-protected.
    FaultyDisk disk(FaultyDisk::Fault::ReadOnlyFile);

    auto applied = RealmDatabase::applyRealmMigration();
    ASSERT_FALSE(applied.isError()) << applied.error().description();
    // Launch succeeds in a read-only mode instead of moving the file aside or failing.
    EXPECT_TRUE(RealmDatabase::isReadOnly());
    EXPECT_FALSE(RealmDatabase::movedAsideFile());
    auto store = RealmDatabase::defaultRealm();
    ASSERT_FALSE(store.isError());
    EXPECT_EQ(store.value()->allObjects<RealmUserSettings>().count(), 2u);

    auto written = addPreset("new");
    // The write fails and the file's bytes stay as they were.
    EXPECT_TRUE(written.isError());
    EXPECT_EQ(fileBytes(path), before);
}

TEST_F(RealmDatabaseTest, DamageFoundAfterLaunchPutsTheFileAsideOnceAndAFreshOneServes)
{
    writePresets(40);
    ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
    std::vector<std::string> told;
    // Collects every aside path the handler reports so the test can check it is called exactly
    // once.
    RealmDatabase::setDamagedFileHandler([&](const std::string& aside) { told.push_back(aside); });
    // Damages the file after launch has already opened it cleanly.
    scribble(3 * 4096);
    auto damaged = fileBytes(path);

    // Another queue's handle meets the damaged pages, more than once.
    std::thread([] {
        auto store = RealmDatabase::defaultRealm();
        if (store.isError())
            store = RealmDatabase::defaultRealm();
        for (int i = 0; i < 3 && !store.isError(); ++i) {
            auto presets = store.value()->allObjects<RealmUserSettings>();
            for (size_t p = 0; p < presets.count(); ++p)
                static_cast<void>(presets[p]);
        }
    }).join();
    // Lets pending work in the test environment run before the handler's calls are counted.
    env.runUntilIdle();

    // Meeting the damage several times still moves the file aside and reports it only once.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(RealmDatabase::movedAsideFile(), told.front());
    EXPECT_EQ(told.front().rfind(path + ".damaged-", 0), 0u) << told.front();
    // The aside copy holds exactly the damaged bytes, untouched since the move.
    EXPECT_EQ(fileBytes(told.front()), damaged);

    auto written = addPreset("after");
    EXPECT_FALSE(written.isError()) << written.error().description();
    // The fresh file holds only the preset added after the move, at version 4 and intact.
    EXPECT_EQ(sql("SELECT identifier FROM RealmUserSettings"), "after");
    EXPECT_EQ(sql("PRAGMA user_version"), "4");
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
    // Clears the handler so it no longer refers to this test's local vector.
    RealmDatabase::setDamagedFileHandler({});
}
