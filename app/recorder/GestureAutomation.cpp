/*
 * Turns four gesture words from an automation stream into touches injected on a window, and
 * reports the recorder's state as one line of key=value pairs. `perform` reads the arguments from
 * the stream. If they fail to parse or are out of range, it answers an error that names the
 * expected form. Otherwise a TouchInjector plays the gesture, and the "ok" is delayed by the
 * duration the injector returns. `state` reads the current function controller, the focus helper,
 * the context menu, the video device and the framing from the recorder.
 */
#include "app/recorder/GestureAutomation.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/FunctionTypes.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/KXContextMenuView.h"
#include "app/recorder/RecorderSurface.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"

#include <istream>
#include <sstream>

namespace {

const char* functionName(const RecorderSurface& recorder)
{
    // With no current controller this gives "none"; otherwise it gives the automation name of that
    // controller's function type.
    auto& current = recorder.currentFunctionViewController();
    return current ? FunctionViewController::automationName(current->functionType()) : "none";
}

} // namespace

bool GestureAutomation::handles(const std::string& command)
{
    return command == "swipe" || command == "double-tap" || command == "press-drag" || command == "pinch";
}

void GestureAutomation::perform(const std::string& command, std::istream& in, const std::shared_ptr<Window>& window,
    const std::function<void(const std::string&)>& reply)
{
    TouchInjector injector(window);
    // The coordinates are window points, so any pending layout is done before the touches are
    // made.
    window->layoutIfNeeded();
    double duration = 0;
    Point a, b;
    if (command == "swipe") {
        std::string direction;
        in >> a.x >> a.y >> direction;
        // `d` stays 0 for any other direction word, and the check below turns that into the error
        // reply; the stream check there also catches missing or non-numeric coordinates.
        unsigned d = 0;
        if (direction == "up")
            d = SwipeUp;
        else if (direction == "down")
            d = SwipeDown;
        else if (direction == "left")
            d = SwipeLeft;
        else if (direction == "right")
            d = SwipeRight;
        if (!in || d == 0) {
            reply("error swipe X Y up|down|left|right");
            return;
        }
        duration = injector.swipe(a, d);
    } else if (command == "double-tap") {
        in >> a.x >> a.y;
        if (!in) {
            reply("error double-tap X Y");
            return;
        }
        duration = injector.doubleTap(a);
    } else if (command == "press-drag") {
        double hold = 0;
        in >> a.x >> a.y >> b.x >> b.y >> hold;
        // A negative hold is refused, while a hold of 0 passes.
        if (!in || hold < 0) {
            reply("error press-drag X1 Y1 X2 Y2 HOLD");
            return;
        }
        duration = injector.pressAndDrag(a, b, hold);
    } else {
        double from = 0, to = 0;
        in >> a.x >> a.y >> from >> to;
        // Both spreads must be above 0, so "pinch 100 200 50 0" gets the error reply.
        if (!in || from <= 0 || to <= 0) {
            reply("error pinch X Y FROM TO");
            return;
        }
        duration = injector.pinch(a, from, to);
    }
    // A double tap is known only once the wait for a third has passed.
    DispatchQueue::main()->after(Clock::fromSeconds(duration + 0.4), [reply] { reply("ok"); });
}

std::string GestureAutomation::state(RecorderSurface& recorder)
{
    auto status = recorder.recorderStatus();
    std::ostringstream out;
    // Every pair starts with a space, so the result can be appended to another state line.
    out << " function=" << functionName(recorder) << " controlPanel=" << (recorder.isControlPanelHidden() ? 0 : 1)
        << " quickZoom=" << status.quickZoom;
    auto* helper = recorder.existingFocusHelper();
    // No helper, or a hidden one, reads "hidden"; a visible helper reads "full" when full screen
    // and "shown" otherwise. Its mode and magnification read 0 when there is no helper.
    const char* inspection = !helper || helper->hidden() ? "hidden" : helper->isFullScreen() ? "full" : "shown";
    out << " inspection=" << inspection << " inspectionMode=" << (helper ? helper->mode() : 0)
        << " magnification=" << (helper ? helper->magnification() : 0);
    auto& menu = recorder.contextMenu();
    out << " menu=" << (menu && menu->isShowing() ? 1 : 0);
    // What the camera has metered and focused on, as its panels read it.
    if (auto device = recorder.sessionManager()->videoDevice())
        out << " exposure=" << device->exposureDuration().seconds() << "," << device->ISO()
            << " lens=" << device->lensPosition();
    auto& framing = status.framing;
    out << " crop=" << framing.cropWidth << "," << framing.cropHeight;
    // Without a framing grid in the status the pair reads grid=none.
    if (status.framingGrid) {
        Rect g = *status.framingGrid;
        out << " grid=" << g.x() << "," << g.y() << "," << g.width() << "," << g.height();
    } else {
        out << " grid=none";
    }
    return out.str();
}
