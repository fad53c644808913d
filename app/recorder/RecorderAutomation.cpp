#include "app/recorder/RecorderAutomation.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "app/recorder/HardDriveSpaceIndicatorView.h"
#include "app/recorder/LivePictureView.h"
#include "app/recorder/ServicesAutomation.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

void writeLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

std::shared_ptr<RecorderAutomation> RecorderAutomation::start(std::shared_ptr<Window> window,
    std::shared_ptr<CameraRecorderViewController> recorder, std::function<void()> quit)
{
    auto automation = std::shared_ptr<RecorderAutomation>(new RecorderAutomation());
    automation->m_window = window;
    automation->m_recorder = recorder;
    automation->m_quit = std::move(quit);
    std::weak_ptr<RecorderAutomation> weak = automation;
    // The reader may block in a read for the rest of the process: it holds nothing but a weak reference.
    std::thread([weak] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.size() > 4096)
                continue;
            RunLoop::main().post([weak, line] {
                if (auto self = weak.lock())
                    self->enqueue(line);
            });
        }
    }).detach();
    return automation;
}

void RecorderAutomation::enqueue(std::string line)
{
    m_pending.push_back(std::move(line));
    if (!m_busy)
        runNext();
}

void RecorderAutomation::runNext()
{
    if (m_pending.empty())
        return;
    m_busy = true;
    auto line = std::move(m_pending.front());
    m_pending.pop_front();
    std::weak_ptr<RecorderAutomation> weak = shared_from_this();
    perform(line, [weak](const std::string& answer) {
        writeLine(answer);
        // The next command starts from the run loop, never inside the previous one.
        RunLoop::main().post([weak] {
            if (auto self = weak.lock()) {
                self->m_busy = false;
                self->runNext();
            }
        });
    });
}

void RecorderAutomation::waitUntil(std::function<bool()> condition, double timeout, std::function<void(bool)> done)
{
    if (condition()) {
        done(true);
        return;
    }
    auto deadline = Clock::current().now() + Clock::fromSeconds(timeout);
    std::weak_ptr<RecorderAutomation> weak = shared_from_this();
    auto timer = Timer::scheduled(0.02, true, [weak, condition, deadline, done](Timer& timer) {
        bool met = condition();
        if (!met && Clock::current().now() < deadline)
            return;
        timer.invalidate();
        if (auto self = weak.lock())
            std::erase_if(self->m_timers, [&](auto& t) { return t.get() == &timer; });
        done(met);
    });
    m_timers.insert(timer);
}

std::string RecorderAutomation::state() const
{
    auto recorder = m_recorder.lock();
    if (!recorder || !recorder->isViewLoaded())
        return "loading";
    auto manager = recorder->sessionManager();
    std::ostringstream out;
    out << "recording=" << (manager->recording() ? 1 : 0) << " sessionRunning=" << (manager->isSessionRunning() ? 1 : 0)
        << " recordSelected=" << (recorder->recordButton()->isSelected() ? 1 : 0)
        << " recordEnabled=" << (recorder->recordButton()->isEnabled() ? 1 : 0)
        << " counter=" << recorder->recordCounterLabel()->effectiveText().text
        << " diskUpdates=" << recorder->hardDriveLevel()->levelUpdateCount()
        << " framesShown=" << recorder->previewView()->framesShown() << " splash=" << (recorder->splashController() ? 1 : 0);
    return out.str();
}

void RecorderAutomation::perform(const std::string& line, std::function<void(const std::string&)> reply)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    auto recorder = m_recorder.lock();
    auto window = m_window.lock();
    if (command.empty()) {
        reply("ok");
        return;
    }
    if (!recorder || !window) {
        reply("error no window");
        return;
    }
    // The services' words (feedback form, buttons by title, alerts) live apart.
    if (ServicesAutomation::handles(command)) {
        std::string argument;
        std::getline(in >> std::ws, argument);
        ServicesAutomation::perform(command, argument, window, recorder, reply);
        return;
    }
    if (command == "wait-preview") {
        double timeout = 20;
        in >> timeout;
        std::weak_ptr<CameraRecorderViewController> weak = recorder;
        waitUntil([weak] {
            auto r = weak.lock();
            return r && r->previewView()->framesShown() > 0;
        },
            timeout, [reply](bool met) { reply(met ? "ok" : "error no picture"); });
    } else if (command == "wait-splash") {
        double timeout = 20;
        in >> timeout;
        std::weak_ptr<CameraRecorderViewController> weak = recorder;
        waitUntil([weak] {
            auto r = weak.lock();
            return r && !r->splashController();
        },
            timeout, [reply](bool met) { reply(met ? "ok" : "error splash still showing"); });
    } else if (command == "tap" || command == "tap-at") {
        Point point;
        if (command == "tap-at") {
            in >> point.x >> point.y;
        } else {
            std::string name;
            in >> name;
            View* target = nullptr;
            if (name == "record")
                target = recorder->recordButton();
            else if (name == "settings")
                target = recorder->settingsButton();
            else if (name == "clips")
                target = recorder->recordedClipsButton();
            else if (name == "playSequence")
                target = recorder->playSequenceButton();
            else if (name == "controlPanel")
                target = recorder->controlPanelButton();
            if (!target) {
                reply("error unknown control " + name);
                return;
            }
            window->layoutIfNeeded();
            point = target->convertPointToWindow(target->bounds().center());
        }
        TouchInjector injector(window);
        double duration = injector.tap(point);
        RunLoop::main().postAfter(Clock::fromSeconds(duration + 0.05), [reply] { reply("ok"); });
    } else if (command == "wait") {
        double seconds = 0;
        in >> seconds;
        RunLoop::main().postAfter(Clock::fromSeconds(std::max(0.0, seconds)), [reply] { reply("ok"); });
    } else if (command == "wait-recording") {
        int wanted = 1;
        double timeout = 20;
        in >> wanted >> timeout;
        auto manager = recorder->sessionManager();
        std::weak_ptr<CameraRecorderViewController> weak = recorder;
        waitUntil([weak, manager, wanted] {
            auto r = weak.lock();
            // The button follows the flag on the main thread: wait for both.
            return r && manager->recording() == (wanted != 0) && r->recordButton()->isSelected() == (wanted != 0);
        },
            timeout, [reply](bool met) { reply(met ? "ok" : "error timed out"); });
    } else if (command == "state") {
        reply("ok " + state());
    } else if (command == "screenshot") {
        std::string path;
        in >> path;
        window->layoutIfNeeded();
        auto image = Screen::main().snapshot();
        if (!image) {
            reply("error nothing to draw");
            return;
        }
        auto written = image->writePNG(path);
        reply(written.isError() ? "error " + written.error().description() : "ok");
    } else if (command == "quit") {
        reply("ok");
        if (m_quit)
            m_quit();
    } else {
        reply("error unknown command " + command);
    }
}
