#include "platform/foundation/MainThread.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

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
