#pragma once
// ServicesAutomation: the automation words of the app services, answered
// for RecorderAutomation (see there for the channel):
//
//     feedback SUBJECT     presents the feedback form over the window's root
//                          screen (the recorder) as its callers do; "ok form" or "ok no form"
//     tap-button TITLE     taps the topmost visible, enabled button with that
//                          title (the rest of the line)
//     alert                "ok TITLE | MESSAGE" of the topmost alert or
//                          AlertConfirmView (line breaks written as \n), or "ok none"
//
// Threading: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

class Window;

class ServicesAutomation {
public:
    // Whether `command` is one of these words.
    static bool handles(const std::string& command);
    // "TITLE | MESSAGE" of the topmost alert or confirmation view, or nothing.
    static std::optional<std::string> topmostAlert();
    // `argument` is the rest of the line after the command and one space.
    static void perform(const std::string& command, const std::string& argument, const std::shared_ptr<Window>& window,
        std::function<void(const std::string&)> reply);
};
