#pragma once
// AutomationExtensions: the words screens add to the app's automation
// channel (`skelliper --automation`, run by the recorder's automation), so
// that a screen shown over the recorder answers for itself without
// depending on the recorder.  The app's assembly installs them at launch.
//
// Threading: main thread only, before or while commands run.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class AutomationExtensions {
public:
    using Reply = std::function<void(const std::string&)>;
    // `perform` answers true when the command is its own (`arguments` holds
    // the rest of the line); `state` adds " key=value" pairs.
    struct Extension {
        std::function<bool(const std::string& command, std::istream& arguments, const Reply& reply)> perform;
        std::function<std::string()> state;
    };

    static void add(Extension extension);
    static const std::vector<Extension>& all();
};
