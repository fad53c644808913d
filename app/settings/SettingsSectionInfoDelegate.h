#pragma once
// SettingsSectionInfoDelegate: hears a section's selection moving and the
// section opening and closing (the settings table).
// Threading: main thread only.

#include <cstdint>

class SettingsSectionInfo;

class SettingsSectionInfoDelegate {
public:
    virtual ~SettingsSectionInfoDelegate() = default;
    virtual void settingsSectionInfoDidChangeSelectedRow(SettingsSectionInfo& section, std::int64_t from, std::int64_t to) = 0;
    virtual void settingsSectionInfoDidOpen(SettingsSectionInfo& section) = 0;
    virtual void settingsSectionInfoDidClose(SettingsSectionInfo& section) = 0;
};
