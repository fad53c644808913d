#pragma once
// RecorderAutomation: drives the running app from its standard input, one
// command a line, for end-to-end tests and scripted screenshots
// (`skelliper --automation`).  Each command is answered with one line on
// standard output, "ok ..." or "error ...":
//
//     wait-preview [TIMEOUT]         until the live picture shows a frame
//     wait-splash [TIMEOUT]          until the splash has gone (it takes the touches while it shows)
//     tap NAME                       record, settings, clips, playSequence, controlPanel
//     tap-at X Y                     a tap at a point of the window
//     wait SECONDS                   on the app's clock
//     wait-recording 0|1 [TIMEOUT]   until the engine's recording flag is so
//     state                          recording, counter, disk readings, frames shown...
//     screenshot PATH                the screen as PNG
//     quit                           terminate as the window's close does
//     feedback, tap-button, alert    the services' words (ServicesAutomation.h)
//
// Commands run one after another: the next starts once the previous one has
// answered, so a script can be written as a plain list.
//
// Threading: a reader thread of its own hands each line to the main thread,
// where everything else runs.

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

class CameraRecorderViewController;
class Timer;
class Window;

class RecorderAutomation : public std::enable_shared_from_this<RecorderAutomation> {
public:
    static std::shared_ptr<RecorderAutomation> start(std::shared_ptr<Window> window,
        std::shared_ptr<CameraRecorderViewController> recorder, std::function<void()> quit);

    // Runs one command; `reply` gets the answer line (at once or later).
    void perform(const std::string& line, std::function<void(const std::string&)> reply);
    std::string state() const;

private:
    RecorderAutomation() = default;
    void enqueue(std::string line);
    void runNext();
    void waitUntil(std::function<bool()> condition, double timeout, std::function<void(bool)> done);
    std::weak_ptr<Window> m_window;
    std::weak_ptr<CameraRecorderViewController> m_recorder;
    std::function<void()> m_quit;
    std::deque<std::string> m_pending;
    bool m_busy = false;
    std::set<std::shared_ptr<Timer>> m_timers;
};
