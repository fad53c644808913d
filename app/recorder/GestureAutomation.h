#pragma once
// GestureAutomation: the automation words for gestures on the live picture
// and the state they leave (see RecorderAutomation for the protocol):
//
//     swipe X Y up|down|left|right   a one-finger swipe from a window point
//     double-tap X Y                 two quick taps
//     press-drag X1 Y1 X2 Y2 HOLD    a press held HOLD seconds, then a drag
//     pinch X Y FROM TO              two fingers around X, Y spreading FROM -> TO points apart
//
// and, in `state`: function=none|exposure|focus|whiteBalance|zoom
// controlPanel=0|1 quickZoom=<label> inspection=hidden|shown|full
// inspectionMode=N magnification=M menu=0|1 exposure=SECONDS,ISO lens=L
// crop=CX,CY grid=X,Y,W,H|none.
//
// Threading: main thread only.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class RecorderSurface;
class Window;

class GestureAutomation {
public:
    static bool handles(const std::string& command);
    // Answers through `reply` once the gesture has been played.
    static void perform(const std::string& command, std::istream& arguments, const std::shared_ptr<Window>& window,
        const std::function<void(const std::string&)>& reply);
    static std::string state(RecorderSurface& recorder);
};
