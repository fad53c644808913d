#include "platform/foundation/ProcessEnding.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

// The ending lasts for the process, so each test ends a child of its own
// (gtest's death tests fork); what a child saw is told by its exit status.

namespace {

// Shared with a worker that keeps reaching it while the process leaves, as
// the library's thumbnails reach the installed capture manager.
struct ReachedToTheEnd {
    std::atomic<long> reached { 0 };
    ~ReachedToTheEnd() { _exit(9); } // destroyed: the ending ran the exit handlers
};

} // namespace

TEST(ProcessEndingDeathTest, TheProcessLeavesWithItsStatusAndDestroysNothingAWorkerStillReaches)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static ReachedToTheEnd shared;
            auto local = std::make_shared<ReachedToTheEnd>();
            std::atomic<bool> started = false;
            std::thread([&started, local] {
                for (;;) {
                    shared.reached.fetch_add(1);
                    local->reached.fetch_add(1);
                    started = true;
                }
            }).detach();
            while (!started)
                std::this_thread::yield();
            ProcessEnding::begin();
            ProcessEnding::leave(7);
        },
        ::testing::ExitedWithCode(7), "");
}

namespace {

// Each check that fails ends the child with a status of its own.
[[noreturn]] void endWhileQueuesHoldWork()
{
    auto queue = OperationQueue::create("ending", 1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> running = false, runningFinished = false, waitingRan = false, laterRan = false;
    std::atomic<int> completions = 0;
    auto blocking = BlockOperation::create([&] {
        running = true;
        released.wait();
        runningFinished = true;
    });
    auto waiting = BlockOperation::create([&] { waitingRan = true; });
    waiting->setCompletionBlock([&] { ++completions; });
    queue->addOperation(blocking);
    queue->addOperation(waiting);
    while (!running)
        std::this_thread::yield();

    std::atomic<bool> globalWaitingRan = false, globalLaterRan = false;
    std::promise<void> globalRelease;
    auto globalReleased = globalRelease.get_future().share();
    std::atomic<int> globalBlocked = 0;
    // Every thread of the pool held, so that one more task waits.
    for (int i = 0; i < 4; ++i)
        DispatchQueue::global()->async([&] {
            ++globalBlocked;
            globalReleased.wait();
        });
    while (globalBlocked < 4)
        std::this_thread::yield();
    DispatchQueue::global()->async([&] { globalWaitingRan = true; });

    ProcessEnding::begin();
    auto later = BlockOperation::create([&] { laterRan = true; });
    later->setCompletionBlock([&] { ++completions; });
    queue->addOperation(later);
    DispatchQueue::global()->async([&] { globalLaterRan = true; });
    release.set_value();
    globalRelease.set_value();
    queue->waitUntilAllOperationsAreFinished();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    if (!runningFinished)
        _exit(2);
    if (waitingRan || laterRan)
        _exit(3);
    if (completions != 2)
        _exit(4);
    if (globalWaitingRan || globalLaterRan)
        _exit(5);
    ProcessEnding::leave(0);
}

} // namespace

// What waits on an operation queue or the global queue when the ending
// begins is dropped, and so is what comes later; an operation that is
// running finishes, and every dropped operation still finishes, so whoever
// waits for its queue is not held.
TEST(ProcessEndingDeathTest, QueuesDropWhatWaitsAndWhatComesOnceTheEndingBegins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWhileQueuesHoldWork(), ::testing::ExitedWithCode(0), "");
}

namespace {

// Runs `wait` on a thread of its own: whether it returned within a bound
// far past what answering it takes on a busy machine.  A wait that never
// returns is left behind with the process.
bool returnsWithin(std::function<void()> wait, std::chrono::seconds bound = std::chrono::seconds(20))
{
    auto returned = std::make_shared<std::promise<void>>();
    auto done = returned->get_future();
    std::thread([wait = std::move(wait), returned] {
        wait();
        returned->set_value();
    }).detach();
    return done.wait_for(bound) == std::future_status::ready;
}

[[noreturn]] void waitOnTheGlobalQueueAtTheEnding()
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> blocked = 0;
    // Every thread of the pool held, so that a task given to sync waits.
    for (int i = 0; i < 4; ++i)
        DispatchQueue::global()->async([&] {
            ++blocked;
            released.wait();
        });
    while (blocked < 4)
        std::this_thread::yield();
    std::atomic<bool> waitingRan = false, laterRan = false;
    auto waiting = std::make_shared<std::promise<void>>();
    auto waiterReturned = waiting->get_future();
    std::thread([&waitingRan, waiting] {
        DispatchQueue::global()->sync([&] { waitingRan = true; });
        waiting->set_value();
    }).detach();
    // The waiter's task is in the queue, behind the held threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    ProcessEnding::begin();
    if (waiterReturned.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        _exit(2);
    if (!returnsWithin([&] { DispatchQueue::global()->sync([&] { laterRan = true; }); }))
        _exit(3);
    // Whoever waited has what it waited for.
    if (!waitingRan || !laterRan)
        _exit(4);
    release.set_value();
    ProcessEnding::leave(0);
}

[[noreturn]] void waitOnASuspendedQueueAtTheEnding()
{
    auto queue = OperationQueue::create("suspended", 1);
    queue->setSuspended(true);
    std::atomic<bool> ran = false;
    std::atomic<int> completions = 0;
    for (int i = 0; i < 2; ++i) {
        auto op = BlockOperation::create([&] { ran = true; });
        op->setCompletionBlock([&] { ++completions; });
        queue->addOperation(op);
    }
    auto waiting = std::make_shared<std::promise<void>>();
    auto waiterReturned = waiting->get_future();
    std::thread([queue, waiting] {
        queue->waitUntilAllOperationsAreFinished();
        waiting->set_value();
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    ProcessEnding::begin();
    if (waiterReturned.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        _exit(2);
    if (ran)
        _exit(3);
    if (completions != 2)
        _exit(4);
    if (queue->operationCount() != 0)
        _exit(5);
    ProcessEnding::leave(0);
}

} // namespace

// A task given to the global queue's sync returns once the ending has begun,
// done: the one that waited behind busy threads when it began, and one
// given later, which the queue no longer takes.
TEST(ProcessEndingDeathTest, SyncOnTheGlobalQueueReturnsWithTheTaskDoneOnceTheEndingBegins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(waitOnTheGlobalQueueAtTheEnding(), ::testing::ExitedWithCode(0), "");
}

// A suspended operation queue at the ending cancels what it holds, which
// finishes unrun, so whoever waits for the queue is answered.
TEST(ProcessEndingDeathTest, ASuspendedQueueAnswersItsWaitersOnceTheEndingBegins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(waitOnASuspendedQueueAtTheEnding(), ::testing::ExitedWithCode(0), "");
}
