#pragma once
// FeedbackManager: prepares the feedback mail form — the maker's address,
// the caller's subject and a body with the app's version and build, the
// device and the running system — and tells each caller how its form
// ended (0 cancelled, 1 handed to the mail client, 3 failed).  Each
// completion belongs to its own form and runs exactly once, so two forms
// open at once each report to their own caller.  The caller presents the
// form and dismisses it in its completion.
//
// Where mail cannot be sent (no `xdg-email`, or no usable feedback address
// configured), the "Unable to send email from this device." alert shows and
// no form is made.
//
// Threading: main thread only.

#include "platform/ui/MailComposeViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FeedbackManager : public MailComposeViewControllerDelegate, public std::enable_shared_from_this<FeedbackManager> {
public:
    using Completion = std::function<void(int result)>;
    using AlertHandler = std::function<void(const std::string& title, const std::string& message)>;

    // What the manager asks of the machine; the shared manager uses the desktop's.
    struct Services {
        std::function<bool()> canSendMail;
        MailComposeViewController::HandOff handOff;
        std::function<std::string()> recipient;
        std::function<std::string()> modelIdentifier;
        std::function<std::string()> systemName;
        std::function<std::string()> systemVersion;
        AlertHandler showAlert;
    };
    static Services desktopServices();

    static std::shared_ptr<FeedbackManager> sharedManager();
    static std::shared_ptr<FeedbackManager> create(Services services);
    // Where the shared manager's alerts go (the application's alert windows).
    static void setAlertHandler(AlertHandler handler);

    // A form for the caller to present, or nothing when mail cannot be sent.
    std::shared_ptr<MailComposeViewController> feedbackFormWithSubject(
        const std::string& subject, Completion completion);
    void mailComposeController(MailComposeViewController& controller, int result, std::optional<Error> error) override;

    // The machine's display name; a processor name that the table calls a
    // simulator stays itself, since this runs on a real computer.
    std::string deviceName() const;
    // The display name for a model identifier; an unknown identifier gives itself.
    static std::string deviceNameForIdentifier(const std::string& identifier);
    // The prepared body: eight empty lines, then version, device and system lines.
    std::string feedbackBody() const;

private:
    explicit FeedbackManager(Services services)
        : m_services(std::move(services))
    {
    }
    Services m_services;
    std::vector<std::pair<std::weak_ptr<MailComposeViewController>, Completion>> m_completions;
};
