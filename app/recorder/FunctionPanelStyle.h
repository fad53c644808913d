#pragma once
// FunctionPanelStyle: the fonts and colours of the camera-function panels,
// memory slots, markers and step timer, in one place until the shared
// appearance helper takes them over.
//
// Threading: plain values; any thread.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

class FunctionPanelStyle {
public:
    static Font regularCondFontOfSize(double size) { return { "HelveticaNeueLTStd-MdCn", size }; }
    static Font lightCondFontOfSize(double size) { return { "HelveticaNeueLTStd-LtCn", size }; }
    static Font heavyCondFontOfSize(double size) { return { "HelveticaNeueLTStd-HvCn", size }; }
    static Font heavyCondObliqueFontOfSize(double size) { return { "HelveticaNeueLTStd-HvCnO", size }; }
    static Color whiteTextColor() { return Color::white(1); }
    static Color blackTextColor() { return Color::white(0); }
    static Color redTextColor() { return Color::rgb(0.92, 0.18, 0.16); }
    static Color orangeColor() { return Color::rgb(1, 0.58, 0); }
    static Color blackColor() { return Color::white(0); }
};
