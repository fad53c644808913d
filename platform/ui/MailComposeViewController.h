#pragma once
// MailComposeViewController: the feedback mail form.  It shows who the mail
// goes to, its subject and the prepared body, with "Cancel" and "Continue in
// Mail"; continuing hands the mail to the desktop's mail client through the
// hand-off it was made with, where the user writes and sends it.  The form
// reports once to its delegate: 0 cancelled, 1 saved (the client has the
// mail; whether it goes out is never known, so 2 "sent" is not reported),
// 3 failed.  With no recipient the form says that no address is configured
// and only "Cancel" is offered.  The presenter dismisses the form.
//
// Threading: main thread only; the hand-off must call back on the main thread.

#include "platform/foundation/Error.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Button;
class Label;
class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeController(MailComposeViewController& controller, int result, std::optional<Error> error)
        = 0;
};

class MailComposeViewController : public ViewController {
public:
    enum Result { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };
    struct Mail {
        std::string recipient;
        std::string subject;
        std::string body;
    };
    using HandOffCompletion = std::function<void(ErrorOr<void>)>;
    using HandOff = std::function<void(const Mail&, HandOffCompletion)>;

    static std::shared_ptr<MailComposeViewController> create(HandOff handOff);

    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate)
    {
        m_delegate = std::move(delegate);
    }
    void setToRecipients(std::vector<std::string> recipients) { m_recipients = std::move(recipients); }
    const std::vector<std::string>& toRecipients() const { return m_recipients; }
    void setSubject(std::string subject) { m_subject = std::move(subject); }
    const std::string& subject() const { return m_subject; }
    // Plain text only: the desktop hand-off carries no HTML.
    void setMessageBody(std::string body, bool isHTML);
    const std::string& messageBody() const { return m_body; }
    void setBarTintColor(Color color) { m_barTintColor = color; }

    // What the two buttons do.
    void cancel();
    void continueInMail();
    bool hasFinished() const { return m_finished; }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "MailComposeViewController"; }

protected:
    explicit MailComposeViewController(HandOff handOff);

private:
    void finish(int result, std::optional<Error> error);
    HandOff m_handOff;
    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
    std::vector<std::string> m_recipients;
    std::string m_subject;
    std::string m_body;
    Color m_barTintColor = Color::white(0.1);
    bool m_handingOff = false;
    bool m_finished = false;

    std::shared_ptr<View> m_panel;
    std::shared_ptr<View> m_bar;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Button> m_cancelButton;
    std::shared_ptr<Button> m_continueButton;
    std::shared_ptr<Label> m_toLabel;
    std::shared_ptr<Label> m_subjectLabel;
    std::shared_ptr<View> m_separators[2];
    std::shared_ptr<Label> m_bodyLabel;
    std::shared_ptr<Label> m_noteLabel;
};
