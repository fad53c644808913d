#pragma once
// MailHandOff: gives a prepared mail to the desktop's mail client through
// `xdg-email --subject S --body B ADDRESS` (see DesktopHandOff: argument
// list, no shell, accepted on exit 0 or when still running after 3 s).  The
// user writes and sends the mail in the client, so we never learn whether
// it went out.
//
// Threading: any thread; the completion runs on the main queue.

#include "platform/system/DesktopHandOff.h"

#include <string>

struct MailMessage {
    std::string recipient;
    std::string subject;
    std::string body;
};

class MailHandOff {
public:
    // Whether `xdg-email` is an executable on PATH.
    static bool canSendMail();
    // Whether `compose` takes mail to `address`: one that is empty, holds
    // control characters, starts with "-" (it would read as an option) or
    // has no "@" is refused.
    static bool isAcceptableAddress(const std::string& address);
    // An address that is not acceptable is refused with an Error, nothing started.
    static void compose(const MailMessage& message, DesktopHandOff::Completion completion);
};
