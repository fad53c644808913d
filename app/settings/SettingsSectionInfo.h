#pragma once
// SettingsSectionInfo: one collapsible section of the settings table: its
// title, its rows in display order (which rows exist depends on what the
// capture engine offers), whether it is open and which row shows as
// selected.  Opening works out the selected row of the list-like sections
// (aspect ratios, presets) from the edited settings; the delegate hears
// openings, closings and selection changes.  The table appends and removes
// the rows of custom ratios and presets.
//
// Ownership: the table owns its sections; delegate and header are weak.
// Threading: main thread only.

#include "app/settings/SettingsIdentifiers.h"
#include "app/settings/SettingsRowInfo.h"
#include "app/settings/SettingsSectionInfoDelegate.h"
#include "platform/ui/IndexPath.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SettingsSectionHeaderView;

class SettingsSectionInfo {
public:
    static std::shared_ptr<SettingsSectionInfo> createWithSectionIdentifier(
        std::int64_t identifier, std::weak_ptr<SettingsSectionInfoDelegate> delegate);

    SettingsSectionInfo(const SettingsSectionInfo&) = delete;
    SettingsSectionInfo& operator=(const SettingsSectionInfo&) = delete;

    bool open() const { return m_open; }
    // Only stores the flag.
    void setOpen(bool open) { m_open = open; }
    // Opens or closes with the selection rules; nothing when already so.
    void setOpen(bool open, bool notifyDelegate);
    const std::string& title() const { return m_title; }
    std::int64_t identifier() const { return m_identifier; }
    std::vector<std::shared_ptr<SettingsRowInfo>>& rows() { return m_rows; }
    const std::vector<std::shared_ptr<SettingsRowInfo>>& rows() const { return m_rows; }
    std::int64_t rowCount() const { return std::int64_t(m_rows.size()); }
    std::int64_t selectedRow() const { return m_selectedRow; }
    // Always reports the pair, also when it is unchanged.
    void setSelectedRow(std::int64_t row);
    std::weak_ptr<SettingsSectionInfoDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<SettingsSectionInfoDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<SettingsSectionHeaderView> headerView() const { return m_headerView.lock(); }
    void setHeaderView(std::weak_ptr<SettingsSectionHeaderView> header) { m_headerView = std::move(header); }

    void setupWithIdentifier(std::int64_t identifier);
    std::int64_t indexOfSettingsIdentifier(SettingsRowIdentifier identifier) const;
    std::shared_ptr<SettingsRowInfo> rowInfoForSettingsIdentifier(SettingsRowIdentifier identifier) const;
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::optional<IndexPath> indexPathForRowIndex(std::int64_t row) const;
    // The item is NotFound when no row edits that setting.
    IndexPath indexPathForRowIdentifier(SettingsRowIdentifier identifier) const;
    std::optional<IndexPath> indexPathForRowInfo(const SettingsRowInfo& row) const;

    // The video section's rows, by what the capture engine offers.
    static std::vector<SettingsRowIdentifier> videoRowIdentifiers(bool multipleCodecs, bool multipleColorSpaces);
    // Localisation key of a row's title, with its small-screen and timelapse forms.
    static std::string rowTitle(SettingsRowIdentifier identifier, bool smallScreen, bool timelapse);

private:
    SettingsSectionInfo() = default;
    void addRow(SettingsRowIdentifier identifier, SettingsCellType type);

    bool m_open = false;
    std::string m_title;
    std::int64_t m_identifier = 0;
    std::vector<std::shared_ptr<SettingsRowInfo>> m_rows;
    std::int64_t m_selectedRow = NotFound;
    std::weak_ptr<SettingsSectionInfoDelegate> m_delegate;
    std::weak_ptr<SettingsSectionHeaderView> m_headerView;
};
