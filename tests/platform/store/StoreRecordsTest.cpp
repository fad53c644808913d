/*
 * Tests stored records through StoreTest handles. It covers every property type read back
 * unchanged, text matched as written, links and lists with their order, deletion and its delete
 * rule, primary key clashes and updates, filters and sorting, and the rules of write transactions.
 * It also covers errors for bad files and schemas, and iteration while commits happen. Reading
 * through a second handle or with the sqlite shell shows what reached the file, not what one
 * handle holds in memory. sameBits handles exact float comparison, and hasCode checks an Error's
 * domain and code.
 */
#include "tests/platform/store/StoreTestFixture.h"

#include "platform/store/StoreError.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Compares object representations. So -0.0 differs from 0.0, and a NaN matches a NaN with the same
// bits, where == would say the opposite in both cases.
template <typename T> bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool hasCode(const Error& error, StoreErrorCode code)
{
    // Checks the domain as well, so an error of another domain with the same number does not
    // match.
    return error.domain == StoreErrorDomain && error.code == static_cast<long long>(code);
}

} // namespace

TEST_F(StoreTest, EveryPropertyTypeRoundTripsThroughAnotherHandle)
{
    struct Case {
        float zoom;
        double frameRate;
        std::int64_t camera;
        std::optional<std::string> name;
        std::optional<Date> created;
        bool isShortcut;
    };
    // Each row pushes a type to an edge: signed zeros, the smallest subnormals, int64 extremes,
    // infinities, NaN, an empty name and absent optionals. The string built with length 10 keeps
    // its embedded NUL, which a plain literal would cut short. 16777217.0f cannot be held by a
    // float and becomes 16777216.0f, so that row checks that the rounded value comes back.
    const std::vector<Case> cases {
        { 0.1f, 29.97, 0, "plain", Date { 8.0e8 }, true },
        { -0.0f, -0.0, std::numeric_limits<std::int64_t>::min(), std::string("nul\0inside", 10), Date { -1.5 }, false },
        { FLT_TRUE_MIN, DBL_TRUE_MIN, std::numeric_limits<std::int64_t>::max(), "", std::nullopt, true },
        { FLT_MAX, 1.0 / 3.0, -1, std::nullopt, Date { 0 }, false },
        { std::numeric_limits<float>::infinity(), -std::numeric_limits<double>::infinity(), 2, "\xE2\x9C\x93 Ü",
            Date { 1e-9 }, true },
        { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 3, "nan", std::nullopt,
            false },
        { 16777217.0f, 2.0, 4, "whole", Date { 3.0 }, true },
    };
    store = open();
    // The keys p0 to p6 match the case indices, which the reading loop below looks up again.
    write(store, [&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            auto preset = Preset::create("p" + std::to_string(i));
            preset->setZoom(cases[i].zoom);
            preset->setFrameRate(cases[i].frameRate);
            preset->setCamera(cases[i].camera);
            preset->setName(cases[i].name);
            preset->setCreated(cases[i].created);
            preset->setIsShortcut(cases[i].isShortcut);
            ASSERT_FALSE(store->addObject(preset).isError());
        }
    });

    // A second handle reads the rows from the file rather than the objects this handle already
    // holds.
    auto other = open();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto preset = other->objectForPrimaryKey<Preset>("p" + std::to_string(i));
        ASSERT_TRUE(preset);
        EXPECT_TRUE(sameBits(preset->zoom(), cases[i].zoom)) << preset->zoom();
        EXPECT_TRUE(sameBits(preset->frameRate(), cases[i].frameRate)) << preset->frameRate();
        EXPECT_EQ(preset->camera(), cases[i].camera);
        EXPECT_EQ(preset->name(), cases[i].name);
        EXPECT_EQ(preset->created(), cases[i].created);
        EXPECT_EQ(preset->isShortcut(), cases[i].isShortcut);
        // order and resolution were never set: order reads its declared default 5, and resolution
        // reads as absent.
        EXPECT_EQ(preset->order(), 5) << "declared default";
        EXPECT_FALSE(preset->resolution());
    }
}

TEST_F(StoreTest, TextIsStoredAndFoundAsWritten)
{
    // Quotes, SQL fragments, format specifiers and placeholder syntax are used both as primary
    // keys and as names. The test passes only if each is stored and matched as plain data and the
    // table still holds one row per name.
    const std::vector<std::string> names {
        "Robert'); DROP TABLE \"Preset\"; --",
        "a\" OR 1=1; --",
        "%d %s %@ ?1 :name",
        "semi;colon;'quote'",
    };
    store = open();
    write(store, [&] {
        for (const auto& name : names) {
            auto preset = Preset::create(name);
            preset->setName(name);
            ASSERT_FALSE(store->addObject(preset).isError());
        }
    });
    for (const auto& name : names) {
        auto found = store->objectForPrimaryKey<Preset>(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->name(), name);
        // Filtering by the name property must find exactly the one row whose identifier is the
        // same text.
        auto matches = store->objectsWhere<Preset>("name", name);
        ASSERT_EQ(matches.count(), 1u) << name;
        EXPECT_EQ(matches[0]->identifier(), name);
    }
    EXPECT_EQ(store->allObjects<Preset>().count(), names.size());
    store.reset();
    // Read after the handle is gone, the count shows the table survived with all four rows.
    EXPECT_EQ(sqliteShell(path, "SELECT count(*) FROM Preset"), std::to_string(names.size()));
}

TEST_F(StoreTest, LinksAndListsKeepTheirTargetsAndOrder)
{
    store = open();
    auto sequence = Sequence::create(1, 1);
    // The steps get durations 0, 1.5 and 3, and step i gets markers i*10, i*10+1 and i*10+2.
    for (int i = 0; i < 3; ++i) {
        auto step = Step::create(i * 1.5);
        for (int m = 0; m < 3; ++m)
            ASSERT_FALSE(step->markers().addObject(Marker::create(float(i * 10 + m))).isError());
        ASSERT_FALSE(sequence->steps().addObject(step).isError());
    }
    // Inserting at the front of a list not yet stored.
    ASSERT_FALSE(sequence->steps().insertObject(Step::create(9), 0).isError());
    auto preset = Preset::create("linked");
    preset->setResolution(Resolution::create(1920, 1080));
    write(store, [&] {
        ASSERT_FALSE(store->addObject(sequence).isError());
        ASSERT_FALSE(store->addObject(preset).isError());
    });
    // Adding the sequence and the preset also stores what they link to, so the linked resolution
    // is managed too.
    EXPECT_TRUE(sequence->isManaged());
    EXPECT_TRUE(preset->resolution()->isManaged());

    auto other = open();
    // The other handle finds the one stored sequence, with its steps and their markers read back
    // in list order.
    auto stored = other->allObjects<Sequence>().firstObject();
    ASSERT_TRUE(stored);
    std::vector<double> durations;
    std::vector<float> markers;
    for (auto step : stored->steps()) {
        durations.push_back(step->duration());
        for (auto marker : step->markers())
            markers.push_back(marker->sliderValue());
    }
    EXPECT_EQ(durations, (std::vector<double> { 9, 0, 1.5, 3 }));
    EXPECT_EQ(markers, (std::vector<float> { 0, 1, 2, 10, 11, 12, 20, 21, 22 }));
    EXPECT_EQ(other->objectForPrimaryKey<Preset>("linked")->resolution()->identifier(), "1920x1080");

    // Stored lists change in place: insert, remove, and members leave when deleted.
    write(other, [&] {
        // Trace: the list starts as 9, 0, 1.5, 3. Inserting 7 at index 1 gives 9, 7, 0, 1.5, 3;
        // removing index 0 gives 7, 0, 1.5, 3; deleting the step at index 2 drops 1.5 and leaves
        // 7, 0, 3. Inserting at 99 is past the end and fails without changing the list.
        ASSERT_FALSE(stored->steps().insertObject(Step::create(7), 1).isError());
        ASSERT_FALSE(stored->steps().removeObjectAtIndex(0).isError());
        ASSERT_FALSE(other->deleteObject(stored->steps()[2]).isError());
        ASSERT_TRUE(stored->steps().insertObject(Step::create(1), 99).isError());
    });
    durations.clear();
    for (auto step : sequence->steps())
        durations.push_back(step->duration());
    EXPECT_EQ(durations, (std::vector<double> { 7, 0, 3 })) << "the first handle's record follows the commit";
}

TEST_F(StoreTest, DeletingClearsLinksAndCascadesOnlyWhenAsked)
{
    store = open();
    auto preset = Preset::create("p");
    auto resolution = Resolution::create(1280, 720);
    preset->setResolution(resolution);
    // EXPECT is used rather than ASSERT here, because gtest's ASSERT macros only work in functions
    // returning void.
    auto makeSequence = [] {
        auto sequence = Sequence::create(2, 1);
        for (int i = 0; i < 2; ++i) {
            auto step = Step::create(i);
            EXPECT_FALSE(step->markers().addObject(Marker::create()).isError());
            EXPECT_FALSE(sequence->steps().addObject(step).isError());
        }
        return sequence;
    };
    auto kept = makeSequence();
    auto cascaded = makeSequence();
    write(store, [&] {
        ASSERT_FALSE(store->addObject(preset).isError());
        ASSERT_FALSE(store->addObject(kept).isError());
        ASSERT_FALSE(store->addObject(cascaded).isError());
    });
    // Two steps per sequence, each step holding one marker.
    ASSERT_EQ(store->allObjects<Step>().count(), 4u);

    // Traced: the resolution is gone and cleared from the preset. kept is deleted but its two
    // steps remain. cascaded is deleted along with its two steps and their two markers, leaving 2
    // steps and 2 markers.
    write(store, [&] {
        ASSERT_FALSE(store->deleteObject(resolution).isError());
        ASSERT_FALSE(store->deleteObject(kept).isError());
        ASSERT_FALSE(store->deleteObject(cascaded, DeleteRule::DeleteListMembers).isError());
        EXPECT_TRUE(store->deleteObject(cascaded).isError()) << "already deleted";
    });
    EXPECT_TRUE(resolution->isInvalidated());
    EXPECT_FALSE(preset->resolution());
    EXPECT_EQ(store->allObjects<Step>().count(), 2u);
    EXPECT_EQ(store->allObjects<Marker>().count(), 2u);
    EXPECT_EQ(store->allObjects<Sequence>().count(), 0u);
    // The deleted sequence's list reads as empty.
    EXPECT_EQ(cascaded->steps().count(), 0u);
    store.reset();
    EXPECT_EQ(sqliteShell(path, "SELECT resolution IS NULL FROM Preset"), "1");
    // No list rows remain, since deleting kept without cascading still removed its list entries.
    EXPECT_EQ(sqliteShell(path, "SELECT count(*) FROM \"Sequence.steps\""), "0");
}

TEST_F(StoreTest, PrimaryKeyClashIsAnErrorThatLeavesNothingBehind)
{
    store = open();
    write(store, [&] { ASSERT_FALSE(store->addObject(Preset::create("same")).isError()); });

    // Begun by hand so the failed add and the later work share one transaction.
    ASSERT_FALSE(store->beginWriteTransaction().isError());
    auto clash = Preset::create("same");
    clash->setResolution(Resolution::create(640, 480));
    auto added = store->addObject(clash);
    ASSERT_TRUE(added.isError());
    EXPECT_TRUE(hasCode(added.error(), StoreErrorCode::PrimaryKeyExists)) << added.error().description();
    EXPECT_FALSE(clash->isManaged());
    // The clashing record and the resolution it links to both stay unmanaged, and no Resolution
    // row is written.
    EXPECT_FALSE(clash->resolution()->isManaged());
    // The transaction is still good for other work.
    ASSERT_FALSE(store->addObject(Preset::create("other")).isError());
    ASSERT_FALSE(store->commitWriteTransaction().isError());

    EXPECT_EQ(store->allObjects<Preset>().count(), 2u);
    EXPECT_EQ(store->allObjects<Resolution>().count(), 0u);
    EXPECT_FALSE(store->objectForPrimaryKey<Preset>("missing"));
    EXPECT_FALSE(store->objectForPrimaryKey<Preset>(42)) << "a key of the wrong kind finds nothing";

    // Add-or-update takes over the stored row.
    auto replacement = Preset::create("same");
    replacement->setCamera(3);
    // With the same primary key the stored row is updated. The count stays 2, camera becomes 3,
    // and the replacement object now stands for the stored row.
    write(store, [&] { ASSERT_FALSE(store->addOrUpdateObject(replacement).isError()); });
    EXPECT_EQ(store->allObjects<Preset>().count(), 2u);
    EXPECT_EQ(store->objectForPrimaryKey<Preset>("same")->camera(), 3);
    EXPECT_TRUE(replacement->isSameObject(*store->objectForPrimaryKey<Preset>("same")));

    // A stored record's primary key does not change, and the refused setter
    // makes its transaction fail rather than commit half of what was meant.
    ASSERT_FALSE(store->beginWriteTransaction().isError());
    replacement->setCamera(4);
    replacement->setIdentifier("renamed");
    // The commit fails with CommitFailed and the camera change goes with it, so camera stays 3.
    EXPECT_TRUE(hasCode(store->commitWriteTransaction().error(), StoreErrorCode::CommitFailed));
    EXPECT_EQ(replacement->identifier(), "same");
    EXPECT_EQ(replacement->camera(), 3);
    EXPECT_FALSE(store->objectForPrimaryKey<Preset>("renamed"));
}

TEST_F(StoreTest, FiltersAndSortingFollowLaterCommits)
{
    store = open();
    // Going by the filter below, Sequence::create(2, n) yields functionType 2 and display number
    // n. The fourth sequence has functionType 1 and so falls outside that filter.
    write(store, [&] {
        for (int number : { 3, 1, 2 })
            ASSERT_FALSE(store->addObject(Sequence::create(2, number)).isError());
        ASSERT_FALSE(store->addObject(Sequence::create(1, 0)).isError());
        for (auto [name, shortcut] : { std::pair { "b", true }, { "C", false }, { "a", true } }) {
            auto preset = Preset::create(name);
            preset->setName(name);
            preset->setIsShortcut(shortcut);
            ASSERT_FALSE(store->addObject(preset).isError());
        }
    });
    auto numbers = [](const Results<Sequence>& results) {
        std::vector<std::int64_t> out;
        for (auto s : results)
            out.push_back(s->displayNumber());
        return out;
    };
    auto exposure = store->objectsWhere<Sequence>("functionType", 2).sortedResultsUsingKeyPath("displayNumber", true);
    EXPECT_EQ(numbers(exposure), (std::vector<std::int64_t> { 1, 2, 3 }));
    EXPECT_EQ(
        numbers(exposure.sortedResultsUsingKeyPath("displayNumber", false)), (std::vector<std::int64_t> { 3, 2, 1 }));
    EXPECT_EQ(numbers(store->allObjects<Sequence>()), (std::vector<std::int64_t> { 3, 1, 2, 0 })) << "insertion order";

    std::vector<std::string> names;
    // The expected order puts uppercase C before a and b, as byte order does.
    for (auto p : store->allObjects<Preset>().sortedResultsUsingKeyPath("name", true))
        names.push_back(*p->name());
    EXPECT_EQ(names, (std::vector<std::string> { "C", "a", "b" }));
    EXPECT_EQ(store->objectsWhere<Preset>("isShortcut", true).count(), 2u);
    // Every preset has a name, so a filter for null finds none.
    EXPECT_EQ(store->objectsWhere<Preset>("name", nullptr).count(), 0u);

    // A commit from another handle on another thread shows in the same results.
    std::thread([this] {
        // This thread opens its own handle and adds functionType 2, number 0. The existing results
        // then list that sequence first without being built again.
        auto other = Store::open(configuration);
        ASSERT_FALSE(other.isError());
        auto s = other.value();
        ASSERT_FALSE(s->transactionWithBlock([&] { return s->addObject(Sequence::create(2, 0)); }).isError());
    }).join();
    EXPECT_EQ(numbers(exposure), (std::vector<std::int64_t> { 0, 1, 2, 3 }));

    // An unknown property or a value of the wrong kind gives results that carry an error and count
    // zero, instead of failing the call.
    auto bad = store->objectsWhere<Sequence>("nonsense", 1);
    EXPECT_TRUE(bad.error());
    EXPECT_EQ(bad.count(), 0u);
    EXPECT_TRUE(store->objectsWhere<Sequence>("functionType", "text").error());
}

TEST_F(StoreTest, WritesHappenOnlyInsideTransactions)
{
    store = open();
    auto preset = Preset::create("p");
    // Outside a transaction, both adding and committing fail with NotInWriteTransaction.
    EXPECT_TRUE(hasCode(store->addObject(preset).error(), StoreErrorCode::NotInWriteTransaction));
    EXPECT_TRUE(hasCode(store->commitWriteTransaction().error(), StoreErrorCode::NotInWriteTransaction));
    write(store, [&] {
        ASSERT_FALSE(store->addObject(preset).isError());
        EXPECT_TRUE(hasCode(store->beginWriteTransaction().error(), StoreErrorCode::AlreadyInWriteTransaction));
    });

    // Outside a transaction a setter changes nothing.
    preset->setCamera(7);
    // The setter on a managed record outside a transaction is ignored, and setValue reports the
    // same case as an error.
    EXPECT_EQ(preset->camera(), 0);
    EXPECT_TRUE(preset->setValue("camera", Value(7)).isError());

    // Cancelling undoes changes and adds.
    ASSERT_FALSE(store->beginWriteTransaction().isError());
    preset->setCamera(7);
    EXPECT_EQ(preset->camera(), 7);
    auto cancelled = Preset::create("cancelled");
    ASSERT_FALSE(store->addObject(cancelled).isError());
    // Cancelling restores camera 0 and invalidates the record added in the transaction, which is
    // never stored.
    store->cancelWriteTransaction();
    EXPECT_EQ(preset->camera(), 0);
    EXPECT_TRUE(cancelled->isInvalidated());
    EXPECT_FALSE(store->objectForPrimaryKey<Preset>("cancelled"));

    // An Error from the block cancels the transaction.
    auto failed = store->transactionWithBlock([&]() -> ErrorOr<void> {
        preset->setCamera(9);
        return Error("test", 1, "no");
    });
    EXPECT_TRUE(failed.isError());
    // The block's change to camera is undone along with the transaction.
    EXPECT_EQ(preset->camera(), 0);

    // Setting a value of the wrong kind is refused; dynamic access by name works.
    write(store, [&] {
        EXPECT_TRUE(preset->setValue("camera", Value("three")).isError());
        EXPECT_TRUE(preset->setValue("missing", Value(1)).isError());
        ASSERT_FALSE(preset->setValue("camera", Value(4)).isError());
    });
    // The value read back by name equals the one set, compared as a Value.
    EXPECT_EQ(preset->value("camera"), Value(4));
}

TEST_F(StoreTest, BadFilesAndSchemasGiveErrors)
{
    checkIntegrity = false;
    // A path inside folders that do not exist: opening fails with CannotOpen.
    configuration.filePath = (env.home() / "missing" / "folder" / "x.store").string();
    auto opened = Store::open(configuration);
    ASSERT_TRUE(opened.isError());
    EXPECT_TRUE(hasCode(opened.error(), StoreErrorCode::CannotOpen)) << opened.error().description();

    configuration.filePath = path.string();
    {
        // This plain text is long enough to fill a header; the open must fail and leave its bytes
        // unchanged.
        std::ofstream(path) << "this is not a database, just some words long enough to fill a header.........";
    }
    auto before = fileBytes(path);
    opened = Store::open(configuration);
    ASSERT_TRUE(opened.isError());
    EXPECT_TRUE(hasCode(opened.error(), StoreErrorCode::CannotOpen)) << opened.error().description();
    EXPECT_EQ(fileBytes(path), before);
    // Removed so the schema check below starts from no file.
    std::filesystem::remove(path);

    configuration.objectClasses = { &Preset::objectSchema() }; // links to Resolution, which is missing
    opened = Store::open(configuration);
    ASSERT_TRUE(opened.isError());
    EXPECT_TRUE(hasCode(opened.error(), StoreErrorCode::InvalidSchema)) << opened.error().description();

    StoreConfiguration unset;
    // A configuration with nothing set cannot be opened.
    EXPECT_TRUE(Store::open(unset).isError());
}

TEST_F(StoreTest, IterationWalksTheRecordsOfItsOwnStartWhateverIsCommittedBeforeItsEnd)
{
    store = open();
    auto add = [&](const std::string& name) {
        write(store, [&] {
            auto preset = Preset::create(name);
            preset->setName(name);
            ASSERT_FALSE(store->addObject(preset).isError());
        });
    };
    add("a");
    add("b");
    auto all = store->allObjects<Preset>();
    // First round: begin is taken over a and b, then c is added, and the walk still covers 2.
    // Second round: begin is taken over a, b and c, then c is deleted, and the walk covers 3, each
    // step still yielding an object.
    for (const char* change : { "added", "deleted" }) {
        SCOPED_TRACE(change);
        // As a loop does: the start is taken, then another queue commits, then the end is taken.
        auto it = all.begin();
        size_t expected = all.count();
        if (std::string(change) == "added")
            add("c");
        else
            write(store, [&] { ASSERT_FALSE(store->deleteObject(store->objectForPrimaryKey<Preset>("c")).isError()); });
        size_t walked = 0;
        for (auto end = all.end(); !(it == end); ++it, ++walked)
            EXPECT_TRUE(*it);
        EXPECT_EQ(walked, expected);
    }
}
