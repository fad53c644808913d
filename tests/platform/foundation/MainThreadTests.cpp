#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

TEST(MainThreadDeathTest, MainThreadOnlyCodeCalledFromAnotherThreadStopsWithWhereItWasCalled)
{
    if (!MainThread::checked)
        GTEST_SKIP() << "checks are compiled in for debug and sanitizer builds";
    TestEnvironment environment;
    assertMainThread(); // the test's own thread is the main one
    EXPECT_DEATH(std::thread([] { assertMainThread(); }).join(), "Main thread only: .*MainThreadTests.cpp");
}

}

// A queue's thread may still post to the main run loop while the process
// ends and its statics are torn down: the loop must still be there.
TEST(MainThreadDeathTest, APostDuringTheEndingFindsTheRunLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Made before the loop's state, so torn down after it, as a queue that waits for its work at the ending.
            static std::thread* posting = nullptr;
            static struct JoinsAtTheEnding {
                ~JoinsAtTheEnding()
                {
                    if (posting)
                        posting->join();
                }
            } joins;
            std::atomic<bool> started = false;
            posting = new std::thread([&] {
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                started = true;
                while (std::chrono::steady_clock::now() < until)
                    RunLoop::main().post([] { });
            });
            while (!started)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
