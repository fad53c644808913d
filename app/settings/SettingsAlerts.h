#pragma once
// SettingsAlerts: the alerts the settings screens share: the "Not saved"
// explanation over a name dialog that stays for another try, and a refused
// database write.
// Threading: main thread only.

#include "platform/foundation/Error.h"

#include <memory>
#include <string>

class AlertConfirmView;
class View;

class SettingsAlerts {
public:
    SettingsAlerts() = delete;
    // Hides the name dialog's keyboard; the alert's button brings it back.
    static void showNotSaved(
        const std::shared_ptr<View>& host, const std::shared_ptr<AlertConfirmView>& nameAlert, const std::string& message);
    static void showStorageError(const std::shared_ptr<View>& host, const std::shared_ptr<AlertConfirmView>& nameAlert, const Error& error);
};
