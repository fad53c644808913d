/*
 * Wraps two registrations so the settings screens' handlers always run later on the main queue:
 * one for the apply-and-purge notification, one for SettingsManager's updatedSettings property
 * changing.
 */
#include "app/settings/SettingsNotifications.h"

#include "app/core/model/SettingsManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

ObserverToken SettingsNotifications::observeWillApplyAndPurge(std::function<void()> handler)
{
    return NotificationCenter::defaultCenter().addObserver(QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification,
        {}, [handler = std::move(handler)](const Notification&) { DispatchQueue::main()->async(handler); });
}

ObserverToken SettingsNotifications::observeUpdatedSettingsReplaced(std::function<void()> handler)
{
    return SettingsManager::sharedManager()->observe("updatedSettings", ObservingOptions::New | ObservingOptions::Old,
        [handler = std::move(handler)](const ObservedChange& change) {
            // Fires only for a non-null value that is a different object, not when the same object
            // is set again.
            if (!change.newValue.isNull() && change.newValue.identity() != change.oldValue.identity())
                DispatchQueue::main()->async(handler);
        });
}
