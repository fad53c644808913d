/*
 * Checks change notifications. A block added with addNotificationBlock runs after commits made on
 * another queue's handle or on the registering handle. It runs on the main thread by default or on
 * a given serial queue, and stops once its token is invalidated. The fixture installs the default
 * configuration, and commitOnWriter posts an asynchronous add of one Sequence through the writer
 * queue.
 */
#include "tests/platform/store/StoreTestFixture.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>

namespace {

class StoreNotificationTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        StoreConfiguration::setDefaultConfiguration(configuration);
    }
    void TearDown() override
    {
        writer.reset();
        StoreConfiguration::setDefaultConfiguration({});
        StoreTest::TearDown();
    }

    // Adds a sequence through the writer queue's own default handle.
    void commitOnWriter()
    {
        // async returns before the commit happens, so callers wait with env.runUntil or
        // writer->sync.
        writer->async([] {
            auto s = Store::defaultStore();
            ASSERT_FALSE(s.isError()) << s.error().description();
            auto store = s.value();
            ASSERT_FALSE(store->transactionWithBlock([&] { return store->addObject(Sequence::create()); }).isError());
        });
    }

    std::shared_ptr<DispatchQueue> writer = DispatchQueue::createSerial("store-test-writer");
};

} // namespace

TEST_F(StoreNotificationTest, CommitOnAnotherThreadNotifiesTheMainRunLoop)
{
    auto opened = Store::defaultStore();
    ASSERT_FALSE(opened.isError()) << opened.error().description();
    store = opened.value();
    int calls = 0;
    size_t seen = 0;
    auto sequences = store->allObjects<Sequence>();
    auto token = store->addNotificationBlock([&] {
        EXPECT_TRUE(RunLoop::isMainThread());
        ++calls;
        seen = sequences.count();
    });

    commitOnWriter();
    // The block runs on the main thread, so the test drives env until it has been called.
    ASSERT_TRUE(env.runUntil([&] { return calls > 0; }));
    EXPECT_EQ(seen, 1u) << "the block sees the commit it announces";

    // A commit of the registering handle itself notifies as well.
    write(store, [&] { ASSERT_FALSE(store->addObject(Sequence::create()).isError()); });
    ASSERT_TRUE(env.runUntil([&] { return seen == 2; }));

    // Invalidating while a delivery is pending: the block never runs again.
    int before = calls;
    commitOnWriter();
    // Waiting on the writer makes sure the commit is done, and its delivery pending, before the
    // token is invalidated.
    writer->sync([] {});
    token.invalidate();
    env.runUntilIdle();
    EXPECT_EQ(calls, before);
    // Three sequences: two from the writer and one from the test's own write.
    EXPECT_EQ(sequences.count(), 3u);
}

TEST_F(StoreNotificationTest, BlocksCanBeDeliveredOnASerialQueue)
{
    store = open();
    auto listener = DispatchQueue::createSerial("store-test-listener");
    // These are atomics because the block writes them on the listener queue while the test thread
    // reads them.
    std::atomic<int> calls { 0 };
    std::atomic<bool> onListener { false };
    auto token = store->addNotificationBlock(
        [&] {
            onListener = listener->isCurrent();
            ++calls;
        },
        listener);
    write(store, [&] { ASSERT_FALSE(store->addObject(Sequence::create()).isError()); });
    ASSERT_TRUE(env.runUntil([&] { return calls.load() > 0; }));
    EXPECT_TRUE(onListener);
    token.invalidate();
    // Waits out any block still running on the listener before the locals it captures go away.
    listener->sync([] {});
}
