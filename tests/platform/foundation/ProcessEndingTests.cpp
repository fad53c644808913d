#include "platform/foundation/ProcessEnding.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
