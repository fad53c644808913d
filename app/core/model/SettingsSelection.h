#pragma once
// SettingsSelection: which settings to apply — the manager's current or
// default settings, or a stored preset by identifier.  The two fixed choices
// are their own kinds, so an identifier that arrives from outside (a launcher
// shortcut) is always looked up as a stored preset, even when its text equals
// one of the fixed identifiers.  A plain value.

#include <string>

struct SettingsSelection {
    enum class Kind { Current, Default, Stored };

    Kind kind = Kind::Current;
    std::string identifier; // Stored only

    static SettingsSelection current() { return { Kind::Current, {} }; }
    static SettingsSelection defaults() { return { Kind::Default, {} }; }
    static SettingsSelection stored(std::string identifier) { return { Kind::Stored, std::move(identifier) }; }

    bool operator==(const SettingsSelection&) const = default;
};
