#pragma once
// LauncherShortcuts: publishes the app's shortcut items as actions of its
// desktop entry (a generated .desktop file), each launching the app with
// `--shortcut <identifier>`.  The identifier is read from the item's user
// info under the key given at configuration.
//
// Threading: main thread.

#include "platform/system/ShortcutItem.h"

#include "platform/foundation/Error.h"

#include <string>
#include <vector>

class LauncherShortcuts {
public:
    struct Configuration {
        std::string desktopFilePath; // empty: $XDG_DATA_HOME/applications/<bundle id>.desktop
        std::string executable; // the binary the actions start
        std::string identifierKey; // user-info key of the identifier passed to --shortcut
        std::vector<std::string> extraArguments; // e.g. --home DIR
        // False for a home other than the user's own (a test's, a scratch
        // one): the items are kept but no desktop file is written, so the
        // user's launcher never points at a folder that may be gone.
        bool publishes = true;
    };

    static LauncherShortcuts& shared();
    void configure(Configuration configuration);

    // Replaces the published items and rewrites the desktop file.
    ErrorOr<void> setShortcutItems(std::vector<ShortcutItem> items);
    const std::vector<ShortcutItem>& shortcutItems() const { return m_items; }

    // The desktop entry text for the current items (for tests and writing).
    std::string desktopEntry() const;

    static std::string defaultDesktopFilePath();

private:
    LauncherShortcuts() = default;
    Configuration m_configuration;
    std::vector<ShortcutItem> m_items;
};
