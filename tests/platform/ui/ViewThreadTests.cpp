/*
 * Runs each view-touching call on a new thread and expects the process to die with "Main thread
 * only:" followed by the name of the function that made the check. The test is skipped when
 * MainThread::checked is false.
 */
#include "platform/foundation/MainThread.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

TEST(ViewThreadDeathTest, TouchingAViewOffTheMainThreadStopsAtTheCall)
{
    if (!MainThread::checked)
        GTEST_SKIP() << "checks are compiled in for debug and sanitizer builds";
    TestEnvironment environment;
    auto view = View::create(Rect(0, 0, 100, 100));
    auto child = View::create();
    auto controller = ViewController::create();
    struct Case {
        const char* name;
        std::function<void()> touch;
        const char* caller;
    } cases[] = {
        { "a frame", [&] { view->setFrame(Rect(0, 0, 50, 50)); }, "setFrame" },
        { "a subview", [&] { view->addSubview(child); }, "insertSubview" },
        { "a layout pass", [&] { view->layoutIfNeeded(); }, "layoutIfNeeded" },
        { "the alpha, through the layer", [&] { view->setAlpha(0.5); }, "setOpacity" },
        { "a controller's view", [&] { controller->view(); }, "view" },
    };
    for (auto& c : cases)
        EXPECT_DEATH(std::thread(c.touch).join(), std::string("Main thread only: .*") + c.caller) << c.name;
}

}
