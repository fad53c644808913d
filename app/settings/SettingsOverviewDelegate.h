#pragma once
// SettingsOverviewDelegate: hears a tap on an area of the settings overview
// (the settings overlay).
// Threading: main thread only.

class SettingsOverviewViewController;

class SettingsOverviewDelegate {
public:
    virtual ~SettingsOverviewDelegate() = default;
    virtual void settingsOverviewControllerDidSelectCellWithIdentifier(SettingsOverviewViewController& overview, unsigned identifier) = 0;
    // The panel itself never sends it.
    virtual void settingsOverviewControllerWantsHelpForCellWithIdentifier(SettingsOverviewViewController& overview, unsigned identifier) = 0;
};
