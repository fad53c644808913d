/*
 * Tests the dispatch layer: serial queues, delayed work on a virtual clock, hops from a worker
 * queue to the main queue, repeating and one-shot timers, and operation queues with suspension and
 * cancellation. Each test first builds a TestEnvironment, which owns the clock that `advance`
 * moves and the main loop that `runUntilIdle` and `runUntil` drive. The queues and timers made
 * afterwards are observed only through that environment, so no test waits on real time for a delay
 * to pass.
 */
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

TEST(Dispatch, SerialQueueRunsInOrderAndSyncIsInlineOnItself)
{
    // Declared before the queue, so as a local it is destroyed after the queue.
    TestEnvironment env;
    auto queue = DispatchQueue::createSerial("test.serial");
    std::mutex m;
    std::vector<int> order;
    // All hundred blocks are queued before the `sync` call below. On a serial queue the sync block
    // therefore runs only after every one of them, which is why `order` is complete once `sync`
    // returns.
    for (int i = 0; i < 100; ++i)
        queue->async([&, i] {
            // The blocks run off the test thread while the test thread reads `order` later, so
            // each append is done under the mutex.
            std::lock_guard lock(m);
            order.push_back(i);
        });
    bool nestedRan = false;
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        // A `sync` onto the queue the code is already running on must run the block inline; if it
        // waited behind itself, this test would hang here.
        queue->sync([&] { nestedRan = true; }); // must not deadlock
    });
    EXPECT_TRUE(nestedRan);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    // Once the outer `sync` has returned, the test thread is no longer counted as being on the
    // queue.
    EXPECT_FALSE(queue->isCurrent());
}

TEST(Dispatch, DelaysFollowTheVirtualClock)
{
    TestEnvironment env;
    auto queue = DispatchQueue::createSerial("test.after");
    std::atomic<int> fired { 0 };
    std::vector<int> mainOrder;
    // The 5 s deadline is on the worker queue. The two main-queue blocks are submitted 2 s first
    // and 1 s second, to show that they fire in deadline order rather than submission order.
    queue->after(Clock::fromSeconds(5), [&] { fired = 1; });
    DispatchQueue::main()->after(Clock::fromSeconds(2), [&] { mainOrder.push_back(2); });
    DispatchQueue::main()->after(Clock::fromSeconds(1), [&] { mainOrder.push_back(1); });
    // Runs only work that is already due. The virtual clock does not move, so none of the three
    // delayed blocks may fire.
    env.runUntilIdle();
    EXPECT_EQ(fired.load(), 0);
    EXPECT_TRUE(mainOrder.empty());
    // At 4.9 s both main-queue deadlines (1 s and 2 s) have passed and fire as 1 then 2, but the 5
    // s worker deadline has not.
    env.advance(4.9);
    EXPECT_EQ(fired.load(), 0);
    EXPECT_EQ(mainOrder, (std::vector<int> { 1, 2 }));
    // 4.9 + 0.2 = 5.1 s, just past the worker block's 5 s deadline.
    env.advance(0.2);
    EXPECT_EQ(fired.load(), 1);
}

TEST(Dispatch, WorkPostedToMainFromWorkersRunsOnMain)
{
    TestEnvironment env;
    auto queue = DispatchQueue::createSerial("test.hop");
    std::atomic<bool> onMain { false };
    // The outer block runs on the worker queue and posts the inner one to main. `isMainThread` is
    // sampled inside the inner block, so it reports where the posted work actually ran.
    queue->async([&] { DispatchQueue::main()->async([&] { onMain = RunLoop::isMainThread(); }); });
    // The test expects `runUntil` to report success, which means the main loop ran the posted
    // block while it was being driven.
    EXPECT_TRUE(env.runUntil([&] { return onMain.load(); }));
}

TEST(Timer, RepeatingKeepsPhaseAndInvalidateStops)
{
    TestEnvironment env;
    int ticks = 0;
    // One-second period, repeating.
    auto timer = Timer::scheduled(1.0, true, [&](Timer&) { ++ticks; });
    // 10.5 s covers the fire times 1, 2, …, 10, so exactly 10 ticks if the timer keeps its phase
    // and does not drift.
    env.advance(10.5);
    EXPECT_EQ(ticks, 10);
    // After `invalidate`, another 5 s must add no ticks.
    timer->invalidate();
    env.advance(5);
    EXPECT_EQ(ticks, 10);

    int once = 0;
    // A non-repeating timer fires once and is no longer valid after its single firing.
    auto single = Timer::scheduled(0.1, false, [&](Timer&) { ++once; });
    env.advance(1);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single->isValid());
}

TEST(OperationQueue, CancelledBeforeStartStillCompletesWithoutRunning)
{
    TestEnvironment env;
    // The in-order check further down expects this queue to finish operations in the order they
    // were added.
    auto queue = OperationQueue::create("test.ops", 1);
    // Suspended, so none of the three operations can start before `cancelAllOperations` reaches
    // them.
    queue->setSuspended(true);
    std::atomic<int> bodies { 0 }, completions { 0 };
    for (int i = 0; i < 3; ++i) {
        auto op = BlockOperation::create([&] { ++bodies; });
        op->setCompletionBlock([&] { ++completions; });
        queue->addOperation(op);
    }
    // Operations cancelled before they start never run their bodies. Each one still finishes,
    // which runs its completion block (3 in total) and lets the wait return.
    queue->cancelAllOperations();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(bodies.load(), 0);
    EXPECT_EQ(completions.load(), 3);

    // Resuming the queue lets the next 20 closures run; they must finish in submission order.
    queue->setSuspended(false);
    std::vector<int> order;
    std::mutex m;
    for (int i = 0; i < 20; ++i)
        queue->addOperation([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
        });
    queue->waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(OperationQueue, VirtualSleepsInOperationsPassWithoutRealTime)
{
    TestEnvironment env;
    // Each of the three operations sleeps 30 s on `Clock::current()`, which under the test
    // environment is the virtual clock.
    auto queue = OperationQueue::create("test.sleep", 1);
    std::atomic<int> steps { 0 };
    for (int i = 0; i < 3; ++i)
        queue->addOperation([&] {
            Clock::current().sleepFor(Clock::fromSeconds(30));
            ++steps;
        });
    auto start = env.clock().now();
    auto realStart = std::chrono::steady_clock::now();
    // Waits until all three operations have passed their sleep.
    EXPECT_TRUE(env.runUntil([&] { return steps.load() == 3; }, 200));
    // Three sleeps run one after another: 3 × 30 = 90 virtual seconds.
    EXPECT_NEAR(Clock::toSeconds(env.clock().now() - start), 90, 0.01);
    // Less than 20 real seconds for 90 slept seconds shows that the sleeps did not wait in real
    // time.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(20));
}

TEST(OperationQueue, CancelReachesARunningOperation)
{
    TestEnvironment env;
    auto queue = OperationQueue::create("test.cancel", 1);
    std::atomic<bool> sawCancel { false };
    // The body reads `op` through a reference capture. That is sound only because the variable is
    // assigned here, before `addOperation` lets the queue start the body.
    std::shared_ptr<Operation> op = BlockOperation::create([&] {
        // Polls the cancelled flag every 0.02 virtual seconds.
        while (!op->isCancelled())
            Clock::current().sleepFor(Clock::fromSeconds(0.02));
        sawCancel = true;
    });
    queue->addOperation(op);
    // A virtual second lets the operation start and enter its polling loop, so the `cancel` below
    // reaches a running operation rather than a pending one.
    env.advance(1);
    op->cancel();
    EXPECT_TRUE(env.runUntil([&] { return sawCancel.load(); }));
    // The body holds references to `op` and `sawCancel`, so the operation must finish before these
    // locals are destroyed.
    queue->waitUntilAllOperationsAreFinished();
}
