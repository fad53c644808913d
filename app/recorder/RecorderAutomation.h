#pragma once
// RecorderAutomation: the recorder's words of the automation channel
// (AutomationChannel, `skelliper --automation`), for end-to-end tests and
// scripted screenshots.  Each command is answered with one line, "ok ..." or
// "error ...":
//
//     wait-preview [TIMEOUT]         until the live picture shows a frame
//     wait-splash [TIMEOUT]          until the splash has gone (it takes the touches while it shows)
//     tap NAME                       record, settings, clips, playSequence, controlPanel
//     tap-at X Y                     a tap at a point of the window (on record, answered as `tap record`)
//     wait SECONDS                   on the app's clock
//     wait-recording 0|1 [TIMEOUT]   until the engine's recording flag is so
//     state                          recording, counter, dropped (frames the take in progress,
//                                    else the last one, lost), disk readings, frames shown...
//     screenshot PATH                the screen as PNG
//     app inactive|active|background|foreground
//                                    a step of the application's life cycle
//     audio ..., panel audio         the audio panel's words (AudioAutomation)
//     panel sequence                 the sequence panel's state (SequenceAutomation)
//     quit                           terminate as the window's close does
//     feedback, tap-button, alert    the services' words (ServicesAutomation.h)
//     swipe, double-tap, press-drag, pinch
//                                    gestures on the live picture (GestureAutomation.h);
//                                    `state` then adds function, panel, quick zoom,
//                                    inspection window, menu, crop and grid
//
// Overlays:
//
//     tap info                       the help overlay's button in the control panel
//     tap close                      the close button of the overlay presented over the screen
//     wait-state TOKEN [TIMEOUT]     until `state` holds TOKEN (a whole word, e.g. helpPlayer=3)
//     press NAME F1 F2 ...           a press on settings or clips with these forces (fractions
//                                    of the maximum), 0.05 s each, then lift
//     state                          adds overlay=<class presented over the screen>|none,
//                                    displayState=N of the peeking overlay held (0 when none)
//                                    and alert=0|1 (an alert or an AlertConfirmView shows)
//
// Screens of other modules add their own words and state through
// AutomationExtensions (the app's assembly installs them).
//
// Views by accessibility identifier (the recorder's buttons carry the names
// `tap` uses; screens add their own).  Each acts on the visible view with
// that identifier highest in the window stack, through the touch path:
//
//     tap-id ID [FX FY]              a tap at fractions FX, FY of the view (its centre by default);
//                                    on record, answered as `tap record`
//     drag-id ID DX DY [SECONDS]     a drag from the view's centre by DX, DY points
//     press-drag-id ID DX DY [HOLD]  a press held HOLD seconds, then the drag
//     wait-id ID [TIMEOUT]           until such a view is shown
//     describe-id ID                 "ok shown=0|1 enabled=0|1 selected=0|1 [value=] [segment=]
//                                    [items=] [offset=X,Y] [text=]" (text last)
//     type TEXT                      text into the first responder
//     key return|escape|backspace    a key to the first responder
//
// Each line is checked by AutomationLine first (its length, its bytes, every
// number against its word's bound); a refused line is answered "error ..." at
// once and runs nothing, so every line read gets exactly one answer.
//
// Threading: main thread.

#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>

class RecorderSurface;
class Timer;
class Window;

class RecorderAutomation : public std::enable_shared_from_this<RecorderAutomation> {
public:
    static std::shared_ptr<RecorderAutomation> create(
        std::shared_ptr<Window> window, std::shared_ptr<RecorderSurface> recorder, std::function<void()> quit);

    // Runs one command; `reply` gets the answer line (at once or later).
    void perform(const std::string& line, std::function<void(const std::string&)> reply);
    std::string state() const;

private:
    RecorderAutomation() = default;
    // The words acting on views by identifier; false when `command` is none of them.
    bool performViewCommand(const std::string& command, std::istream& in, Window& window,
        const std::function<void(const std::string&)>& reply);
    void waitUntil(std::function<bool()> condition, double timeout, std::function<void(bool)> done);
    // The overlay words; false when the command is not one of them.
    bool performOverlayCommand(
        const std::string& command, std::istream& arguments, const std::function<void(const std::string&)>& reply);
    std::string overlayState() const;
    // Presses record with `press` and answers by what the take did: "ok" once
    // it has started, or, pressed during a take (one still stopping too), ended.
    void pressRecord(const std::shared_ptr<RecorderSurface>& recorder, const std::function<void()>& press,
        const std::function<void(const std::string&)>& reply);
    std::weak_ptr<Window> m_window;
    std::weak_ptr<RecorderSurface> m_recorder;
    std::function<void()> m_quit;
    std::set<std::shared_ptr<Timer>> m_timers;
};
