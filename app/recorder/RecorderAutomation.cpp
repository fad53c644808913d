/*
 * Parses one automation line and sends it to the first handler that takes it, in a fixed order. A
 * touch word first waits for the splash to go; then come the overlay words, the installed
 * extensions, the words that act on views by identifier, gestures, services and finally the
 * built-in words. Answers that must wait use waitUntil, a 20 ms repeating timer kept in m_timers
 * until its condition holds or its deadline passes. A press on record goes through pressRecord,
 * which answers by whether the take changed or a new alert appeared. The window and recorder are
 * held weakly, so each path locks them again.
 */
#include "app/recorder/RecorderAutomation.h"

#include "app/automation/AutomationLine.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/overlay/AutomationExtensions.h"
#include "app/recorder/GestureAutomation.h"
#include "app/recorder/RecorderSurface.h"
#include "app/recorder/SequenceAutomation.h"
#include "app/recorder/ServicesAutomation.h"
#include "app/recorder/audio/AudioAutomation.h"
#include "app/recorder/audio/AudioViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/ViewLookup.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace {

// Both state and perform go through this list, so an installed extension adds to the state line
// and gets its own turn to take a command.
const std::vector<AutomationExtensions::Extension>& extensions()
{
    return AutomationExtensions::all();
}

// Whether `state` holds `token` as a whole word.
bool holdsToken(const std::string& state, const std::string& token)
{
    // Splits on whitespace, so "recording=1 counter=12" holds "counter=12" but not "counter=1".
    std::istringstream words(state);
    for (std::string word; words >> word;)
        if (word == token)
            return true;
    return false;
}

// How long a touch waits for the splash to go, and a tap on record for the take to start or end.
constexpr double SplashPatienceSeconds = 30;
// pressRecord waits this long for the take to start or end, or for an alert.
constexpr double TakePatienceSeconds = 45;

// The words that touch the screen: while the splash shows it would take them.
bool touchesTheScreen(const std::string& command)
{
    // The gesture words count as touches too, through GestureAutomation::handles.
    static const char* words[] = { "tap", "tap-at", "press", "tap-id", "drag-id", "press-drag-id" };
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return command == w; })
        || GestureAutomation::handles(command);
}

// Why a touch at `point` of `view`'s window would not reach the view: it is
// a disabled control, or another view takes the touch ("" when it arrives;
// an ancestor taking it is the view's own container answering).
std::string whyViewTakesNoTouch(View& view, Point point)
{
    // A disabled control is refused before any hit test.
    if (auto* control = dynamic_cast<Control*>(&view); control && !control->isEnabled())
        return "disabled";
    auto* window = view.window();
    // The point is in window coordinates. A view with no window gets no hit, which is reported as
    // "not on the screen".
    auto hit = window ? window->hitTest(point, nullptr) : nullptr;
    // A hit counts as arriving when it is the view itself, one of its subviews or one of its
    // ancestors.
    if (hit && (hit.get() == &view || hit->isDescendantOf(&view) || view.isDescendantOf(hit.get())))
        return {};
    // Nothing answers there: the view is hidden, off the screen or still coming in.
    return hit ? "covered by " + hit->className() : std::string("not on the screen");
}

} // namespace

// The window and recorder are stored as weak pointers, so the automation does not keep either of
// them alive.
std::shared_ptr<RecorderAutomation> RecorderAutomation::create(
    std::shared_ptr<Window> window, std::shared_ptr<RecorderSurface> recorder, std::function<void()> quit)
{
    auto automation = std::shared_ptr<RecorderAutomation>(new RecorderAutomation());
    automation->m_window = window;
    automation->m_recorder = recorder;
    automation->m_quit = std::move(quit);
    return automation;
}

void RecorderAutomation::waitUntil(std::function<bool()> condition, double timeout, std::function<void(bool)> done)
{
    // A condition that already holds is answered at once, with no timer.
    if (condition()) {
        done(true);
        return;
    }
    auto deadline = Clock::current().now() + Clock::fromSeconds(timeout);
    std::weak_ptr<RecorderAutomation> weak = shared_from_this();
    // The timer captures only a weak pointer to the automation, so the automation is not kept
    // alive by its own timers. m_timers keeps each timer alive until it finishes.
    auto timer = Timer::scheduled(0.02, true, [weak, condition, deadline, done](Timer& timer) {
        bool met = condition();
        // The condition is tested before the deadline, so a condition that becomes true on the
        // last tick still reports true.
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
    // If the recorder is gone, a default-constructed status is read instead.
    auto status = recorder ? recorder->recorderStatus() : RecorderStatus {};
    if (!status.loaded)
        return "loading";
    auto manager = recorder->sessionManager();
    std::ostringstream out;
    // The state is a line of space-separated key=value words, so wait-state can match each one as
    // a whole word.
    out << "recording=" << (manager->recording() ? 1 : 0) << " sessionRunning=" << (manager->isSessionRunning() ? 1 : 0)
        << " recordSelected=" << (status.recordSelected ? 1 : 0) << " recordEnabled=" << (status.recordEnabled ? 1 : 0)
        << " counter=" << status.counter << " dropped=" << manager->videoFrameCounts().dropped
        << " diskUpdates=" << status.diskUpdates << " framesShown=" << status.framesShown
        << " splash=" << (status.splash ? 1 : 0);
    // overlayState begins with a space, which keeps its words apart from the ones before it.
    std::string all = out.str() + overlayState() + GestureAutomation::state(*recorder);
    for (auto& extension : extensions())
        if (extension.state)
            all += extension.state();
    return all;
}

void RecorderAutomation::perform(const std::string& line, std::function<void(const std::string&)> reply)
{
    auto parsed = AutomationLine::parse(line);
    if (parsed.isError()) {
        reply("error " + parsed.error().localizedDescription);
        return;
    }
    const std::string& command = parsed->command;
    std::istringstream in(parsed->arguments);
    auto recorder = m_recorder.lock();
    auto window = m_window.lock();
    // An empty command is answered "ok" even when the window or recorder is gone.
    if (command.empty()) {
        reply("ok");
        return;
    }
    if (!recorder || !window) {
        reply("error no window");
        return;
    }
    // A touch sent while the splash shows would land on the splash, so it is held back until the
    // splash has gone.
    if (touchesTheScreen(command) && recorder->recorderStatus().splash) {
        // A touch waits for the splash to go rather than land on it and do nothing.
        std::weak_ptr<RecorderSurface> weakRecorder = recorder;
        std::weak_ptr<RecorderAutomation> weak = shared_from_this();
        // Once the splash has gone, the whole line runs again from the start, so the window, the
        // recorder and the splash are all checked again. If the wait times out or the automation
        // is gone, an error is sent and nothing is touched.
        waitUntil(
            [weakRecorder] {
                auto r = weakRecorder.lock();
                return r && !r->recorderStatus().splash;
            },
            SplashPatienceSeconds,
            [weak, line, reply](bool gone) {
                auto self = weak.lock();
                if (!gone || !self)
                    reply("error the splash is still showing; nothing was touched");
                else
                    self->perform(line, reply);
            });
        return;
    }
    // The overlay words come before the extensions, so "press" is always taken here first.
    if (performOverlayCommand(command, in, reply))
        return;
    for (auto& extension : extensions()) {
        // The argument position is saved for each extension. One that reads arguments and then
        // declines leaves them for the next. clear() has to come before seekg, because seekg does
        // nothing on a stream that has failed.
        auto position = in.tellg();
        if (extension.perform && extension.perform(command, in, reply))
            return;
        in.clear();
        in.seekg(position);
    }
    if (performViewCommand(command, in, *window, reply))
        return;
    if (GestureAutomation::handles(command)) {
        GestureAutomation::perform(command, in, window, reply);
        return;
    }
    // The services' words (feedback form, buttons by title, alerts) live apart.
    if (ServicesAutomation::handles(command)) {
        std::string argument;
        // Leading whitespace is skipped and the rest of the line is kept, so the argument may
        // contain spaces.
        std::getline(in >> std::ws, argument);
        ServicesAutomation::perform(command, argument, window, reply);
        return;
    }
    if (command == "wait-preview") {
        // Stays 20 when the line gives no timeout.
        double timeout = 20;
        in >> timeout;
        std::weak_ptr<RecorderSurface> weak = recorder;
        // Answered the moment the first picture is up, not at the next poll:
        // the launch benchmark times this answer.
        auto answered = std::make_shared<bool>(false);
        // The first-picture callback and the poll can both fire. The shared flag lets only the
        // first one reply, so the line gets exactly one answer.
        auto answer = [reply, answered](bool met) {
            if (!std::exchange(*answered, true))
                reply(met ? "ok" : "error no picture");
        };
        // Before the recorder has loaded, no callback is registered and the poll alone answers.
        if (recorder->recorderStatus().loaded)
            recorder->whenFirstPictureShows([answer] { answer(true); });
        waitUntil(
            [weak] {
                auto r = weak.lock();
                return r && r->recorderStatus().framesShown > 0;
            },
            timeout, answer);
    } else if (command == "wait-splash") {
        double timeout = 20;
        in >> timeout;
        std::weak_ptr<RecorderSurface> weak = recorder;
        waitUntil(
            [weak] {
                auto r = weak.lock();
                return r && !r->recorderStatus().splash;
            },
            timeout, [reply](bool met) { reply(met ? "ok" : "error splash still showing"); });
    } else if (command == "tap-at") {
        Point point;
        in >> point.x >> point.y;
        // Layout runs first so that the hit test sees current frames.
        window->layoutIfNeeded();
        TouchInjector injector(window);
        // On record, the tap is answered as `tap record` is; a disabled
        // record is passed over by the touch, so the press it was meant as is refused.
        auto hit = window->hitTest(point, nullptr);
        // A tap whose hit view lies inside record is answered the same way as `tap record`.
        if (hit && recorder->isWithinControl(*hit, RecorderControl::Record)) {
            pressRecord(
                recorder, [&] { injector.tap(point); }, reply);
            return;
        }
        // When the hit missed record, the point is tested against record's box, taken from its
        // corners at fractions (0,0) and (1,1). min and max make the test work whichever way round
        // the corners lie. This catches a disabled record that the hit test passed over.
        if (auto record = ViewLookup::find("record"); record && ViewLookup::isShown(*record)) {
            Point from = ViewLookup::pointInWindow(*record, 0, 0), to = ViewLookup::pointInWindow(*record, 1, 1);
            bool onRecord = point.x >= std::min(from.x, to.x) && point.x <= std::max(from.x, to.x)
                && point.y >= std::min(from.y, to.y) && point.y <= std::max(from.y, to.y);
            if (onRecord && recorder->whyControlTakesNoTap(RecorderControl::Record) == "disabled") {
                reply("error record is disabled; nothing was touched");
                return;
            }
        }
        // tap returns how long the touch lasts, and the answer comes 50 ms after the touch ends.
        double duration = injector.tap(point);
        DispatchQueue::main()->after(Clock::fromSeconds(duration + 0.05), [reply] { reply("ok"); });
    } else if (command == "tap") {
        std::string name;
        in >> name;
        static const std::pair<const char*, RecorderControl> controls[] = { { "record", RecorderControl::Record },
            { "settings", RecorderControl::Settings }, { "clips", RecorderControl::Clips },
            { "playSequence", RecorderControl::PlaySequence }, { "controlPanel", RecorderControl::ControlPanel },
            { "info", RecorderControl::Info }, { "close", RecorderControl::OverlayClose } };
        auto control = std::find_if(std::begin(controls), std::end(controls), [&](auto& c) { return name == c.first; });
        window->layoutIfNeeded();
        // A name not in the table gives no point, and so does a control with no point in the
        // window. Both are answered as an unknown control.
        auto at = control != std::end(controls) ? recorder->windowPointOfControl(control->second) : std::nullopt;
        if (!at) {
            reply("error unknown control " + name);
            return;
        }
        // A control that would not take the tap is refused before anything is touched.
        if (auto why = recorder->whyControlTakesNoTap(control->second); !why.empty()) {
            reply("error " + name + " is " + why + "; nothing was touched");
            return;
        }
        TouchInjector injector(window);
        if (control->second == RecorderControl::Record) {
            pressRecord(
                recorder, [&] { injector.tap(*at); }, reply);
            return;
        }
        double duration = injector.tap(*at);
        DispatchQueue::main()->after(Clock::fromSeconds(duration + 0.05), [reply] { reply("ok"); });
    } else if (command == "wait") {
        double seconds = 0;
        in >> seconds;
        // A negative wait is clamped to 0.
        DispatchQueue::main()->after(Clock::fromSeconds(std::max(0.0, seconds)), [reply] { reply("ok"); });
    } else if (command == "wait-recording") {
        // Defaults to waiting for recording to be on, within 20 seconds.
        int wanted = 1;
        double timeout = 20;
        in >> wanted >> timeout;
        auto manager = recorder->sessionManager();
        std::weak_ptr<RecorderSurface> weak = recorder;
        waitUntil(
            [weak, manager, wanted] {
                auto r = weak.lock();
                // The button follows the flag on the main thread: wait for both.
                return r && manager->recording() == (wanted != 0)
                    && r->recorderStatus().recordSelected == (wanted != 0);
            },
            timeout, [reply](bool met) { reply(met ? "ok" : "error timed out"); });
    } else if (command == "state") {
        reply("ok " + state());
    } else if (command == "wait-state") {
        std::string token;
        double timeout = 20;
        in >> token >> timeout;
        std::weak_ptr<RecorderAutomation> weak = shared_from_this();
        waitUntil(
            [weak, token] {
                auto self = weak.lock();
                // The state is built again on every poll.
                return self && holdsToken(self->state(), token);
            },
            timeout, [reply, token](bool met) { reply(met ? "ok" : "error state never held " + token); });
    } else if (command == "screenshot") {
        std::string path;
        in >> path;
        window->layoutIfNeeded();
        // The screen is drawn after layout, so the picture matches the current frames.
        auto image = Screen::main().snapshot();
        if (!image) {
            reply("error nothing to draw");
            return;
        }
        auto written = image->writePNG(path);
        reply(written.isError() ? "error " + written.error().description() : "ok");
    } else if (SequenceAutomation::handles(line)) {
        SequenceAutomation::perform(*recorder, reply);
    } else if (AudioAutomation::handles(line)) {
        // The audio controller is passed as an AudioViewController, which is null when it is any
        // other type.
        AudioAutomation::perform(line, dynamic_cast<AudioViewController*>(recorder->audioController().get()), reply);
    } else if (command == "app") {
        // The window's life-cycle steps, as minimising, restoring and focusing it would take them.
        std::string step;
        in >> step;
        auto& application = Application::shared();
        // Each step calls the matching Application life-cycle method. An unknown step changes
        // nothing.
        if (step == "inactive")
            application.resignActive();
        else if (step == "active")
            application.becomeActive();
        else if (step == "background")
            application.enterBackground();
        else if (step == "foreground")
            application.enterForeground();
        else {
            reply("error unknown step " + step);
            return;
        }
        reply("ok");
    } else if (command == "quit") {
        // The reply is sent before m_quit runs, so the answer goes out before the app terminates.
        reply("ok");
        if (m_quit)
            m_quit();
    } else {
        reply("error unknown command " + command);
    }
}

void RecorderAutomation::pressRecord(const std::shared_ptr<RecorderSurface>& recorder,
    const std::function<void()>& press, const std::function<void(const std::string&)>& reply)
{
    // The press is answered by what it did: the take started or ended, or
    // the app refused it (and said why in an alert).  A take still stopping
    // takes no press, but ends: that is what the press asked.
    auto manager = recorder->sessionManager();
    // The recording flag and the topmost alert are read before the press, so afterwards only a
    // change from these counts.
    bool wasRecording = manager->recording();
    auto alertBefore = ServicesAutomation::topmostAlert();
    press();
    std::weak_ptr<RecorderSurface> weak = recorder;
    auto changed = [weak, manager, wasRecording] {
        auto r = weak.lock();
        // Both the engine flag and the record button must differ from before. From idle, that
        // means recording() and recordSelected are both true.
        return r && manager->recording() != wasRecording && r->recorderStatus().recordSelected != wasRecording;
    };
    waitUntil(
        [changed, alertBefore] {
            auto alert = ServicesAutomation::topmostAlert();
            // A new alert ends the wait early, because it means the app refused the press.
            return changed() || (alert && alert != alertBefore);
        },
        TakePatienceSeconds,
        [reply, changed, wasRecording](bool) {
            // The waiter's result is ignored and the change is tested again, so a take that
            // changed on the last tick still answers "ok". Any other outcome is an error that
            // carries the topmost alert's text when an alert shows.
            if (changed()) {
                reply("ok");
                return;
            }
            std::string what = wasRecording ? "the take did not end" : "the take did not start";
            auto alert = ServicesAutomation::topmostAlert();
            reply("error " + what + (alert ? ": " + *alert : " in time"));
        });
}

// Overlays ---------------------------------------------------------------------

bool RecorderAutomation::performOverlayCommand(
    const std::string& command, std::istream& arguments, const std::function<void(const std::string&)>& reply)
{
    if (command != "press")
        return false;
    auto recorder = m_recorder.lock();
    auto window = m_window.lock();
    std::string name;
    arguments >> name;
    if (name != "settings" && name != "clips") {
        reply("error unknown control " + name);
        return true;
    }
    // Each fraction is scaled by this value: 0.5 gives a force of 3.335.
    constexpr double MaximumForce = 6.67;
    std::vector<double> forces;
    // The line's check keeps each fraction between 0 and 1.
    for (double fraction; arguments >> fraction;)
        forces.push_back(fraction * MaximumForce);
    if (forces.empty()) {
        reply("error press needs at least one force");
        return true;
    }
    window->layoutIfNeeded();
    auto control = name == "settings" ? RecorderControl::Settings : RecorderControl::Clips;
    if (auto why = recorder->whyControlTakesNoTap(control); !why.empty()) {
        reply("error " + name + " is " + why + "; nothing was touched");
        return true;
    }
    auto point = recorder->windowPointOfControl(control);
    TouchInjector injector(window);
    // A control with no point in the window is pressed at the origin.
    double duration = injector.pressWithForce(point.value_or(Point {}), forces, MaximumForce, 0.05);
    DispatchQueue::main()->after(Clock::fromSeconds(duration + 0.05), [reply] { reply("ok"); });
    return true;
}

std::string RecorderAutomation::overlayState() const
{
    auto recorder = m_recorder.lock();
    if (!recorder)
        return {};
    auto status = recorder->recorderStatus();
    std::ostringstream out;
    // overlay and displayState are copied straight from the recorder's status.
    out << " overlay=" << status.overlay << " displayState=" << status.peekingDisplayState
        << " alert=" << (ServicesAutomation::topmostAlert() ? 1 : 0);
    return out.str();
}

// Views by identifier ----------------------------------------------------------------

bool RecorderAutomation::performViewCommand(
    const std::string& command, std::istream& in, Window& window, const std::function<void(const std::string&)>& reply)
{
    static const char* words[]
        = { "tap-id", "drag-id", "press-drag-id", "wait-id", "describe-id", "frame-id", "type", "key" };
    // Returns false for any other word, so the caller goes on to the next handler.
    if (std::none_of(std::begin(words), std::end(words), [&](const char* w) { return command == w; }))
        return false;
    // Text and keys go to the field being edited; with none, they would go nowhere.
    if (command == "type" && !Responder::currentFirstResponder()) {
        reply("error nothing is being edited");
        return true;
    }
    if (command == "type") {
        std::string text;
        // The rest of the line becomes the text, spaces included.
        std::getline(in >> std::ws, text);
        window.sendText(text);
        reply("ok");
        return true;
    }
    if (command == "key") {
        std::string name;
        in >> name;
        static const std::pair<const char*, KeyCode> keys[]
            = { { "return", KeyCode::Return }, { "escape", KeyCode::Escape }, { "backspace", KeyCode::Backspace } };
        auto it = std::find_if(std::begin(keys), std::end(keys), [&](auto& k) { return name == k.first; });
        if (it == std::end(keys)) {
            reply("error unknown key " + name);
            return true;
        }
        // The key name is checked first, so an unknown key is reported even when nothing is being
        // edited.
        if (!Responder::currentFirstResponder()) {
            reply("error nothing is being edited");
            return true;
        }
        window.sendKey(it->second);
        reply("ok");
        return true;
    }
    std::string id;
    in >> id;
    // wait-id polls the lookup by itself, without forcing layout first.
    if (command == "wait-id") {
        double timeout = 10;
        in >> timeout;
        waitUntil(
            [id] {
                auto v = ViewLookup::find(id);
                return v && ViewLookup::isShown(*v);
            },
            timeout, [reply, id](bool met) { reply(met ? "ok" : "error not shown " + id); });
        return true;
    }
    window.layoutIfNeeded();
    auto view = ViewLookup::find(id);
    if (!view) {
        reply("error no view " + id);
        return true;
    }
    if (command == "describe-id") {
        reply("ok " + ViewLookup::describe(*view));
        return true;
    }
    if (command == "frame-id") {
        // In its window's points, so a real pointer can be aimed at it.
        Point from = ViewLookup::pointInWindow(*view, 0, 0), to = ViewLookup::pointInWindow(*view, 1, 1);
        std::ostringstream out;
        out << "ok " << from.x << " " << from.y << " " << to.x - from.x << " " << to.y - from.y;
        reply(out.str());
        return true;
    }
    if (!ViewLookup::isShown(*view)) {
        reply("error not shown " + id);
        return true;
    }
    // extra stays -1 when not given, which selects the default length of 0.3 s for a drag and 0.8
    // s for a press-drag. tap-id reads no offset or length.
    double dx = 0, dy = 0, extra = -1, fx = 0.5, fy = 0.5;
    if (command != "tap-id")
        in >> dx >> dy >> extra;
    // An optional place inside the view, as fractions of its size (a slider's thumb, say).
    if (!(in >> fx >> fy))
        fx = fy = 0.5;
    Point from = ViewLookup::pointInWindow(*view, fx, fy);
    if (auto why = whyViewTakesNoTouch(*view, from); !why.empty()) {
        reply("error " + id + " is " + why + "; nothing was touched");
        return true;
    }
    // The touches go to the window the view is in (an alert's, say).
    auto target = std::static_pointer_cast<Window>(view->window()->shared_from_this());
    TouchInjector injector(target);
    // Only tap-id is treated as a record press. A drag that starts on record goes through the
    // plain touch path.
    if (auto recorder = m_recorder.lock();
        command == "tap-id" && recorder && recorder->isWithinControl(*view, RecorderControl::Record)) {
        pressRecord(
            recorder, [&] { injector.tap(from); }, reply);
        return true;
    }
    double duration = 0;
    if (command == "tap-id")
        duration = injector.tap(from);
    else if (command == "drag-id")
        duration = injector.drag(from, from + Point { dx, dy }, extra > 0 ? extra : 0.3);
    else
        duration = injector.pressAndDrag(from, from + Point { dx, dy }, extra > 0 ? extra : 0.8);
    // As with the other touches, the answer comes 50 ms after the injected gesture ends.
    DispatchQueue::main()->after(Clock::fromSeconds(duration + 0.05), [reply] { reply("ok"); });
    return true;
}
