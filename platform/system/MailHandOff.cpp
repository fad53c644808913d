/*
 * Checks a mail's recipient and, when it is acceptable, passes subject, body and address as
 * separate arguments to `xdg-email` through `DesktopHandOff::run`. A refused address never starts
 * the program; its Error reaches the completion on the main queue instead.
 */
#include "platform/system/MailHandOff.h"

#include "platform/foundation/DispatchQueue.h"

namespace {
constexpr const char* program = "xdg-email";
}

bool MailHandOff::isAcceptableAddress(const std::string& address)
{
    if (address.empty() || address[0] == '-')
        return false;
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7f)
            return false;
    return address.find('@') != std::string::npos;
}

bool MailHandOff::canSendMail()
{
    return DesktopHandOff::findExecutable(program).has_value();
}

void MailHandOff::compose(const MailMessage& message, DesktopHandOff::Completion completion)
{
    if (!isAcceptableAddress(message.recipient)) {
        Error error(PlatformErrorDomain, DesktopHandOff::Refused, "No acceptable mail address is configured.");
        // The refusal is delivered asynchronously as well, so the completion never runs inside
        // `compose` itself.
        DispatchQueue::main()->async([completion = std::move(completion), error] { completion(error); });
        return;
    }
    DesktopHandOff::run(
        program, { "--subject", message.subject, "--body", message.body, message.recipient }, std::move(completion));
}
