#pragma once
// SettingsNotifications: the settings screens' registration for the edited
// settings being applied or replaced.  The notification may be posted on the
// capture queue (a preset being loaded); the handler always runs on the main
// queue, where the screens keep their observations.
// Threading: any thread; the handler runs on the main queue.

#include "platform/foundation/ObserverToken.h"

#include <functional>

class SettingsNotifications {
public:
    SettingsNotifications() = delete;
    static ObserverToken observeWillApplyAndPurge(std::function<void()> handler);
    // SettingsManager's edited settings became another object.
    static ObserverToken observeUpdatedSettingsReplaced(std::function<void()> handler);
};
