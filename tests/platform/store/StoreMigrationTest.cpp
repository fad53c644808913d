/*
 * Exercises opening a store file whose recorded schema version is older than, newer than or absent
 * from the configuration. OldPreset declares the earlier shape of Preset, so writeOldFile can
 * create a version-1 file holding two presets. cameraMigration builds the block that fills the
 * newer camera column from the old position and counts its runs. The tests check that the block
 * runs once per file, that added columns take their declared defaults, that a failing block leaves
 * the file byte for byte, and that a file newer than the configuration is refused without touching
 * it or its journal.
 */
#include "tests/platform/store/StoreTestFixture.h"

#include "platform/store/Migration.h"
#include "platform/store/StoreError.h"

#include <fstream>
#include <thread>

namespace {

// "Preset" as an older version of the app declared it: no camera, zoom or
// order yet, and a camera position the newer one no longer has.
class OldPreset final : public StoredObject {
public:
    static const ObjectSchema& objectSchema()
    {
        // Built once on first use. Properties keep the declared order, so identifier is index 0
        // and cameraPosition index 2, which the setters in create rely on.
        static const ObjectSchema schema = ObjectSchema::make<OldPreset>("Preset",
            { PropertySchema::string("identifier"), PropertySchema::string("name"),
                PropertySchema::int64("cameraPosition") },
            "identifier");
        return schema;
    }
    // The constructor is private, so the shared_ptr is built from new here; std::make_shared could
    // not reach it.
    static std::shared_ptr<OldPreset> create() { return std::shared_ptr<OldPreset>(new OldPreset); }
    static std::shared_ptr<OldPreset> create(std::string identifier, std::int64_t position)
    {
        auto p = create();
        p->setString(0, std::move(identifier));
        p->setInteger(2, position);
        return p;
    }

private:
    OldPreset()
        : StoredObject(objectSchema())
    {
    }
};

class StoreMigrationTest : public StoreTest {
protected:
    // Writes a version-1 file holding presets at camera positions 2 and 1.
    void writeOldFile()
    {
        // The handle is dropped when this function returns, and the failed-migration test expects
        // no -wal beside the file after that.
        StoreConfiguration old;
        old.filePath = path.string();
        old.schemaVersion = 1;
        old.objectClasses = { &OldPreset::objectSchema() };
        auto opened = Store::open(old);
        ASSERT_FALSE(opened.isError()) << opened.error().description();
        auto s = opened.value();
        // Returning the first add's error ends the block before the second add, so the transaction
        // fails as a whole.
        ASSERT_FALSE(s->transactionWithBlock([&]() -> ErrorOr<void> {
                          if (auto a = s->addObject(OldPreset::create("front", 2)); a.isError())
                              return a;
                          return s->addObject(OldPreset::create("back", 1));
                      }).isError());
    }

    // The migration of the newer version: camera from the old position.
    StoreConfiguration::MigrationBlock cameraMigration(int& calls)
    {
        // calls is captured by reference and must outlive every open that runs the block.
        return [&calls](Migration& migration, std::uint64_t oldVersion) -> ErrorOr<void> {
            ++calls;
            EXPECT_EQ(oldVersion, 1u);
            return migration.enumerateObjects(
                "Preset", [](const MigrationObject& oldObject, MigrationObject& newObject) {
                    // Worked through: front, at position 2, gets camera 2; back, at position 1,
                    // gets camera 0.
                    newObject.setValue("camera", oldObject["cameraPosition"].toInteger() == 2 ? 2 : 0);
                });
        };
    }
};

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // trunc replaces the whole file and binary keeps the bytes as given. The stream closes at the
    // end of the statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

TEST_F(StoreMigrationTest, OlderFileGainsColumnsWithDefaultsAndMigratesOnce)
{
    writeOldFile();
    int calls = 0;
    configuration.schemaVersion = 2;
    configuration.migrationBlock = cameraMigration(calls);
    store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store->objectForPrimaryKey<Preset>("front")->camera(), 2);
    EXPECT_EQ(store->objectForPrimaryKey<Preset>("back")->camera(), 0);
    EXPECT_EQ(store->objectForPrimaryKey<Preset>("back")->order(), 5) << "the added column's declared default";

    // Other handles, on this thread or another, find the file migrated.
    auto again = open();
    // A second handle on this thread and one on a new thread both open the version-2 file without
    // the migration running again.
    std::thread([&] { EXPECT_FALSE(Store::open(configuration).isError()); }).join();
    EXPECT_EQ(calls, 1);

    again.reset();
    store.reset();
    EXPECT_EQ(sqliteShell(path, "PRAGMA user_version"), "2");
    // order is quoted because it is an SQL keyword. zoom shows 0.0 because the migration set no
    // value for it.
    EXPECT_EQ(sqliteShell(path, "SELECT identifier, camera, \"order\", zoom FROM Preset ORDER BY _id"),
        "front|2|5|0.0\nback|0|5|0.0");
    // The file itself records WAL journal mode, since SQLite keeps that setting in the database.
    EXPECT_EQ(sqliteShell(path, "PRAGMA journal_mode"), "wal");
}

TEST_F(StoreMigrationTest, NewFileIsCreatedWithoutRunningTheMigration)
{
    int calls = 0;
    // Version 4 with no file at the path: there is nothing to migrate, and the new file is stamped
    // with version 4.
    configuration.schemaVersion = 4;
    configuration.migrationBlock = cameraMigration(calls);
    store = open();
    EXPECT_EQ(calls, 0);
    store.reset();
    EXPECT_EQ(sqliteShell(path, "PRAGMA user_version"), "4");
}

TEST_F(StoreMigrationTest, FailedMigrationLeavesTheFileByteForByte)
{
    writeOldFile();
    // With no log beside it, the main file's bytes hold everything stored, so comparing them shows
    // whether anything was written.
    ASSERT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    auto before = fileBytes(path);
    ASSERT_FALSE(before.empty());

    configuration.schemaVersion = 2;
    // Each block fails in a different way, and every one must make open return MigrationFailed.
    const std::vector<StoreConfiguration::MigrationBlock> failures {
        // Writes every record, then gives up.
        [](Migration& migration, std::uint64_t) -> ErrorOr<void> {
            auto result = migration.enumerateObjects(
                "Preset", [](const MigrationObject&, MigrationObject& newObject) { newObject.setValue("camera", 9); });
            EXPECT_FALSE(result.isError());
            return Error("test", 1, "given up half-way");
        },
        // Writes the first record, then sets a value of the wrong kind.
        [](Migration& migration, std::uint64_t) -> ErrorOr<void> {
            int seen = 0;
            // The enumeration's result is discarded and the block reports success, so only the
            // wrong-kind value can make the open fail.
            static_cast<void>(
                migration.enumerateObjects("Preset", [&](const MigrationObject&, MigrationObject& newObject) {
                    newObject.setValue("camera", seen++ == 0 ? Value(1) : Value("not a number"));
                }));
            return {};
        },
        // Enumerates a class that does not exist.
        [](Migration& migration, std::uint64_t) -> ErrorOr<void> {
            return migration.enumerateObjects("Nothing", [](const MigrationObject&, MigrationObject&) {});
        },
    };
    // The file is untouched after each failure, so every iteration starts from the same version-1
    // file.
    for (size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(i);
        configuration.migrationBlock = failures[i];
        auto opened = Store::open(configuration);
        ASSERT_TRUE(opened.isError());
        EXPECT_EQ(opened.error().code, static_cast<long long>(StoreErrorCode::MigrationFailed))
            << opened.error().description();
        EXPECT_TRUE(fileBytes(path) == before);
    }

    // After three failures the file is still at version 1, so the real migration runs once and
    // succeeds.
    int calls = 0;
    configuration.migrationBlock = cameraMigration(calls);
    store = open();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store->objectForPrimaryKey<Preset>("front")->camera(), 2);
}

// The newer version was ended before it folded its journal into the file:
// the last commit (and nothing of it in the file) is in the "-wal" beside it.
TEST_F(StoreMigrationTest, NewerFileIsRefusedAndLeftAlone)
{
    configuration.schemaVersion = 5;
    store = open();
    write(store, [&] { ASSERT_FALSE(store->addObject(Preset::create("kept")).isError()); });
    const std::string wal = path.string() + "-wal", shm = path.string() + "-shm";
    // Both files are read while the handle is still open, before closing can fold the log into the
    // file.
    auto before = fileBytes(path);
    auto journalBefore = fileBytes(wal);
    ASSERT_FALSE(journalBefore.empty());
    store.reset();
    // Writing the captured bytes back restores the state from before closing: the commit only in
    // the log, and no -shm.
    writeFile(path, before);
    writeFile(wal, journalBefore);
    std::filesystem::remove(shm);

    int calls = 0;
    configuration.schemaVersion = 4;
    configuration.migrationBlock = cameraMigration(calls);
    // Configured version 4 against a file at version 5: the open fails before any migration. Both
    // files, and the absent -shm, stay as they were.
    auto opened = Store::open(configuration);
    ASSERT_TRUE(opened.isError());
    EXPECT_EQ(opened.error().code, static_cast<long long>(StoreErrorCode::SchemaVersionNewer))
        << opened.error().description();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(fileBytes(path) == before);
    EXPECT_TRUE(fileBytes(wal) == journalBefore);
    EXPECT_FALSE(std::filesystem::exists(shm));
}
