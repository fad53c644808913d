/*
 * Packs a keyboard's end frame into notification user info as a nested dictionary of x, y, width
 * and height, and reads it back out again.
 */
#include "platform/ui/KeyboardNotifications.h"

Value KeyboardNotifications::userInfoWithEndFrame(const Rect& frame)
{
    return ValueDictionary { { KeyboardFrameEndUserInfoKey,
        ValueDictionary { { "x", Value(frame.x()) }, { "y", Value(frame.y()) }, { "width", Value(frame.width()) },
            { "height", Value(frame.height()) } } } };
}

std::optional<Rect> KeyboardNotifications::endFrame(const Value& userInfo)
{
    if (!userInfo.isDictionary())
        return std::nullopt;
    const Value& frame = userInfo[KeyboardFrameEndUserInfoKey];
    if (!frame.isDictionary())
        return std::nullopt;
    double parts[4];
    const char* keys[] = { "x", "y", "width", "height" };
    for (int i = 0; i < 4; ++i) {
        const Value& part = frame[keys[i]];
        // Integer and double parts are both accepted; a part that is missing or not a number
        // yields no frame at all.
        if (!part.isDouble() && !part.isInteger())
            return std::nullopt;
        parts[i] = part.isDouble() ? part.toDouble() : double(part.toInteger());
    }
    return Rect(parts[0], parts[1], parts[2], parts[3]);
}
