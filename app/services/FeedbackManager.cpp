/*
 * Prepares the feedback mail form through a Services bundle of functions, so everything it asks of
 * the machine can be replaced. desktopServices wires those functions to the mail hand-off, the
 * bundle and device info, and an alert handler held in one process-wide slot.
 * feedbackFormWithSubject checks that mail can be sent, fills a compose controller and stores the
 * caller's completion beside a weak pointer to that form. When the form reports back,
 * mailComposeController finds the matching entry, removes it and runs it. The body's device line
 * comes from a fixed table of model identifiers.
 */
#include "app/services/FeedbackManager.h"

#include "app/services/AnalyticsLogger.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/system/BundleInfo.h"
#include "platform/system/DeviceInfo.h"
#include "platform/system/MailHandOff.h"

#include <map>
#include <mutex>

namespace {

// Guards the alert-handler slot, which setAlertHandler writes and the desktop showAlert reads.
std::mutex alertHandlerMutex;
FeedbackManager::AlertHandler& alertHandlerSlot()
{
    // A function-local static, so the slot is built on first use.
    static FeedbackManager::AlertHandler handler;
    return handler;
}

const std::map<std::string, std::string>& deviceNames()
{
    // Built once on the first call; a lookup needs an exact identifier match.
    static const std::map<std::string, std::string> names {
        { "i386", "Simulator" },
        { "x86_64", "Simulator" },
        { "iPad1,1", "iPad" },
        { "iPad2,1", "iPad 2" },
        { "iPad2,5", "iPad Mini" },
        { "iPad3,1", "iPad" },
        { "iPad3,4", "iPad" },
        { "iPad4,1", "iPad Air" },
        { "iPad4,2", "iPad Air" },
        { "iPad4,4", "iPad Mini" },
        { "iPad4,5", "iPad Mini" },
        { "iPad4,7", "iPad Mini" },
        { "iPhone1,1", "iPhone" },
        { "iPhone1,2", "iPhone" },
        { "iPhone2,1", "iPhone" },
        { "iPhone3,1", "iPhone 4" },
        { "iPhone3,3", "iPhone 4" },
        { "iPhone4,1", "iPhone 4S" },
        { "iPhone5,1", "iPhone 5" },
        { "iPhone5,2", "iPhone 5" },
        { "iPhone5,3", "iPhone 5c" },
        { "iPhone5,4", "iPhone 5c" },
        { "iPhone6,1", "iPhone 5s" },
        { "iPhone6,2", "iPhone 5s" },
        { "iPhone7,1", "iPhone 6 Plus" },
        { "iPhone7,2", "iPhone 6" },
        { "iPhone8,1", "iPhone 6S" },
        { "iPhone8,2", "iPhone 6S Plus" },
        { "iPhone8,4", "iPhone SE" },
        { "iPhone9,1", "iPhone 7" },
        { "iPhone9,2", "iPhone 7 Plus" },
        { "iPhone9,3", "iPhone 7" },
        { "iPhone9,4", "iPhone 7 Plus" },
        { "iPhone10,1", "iPhone 8" },
        { "iPhone10,2", "iPhone 8 Plus" },
        { "iPhone10,3", "iPhone X" },
        { "iPhone10,4", "iPhone 8" },
        { "iPhone10,5", "iPhone 8 Plus" },
        { "iPhone10,6", "iPhone X" },
        { "iPod1,1", "iPod Touch" },
        { "iPod2,1", "iPod Touch" },
        { "iPod3,1", "iPod Touch" },
        { "iPod4,1", "iPod Touch" },
        { "iPod7,1", "iPod Touch" },
    };
    return names;
}

} // namespace

FeedbackManager::Services FeedbackManager::desktopServices()
{
    Services services;
    services.canSendMail = [] { return MailHandOff::canSendMail(); };
    services.handOff
        = [](const MailComposeViewController::Mail& mail, MailComposeViewController::HandOffCompletion completion) {
              MailHandOff::compose({ mail.recipient, mail.subject, mail.body }, std::move(completion));
          };
    services.recipient = [] { return BundleInfo::feedbackAddress(); };
    services.modelIdentifier = [] { return DeviceInfo::modelIdentifier(); };
    services.systemName = [] { return DeviceInfo::systemName(); };
    services.systemVersion = [] { return DeviceInfo::systemVersion(); };
    services.showAlert = [](const std::string& title, const std::string& message) {
        // The handler is copied under the lock and run after the lock is released, so a handler
        // that calls setAlertHandler does not block on the non-recursive mutex. With no handler
        // set, the alert is dropped.
        AlertHandler handler;
        {
            std::lock_guard lock(alertHandlerMutex);
            handler = alertHandlerSlot();
        }
        if (handler)
            handler(title, message);
    };
    return services;
}

std::shared_ptr<FeedbackManager> FeedbackManager::sharedManager()
{
    // Made on the first call with the desktop services. Because showAlert reads the slot on each
    // alert, a handler set later still takes effect.
    static std::shared_ptr<FeedbackManager> manager = create(desktopServices());
    return manager;
}

std::shared_ptr<FeedbackManager> FeedbackManager::create(Services services)
{
    // The constructor is private, so every manager is owned by a shared_ptr, which weak_from_this
    // in feedbackFormWithSubject needs.
    return std::shared_ptr<FeedbackManager>(new FeedbackManager(std::move(services)));
}

void FeedbackManager::setAlertHandler(AlertHandler handler)
{
    std::lock_guard lock(alertHandlerMutex);
    alertHandlerSlot() = std::move(handler);
}

std::shared_ptr<MailComposeViewController> FeedbackManager::feedbackFormWithSubject(
    const std::string& subject, Completion completion)
{
    // Without the maker's address a form could only be a dead end: the same alert as without a mail client.
    std::string recipient = m_services.recipient ? m_services.recipient() : std::string();
    // A missing canSendMail function counts as unable to send. In each failing case the caller
    // gets nullptr, and its completion is never stored or run.
    if (!m_services.canSendMail || !m_services.canSendMail() || !MailHandOff::isAcceptableAddress(recipient)) {
        if (m_services.showAlert)
            m_services.showAlert(
                Strings::localized("Error"), Strings::localized("Unable to send email from this device."));
        return nullptr;
    }
    auto composer = MailComposeViewController::create(m_services.handOff);
    composer->setBarTintColor(AppearanceHelper::offBlackColor());
    // The form holds the manager only weakly and reports back through mailComposeController.
    composer->setMailComposeDelegate(weak_from_this());
    composer->setToRecipients({ recipient });
    composer->setSubject(subject);
    composer->setMessageBody(feedbackBody(), false);
    // Entries whose form no longer exists are dropped first, so the list holds only forms that are
    // still alive.
    std::erase_if(m_completions, [](auto& entry) { return entry.first.expired(); });
    m_completions.emplace_back(composer, std::move(completion));
    // AnalyticsLogger turns the parameter key into "feedback_subject".
    AnalyticsLogger::logContentViewWithName(
        "show feedback", "app overlay", "FeedbackManager", { { "feedback subject", Value(subject) } });
    return composer;
}

void FeedbackManager::mailComposeController(MailComposeViewController& controller, int result, std::optional<Error>)
{
    // The failure alert shows before the caller's completion runs.
    if (result == MailComposeViewController::Failed && m_services.showAlert)
        m_services.showAlert(
            Strings::localized("Error"), Strings::localized("Failed to send email. Please try again."));
    Completion completion;
    // Forms are matched by address against the stored weak pointers.
    for (auto it = m_completions.begin(); it != m_completions.end(); ++it) {
        if (it->first.lock().get() == &controller) {
            // The completion is moved out and its entry erased before it runs, so a completion
            // that opens another form, and so changes m_completions, cannot disturb this loop. A
            // form that reports a second time finds no entry, and nothing runs.
            completion = std::move(it->second);
            m_completions.erase(it);
            break;
        }
    }
    if (completion)
        completion(result);
}

std::string FeedbackManager::deviceName() const
{
    // For example, "x86_64" maps to "Simulator" and is then swapped back to "x86_64", while an
    // unlisted identifier passes through deviceNameForIdentifier unchanged.
    std::string identifier = m_services.modelIdentifier ? m_services.modelIdentifier() : std::string();
    std::string name = deviceNameForIdentifier(identifier);
    // The table's simulator rows are processor names; on a desktop machine
    // they name a real computer, which is not a simulator.
    return name == "Simulator" ? identifier : name;
}

std::string FeedbackManager::deviceNameForIdentifier(const std::string& identifier)
{
    auto found = deviceNames().find(identifier);
    return found == deviceNames().end() ? identifier : found->second;
}

std::string FeedbackManager::feedbackBody() const
{
    // Each %@ is filled in order: short version, build version, device name, system name and
    // system version. The eight leading newlines leave room for the user's text above. A missing
    // system function leaves its slot empty.
    return format("\n\n\n\n\n\n\n\nApp version %@ (%@) \n%@ \n%@ %@", BundleInfo::shortVersionString(),
        BundleInfo::bundleVersion(), deviceName(), m_services.systemName ? m_services.systemName() : std::string(),
        m_services.systemVersion ? m_services.systemVersion() : std::string());
}
