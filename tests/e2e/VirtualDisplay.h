#pragma once
// VirtualDisplay: an X server of the test's own (Xvfb) on a display number
// it finds free itself (-displayfd), so tests that run at once never meet on
// one display; stopped when the object goes.  `xdotool` drives the real
// pointer and keyboard on it, as a user at that screen would.

#include <string>
#include <sys/types.h>
#include <vector>

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when no X server could start (see `whyNot`).
    const std::string& name() const { return m_name; }
    const std::string& whyNot() const { return m_whyNot; }

    // Runs xdotool on this display with the arguments as given (no shell);
    // its standard output, and whether it exited with 0.
    bool xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

    // Asks a window to close as a window manager's close button does (the
    // WM_DELETE_WINDOW message), which this xdotool cannot send.
    bool closeWindow(const std::string& window) const;

private:
    pid_t m_pid = -1;
    std::string m_name;
    std::string m_whyNot;
};
