#pragma once
// The on-screen keyboard's broadcast: posted on the main thread, on the
// default notification centre, just before a keyboard slides in, with the
// frame it will end at (window coordinates) in its user info.  A desktop's
// hardware keyboard takes no room on screen, so nothing here posts it yet; an
// on-screen keyboard backend would, and views that must stay clear of it
// listen already.
//
// Threading: a plain value; safe anywhere.

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"

#include <optional>

inline constexpr const char* KeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* KeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";

class KeyboardNotifications {
public:
    // The user info of a keyboard broadcast ending at `frame`.
    static Value userInfoWithEndFrame(const Rect& frame);
    // The end frame a broadcast carries, or nothing when it carries none.
    static std::optional<Rect> endFrame(const Value& userInfo);
};
