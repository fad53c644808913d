/*
 * Checks that Store::closeDefaultStores ends the default handles opened on the main thread and on
 * serial queues. It must fold the write-ahead log into the store file and leave neither companion
 * file beside it. The fixture installs the test configuration as the default before each test and
 * clears it afterwards, releasing its queues first. addPreset writes through whatever default
 * handle the calling thread gets, and leftBeside reports which companion files exist. After
 * closing, the default store stays unavailable on each thread tried until a configuration is
 * installed again.
 */
#include "tests/platform/store/StoreTestFixture.h"

#include "platform/foundation/DispatchQueue.h"

#include <filesystem>

namespace {

class StoreClosingTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        StoreConfiguration::setDefaultConfiguration(configuration);
    }
    void TearDown() override
    {
        saver.reset();
        reader.reset();
        StoreConfiguration::setDefaultConfiguration({});
        StoreTest::TearDown();
    }

    // An ASSERT failure here returns from addPreset only, so the calling test carries on. Called
    // inside a queue's block, it writes through that queue's default handle.
    static void addPreset(const std::string& identifier)
    {
        auto opened = Store::defaultStore();
        ASSERT_FALSE(opened.isError()) << opened.error().description();
        auto s = opened.value();
        auto added = s->transactionWithBlock([&] { return s->addObject(Preset::create(identifier)); });
        ASSERT_FALSE(added.isError()) << added.error().description();
    }

    // Returns the suffixes of the companion files that exist next to the store file, in the order
    // -wal then -shm. An empty vector means nothing is left beside it.
    std::vector<std::string> leftBeside() const
    {
        std::vector<std::string> left;
        for (const char* suffix : { "-wal", "-shm" })
            if (std::filesystem::exists(path.string() + suffix))
                left.push_back(suffix);
        return left;
    }

    std::shared_ptr<DispatchQueue> saver = DispatchQueue::createSerial("store-test-saver");
    std::shared_ptr<DispatchQueue> reader = DispatchQueue::createSerial("store-test-reader");
};

} // namespace

TEST_F(StoreClosingTest, TheEndingClosesEveryQueuesHandleAndLeavesTheFileWhole)
{
    addPreset("main");
    // Results of the main thread still refer to its handle when the ending comes.
    auto presets = Store::defaultStore().value()->allObjects<Preset>();
    ASSERT_EQ(presets.count(), 1u);
    reader->sync([] {
        auto opened = Store::defaultStore();
        ASSERT_FALSE(opened.isError());
        EXPECT_EQ(opened.value()->allObjects<Preset>().count(), 1u);
    });
    saver->sync([] { addPreset("saver"); });
    // Posted before the ending: saved before the queue's handle closes.
    saver->async([] { addPreset("pending"); });
    // With writes committed, at least one companion file must exist; otherwise the empty check
    // after closing would prove nothing.
    ASSERT_FALSE(leftBeside().empty());

    Store::closeDefaultStores();

    EXPECT_EQ(leftBeside(), std::vector<std::string> {});
    auto alone = env.home() / "alone.store";
    // The copy has no companion files, so the query sees only rows already folded into the main
    // file.
    std::filesystem::copy_file(path, alone);
    EXPECT_EQ(sqliteShell(alone, "SELECT identifier FROM Preset ORDER BY _id"), "main\nsaver\npending");
    // What comes after the ending opens nothing again, on any thread.
    EXPECT_TRUE(Store::defaultStore().isError());
    saver->sync([] { EXPECT_TRUE(Store::defaultStore().isError()); });
    EXPECT_EQ(leftBeside(), std::vector<std::string> {});

    // A configuration installed afresh opens again.
    StoreConfiguration::setDefaultConfiguration(configuration);
    saver->sync([] { addPreset("again"); });
    // Four rows: main, saver and pending from before the ending, plus again. Closing kept every
    // commit.
    EXPECT_EQ(Store::defaultStore().value()->allObjects<Preset>().count(), 4u);
}

// Queues closing their handles at the same moment each see the others still
// open; the log must be folded into the file all the same.
TEST_F(StoreClosingTest, HandlesClosingAtOnceOnManyQueuesLeaveNothingBeside)
{
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    for (int i = 0; i < 4; ++i)
        queues.push_back(DispatchQueue::createSerial("store-test-queue-" + std::to_string(i)));
    // Each round installs, writes, opens on four queues and closes. One preset is added per round,
    // so the file must end with 20 rows.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        StoreConfiguration::setDefaultConfiguration(configuration);
        addPreset("main " + std::to_string(round));
        // The ASSERT inside each block returns only from the lambda; the handle it opens stays
        // with the queue until closeDefaultStores.
        for (const auto& queue : queues)
            queue->sync([] { ASSERT_FALSE(Store::defaultStore().isError()); });
        ASSERT_FALSE(leftBeside().empty());

        Store::closeDefaultStores();

        // ASSERT_EQ stops at the first round that leaves a file behind, and the scoped trace names
        // that round.
        ASSERT_EQ(leftBeside(), std::vector<std::string> {});
    }
    auto alone = env.home() / "alone.store";
    std::filesystem::copy_file(path, alone);
    EXPECT_EQ(sqliteShell(alone, "SELECT COUNT(*) FROM Preset"), "20");
}
