#pragma once
// URLOpener: opens links with the desktop's handler through `xdg-open`
// (see DesktopHandOff: argument list, no shell, accepted on exit 0 or when
// still running after 3 s).  Only what the app has reason to open is
// handed on: http and https links with a host, mailto links, the store's
// "appstream:" review link, and existing files inside the app's Documents
// folder (resolved, so a link cannot lead out of it).  Anything else is
// refused with an Error and nothing is started.
//
// Threading: any thread; the completion runs on the main queue.

#include "platform/foundation/URL.h"
#include "platform/system/DesktopHandOff.h"

#include <string>

class URLOpener {
public:
    // The one argument `xdg-open` gets for the URL, or why it is refused.
    static ErrorOr<std::string> handOffArgument(const URL& url);
    // Whether the URL is acceptable and `xdg-open` is on PATH.
    static bool canOpenURL(const URL& url);
    static void openURL(const URL& url, DesktopHandOff::Completion completion);
};
