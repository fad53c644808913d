/*
 * Shows a "Not saved" alert over a host view, optionally on top of a name dialog. The name
 * dialog's keyboard is hidden first, and the alert's only button brings that keyboard back before
 * hiding the alert, so the dialog is ready for another try.
 */
#include "app/settings/SettingsAlerts.h"

#include "app/toolkit/AlertConfirmView.h"
#include "platform/foundation/Strings.h"

void SettingsAlerts::showNotSaved(
    const std::shared_ptr<View>& host, const std::shared_ptr<AlertConfirmView>& nameAlert, const std::string& message)
{
    if (nameAlert)
        nameAlert->hideKeyboard();
    auto alert = AlertConfirmView::alertConfirmViewWithTitle(Strings::localized("Not saved"), message, Strings::localized("Cancel"));
    if (!alert || !host)
        return;
    // Weak captures keep the button's block from holding the alert or the name dialog alive; if
    // either is gone by the tap, its step is skipped.
    std::weak_ptr<AlertConfirmView> weakAlert = alert;
    std::weak_ptr<AlertConfirmView> weakName = nameAlert;
    alert->confirmBlock = [weakAlert, weakName] {
        if (auto name = weakName.lock())
            name->showKeyboard();
        if (auto alert = weakAlert.lock())
            alert->hide();
    };
    alert->showInView(host);
}

void SettingsAlerts::showStorageError(
    const std::shared_ptr<View>& host, const std::shared_ptr<AlertConfirmView>& nameAlert, const Error& error)
{
    showNotSaved(host, nameAlert, error.localizedDescription);
}
