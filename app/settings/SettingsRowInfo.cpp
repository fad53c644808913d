/*
 * Factories for the settings table's row descriptions. Each one builds a row through the private
 * constructor and sets only the fields that its kind of row uses. The other fields keep their
 * defaults: value type, the Camera identifier, null pointers and no highlight.
 */
#include "app/settings/SettingsRowInfo.h"

std::shared_ptr<SettingsRowInfo> SettingsRowInfo::createWithSettingsIdentifier(
    SettingsRowIdentifier identifier, SettingsCellType cellType)
{
    // std::make_shared cannot call the private constructor, so the shared pointer is built from
    // new.
    auto row = std::shared_ptr<SettingsRowInfo>(new SettingsRowInfo());
    row->m_settingsIdentifier = identifier;
    row->m_cellType = cellType;
    return row;
}

std::shared_ptr<SettingsRowInfo> SettingsRowInfo::createWithAspectRatioIdentifier(AspectRatioIdentifier identifier)
{
    // The identifier is turned into an AspectRatio object first, so this path and
    // createWithAspectRatio produce rows of the same shape.
    return createWithAspectRatio(AspectRatio::aspectRatioWithIdentifier(identifier));
}

std::shared_ptr<SettingsRowInfo> SettingsRowInfo::createWithAspectRatio(std::shared_ptr<AspectRatio> aspectRatio)
{
    auto row = std::shared_ptr<SettingsRowInfo>(new SettingsRowInfo());
    row->m_cellType = SettingsCellType::AspectRatio;
    row->m_aspectRatio = std::move(aspectRatio);
    return row;
}

std::shared_ptr<SettingsRowInfo> SettingsRowInfo::createWithUserSettings(std::shared_ptr<UserSettings> settings)
{
    auto row = std::shared_ptr<SettingsRowInfo>(new SettingsRowInfo());
    row->m_cellType = SettingsCellType::Preset;
    row->m_userSettings = std::move(settings);
    return row;
}
