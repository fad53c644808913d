/*
 * Builds and maintains one section of the settings table. setupWithIdentifier fills the title and
 * rows for the section kind, asking the capture manager, the database and the settings manager
 * what to list. setOpen keeps the selected row in step with the edited settings when the section
 * opens, and clears or keeps it when it closes. The delegate is told about these changes. The
 * lookup helpers turn row identifiers, indices or row objects into index paths whose section
 * number is the section's identifier.
 */
#include "app/settings/SettingsSectionInfo.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmUserSettings.h"
#include "app/core/model/SettingsManager.h"
#include "platform/foundation/Strings.h"
#include "platform/store/Store.h"

std::shared_ptr<SettingsSectionInfo> SettingsSectionInfo::createWithSectionIdentifier(
    std::int64_t identifier, std::weak_ptr<SettingsSectionInfoDelegate> delegate)
{
    // A private constructor behind std::make_shared's reach, as in the row factories. The section
    // starts closed with no selection, and the delegate is stored before the rows are built.
    auto section = std::shared_ptr<SettingsSectionInfo>(new SettingsSectionInfo());
    section->m_identifier = identifier;
    section->m_open = false;
    section->m_selectedRow = NotFound;
    section->m_delegate = std::move(delegate);
    section->setupWithIdentifier(identifier);
    return section;
}

void SettingsSectionInfo::addRow(SettingsRowIdentifier identifier, SettingsCellType type)
{
    m_rows.push_back(SettingsRowInfo::createWithSettingsIdentifier(identifier, type));
}

void SettingsSectionInfo::setupWithIdentifier(std::int64_t identifier)
{
    using R = SettingsRowIdentifier;
    using C = SettingsCellType;
    switch (static_cast<SettingsSectionIdentifier>(identifier)) {
    case SettingsSectionIdentifier::Video: {
        m_title = Strings::localized("VIDEO");
        auto manager = VideoCaptureSessionManager::sharedManager();
        // Without a capture manager both flags are false, so the video section gets only the six
        // base rows.
        bool codecs = manager && manager->deviceSupportsMultipleVideoCodecs();
        bool colorSpaces = manager && manager->deviceSupportsMultipleColorSpaces();
        for (auto row : videoRowIdentifiers(codecs, colorSpaces)) {
            // Timelapse and OriginalFile are two-choice switches; every other video row opens a
            // picker.
            bool segments = row == R::Timelapse || row == R::OriginalFile;
            addRow(row, segments ? C::DoubleSegment : C::Picker);
        }
        break;
    }
    case SettingsSectionIdentifier::AspectRatio:
        m_title = Strings::localized("ASPECT RATIO");
        // One row per listed identifier, in this order. The table appends rows for custom ratios
        // later.
        for (auto ratio : { 0, 1, 2, 3, 4, 5, 6, 9 })
            m_rows.push_back(SettingsRowInfo::createWithAspectRatioIdentifier(static_cast<AspectRatioIdentifier>(ratio)));
        break;
    case SettingsSectionIdentifier::Audio:
        m_title = Strings::localized("AUDIO");
        addRow(R::AudioFormat, C::TripleSegment);
        addRow(R::SampleRate, C::DoubleSegment);
        break;
    case SettingsSectionIdentifier::Device:
        m_title = Strings::localized("DEVICE");
        addRow(R::Stabilization, C::DoubleSegment);
        addRow(R::Orientation, C::TripleSegment);
        break;
    case SettingsSectionIdentifier::CaptureHelp:
        m_title = Strings::localized("CAPTURE HELP");
        addRow(R::FramingGuide, C::DoubleSegment);
        addRow(R::FirstQuickZoom, C::Picker);
        addRow(R::SecondQuickZoom, C::Picker);
        addRow(R::LimitShutterSpeed, C::DoubleSegment);
        break;
    case SettingsSectionIdentifier::Presets: {
        m_title = Strings::localized("PRESETS");
        // A database that cannot be opened lists no last-used row; the default row always stands.
        if (auto store = RealmDatabase::defaultRealm(); !store.isError())
            if (auto stored = store.value()->objectForPrimaryKey<RealmUserSettings>(
                    Value(std::string(QVMSettingsCurrentSettingsRealmIdentifier))))
                m_rows.push_back(SettingsRowInfo::createWithUserSettings(stored->userSettings()));
        // When it exists, the last-used row comes before the default row, so it sits at index 0
        // and is matched first in setOpen.
        m_rows.push_back(SettingsRowInfo::createWithUserSettings(SettingsManager::sharedManager()->defaultSettings()));
        break;
    }
    default:
        // Unknown identifiers leave the section with no title and no rows.
        break;
    }
}

// Where the codec and colour-space rows exist, their position equals their identifier.
std::vector<SettingsRowIdentifier> SettingsSectionInfo::videoRowIdentifiers(bool multipleCodecs, bool multipleColorSpaces)
{
    using R = SettingsRowIdentifier;
    // For example, with both flags set the order is Camera, Resolution, FrameRate, Timelapse,
    // BitRate, PreferredCodec, PreferredColorSpace, OriginalFile. With only the colour-space flag
    // set, the insert at index 6 lands at the end, after OriginalFile.
    std::vector<R> rows { R::Camera, R::Resolution, R::FrameRate, R::Timelapse, R::BitRate, R::OriginalFile };
    if (multipleCodecs)
        rows.insert(rows.begin() + 5, R::PreferredCodec);
    if (multipleColorSpaces)
        rows.insert(rows.begin() + 6, R::PreferredColorSpace);
    return rows;
}

void SettingsSectionInfo::setSelectedRow(std::int64_t row)
{
    auto old = m_selectedRow;
    m_selectedRow = row;
    if (auto delegate = m_delegate.lock())
        delegate->settingsSectionInfoDidChangeSelectedRow(*this, old, row);
}

void SettingsSectionInfo::setOpen(bool open, bool notifyDelegate)
{
    // An unchanged state returns here, so the delegate is not told twice and the selection is not
    // recomputed.
    if (open == m_open)
        return;
    m_open = open;
    auto section = static_cast<SettingsSectionIdentifier>(m_identifier);
    if (!open) {
        // Value sections drop their selection through setSelectedRow, so the delegate hears it
        // before the close. Aspect-ratio and preset sections keep theirs, because it is recomputed
        // on the next opening.
        if (section != SettingsSectionIdentifier::AspectRatio && section != SettingsSectionIdentifier::Presets)
            setSelectedRow(NotFound);
        if (notifyDelegate)
            if (auto delegate = m_delegate.lock())
                delegate->settingsSectionInfoDidClose(*this);
        return;
    }
    auto edited = SettingsManager::sharedManager()->updatedSettings();
    if (section == SettingsSectionIdentifier::AspectRatio) {
        // With no edited settings or no ratio, the first row is selected. With a ratio that no row
        // equals, the previous selection stays.
        if (auto ratio = edited ? edited->aspectRatio() : nullptr) {
            for (std::size_t i = 0; i < m_rows.size(); ++i)
                if (m_rows[i]->aspectRatio() && m_rows[i]->aspectRatio()->isEqual(*ratio)) {
                    // Assigned directly, not through setSelectedRow, so the delegate learns of
                    // this selection only through the open notification.
                    m_selectedRow = std::int64_t(i);
                    break;
                }
        } else {
            m_selectedRow = 0;
        }
    } else if (section == SettingsSectionIdentifier::Presets) {
        m_selectedRow = NotFound;
        // No edited settings, or none equal to any row, leaves nothing selected. The loop stops at
        // the first equal row, so the last-used row wins over an equal default row.
        for (std::size_t i = 0; edited && i < m_rows.size(); ++i)
            if (m_rows[i]->userSettings() && m_rows[i]->userSettings()->isEqual(*edited)) {
                m_selectedRow = std::int64_t(i);
                break;
            }
    }
    if (notifyDelegate)
        if (auto delegate = m_delegate.lock())
            delegate->settingsSectionInfoDidOpen(*this);
}

std::int64_t SettingsSectionInfo::indexOfSettingsIdentifier(SettingsRowIdentifier identifier) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        auto type = m_rows[i]->cellType();
        // Aspect-ratio and preset rows carry the default Camera identifier. Skipping them keeps a
        // search for Camera from landing on such a row.
        if (type != SettingsCellType::AspectRatio && type != SettingsCellType::Preset
            && m_rows[i]->settingsIdentifier() == identifier)
            return std::int64_t(i);
    }
    return NotFound;
}

std::shared_ptr<SettingsRowInfo> SettingsSectionInfo::rowInfoForSettingsIdentifier(SettingsRowIdentifier identifier) const
{
    auto index = indexOfSettingsIdentifier(identifier);
    // Null when no row in this section edits that setting.
    return index == NotFound ? nullptr : m_rows[std::size_t(index)];
}

std::optional<IndexPath> SettingsSectionInfo::indexPathForSelectedRow() const
{
    // Beyond the NotFound check, an index left over after rows were removed also yields no path.
    if (m_selectedRow == NotFound || m_selectedRow < 0 || m_selectedRow >= rowCount())
        return std::nullopt;
    return IndexPath::forRow(m_selectedRow, m_identifier);
}

std::optional<IndexPath> SettingsSectionInfo::indexPathForRowIndex(std::int64_t row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return IndexPath::forRow(row, m_identifier);
}

IndexPath SettingsSectionInfo::indexPathForRowIdentifier(SettingsRowIdentifier identifier) const
{
    // No range check: NotFound goes into the path unchanged.
    return IndexPath::forRow(indexOfSettingsIdentifier(identifier), m_identifier);
}

std::optional<IndexPath> SettingsSectionInfo::indexPathForRowInfo(const SettingsRowInfo& row) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == &row)
            return IndexPath::forRow(std::int64_t(i), m_identifier);
    return std::nullopt;
}

std::string SettingsSectionInfo::rowTitle(SettingsRowIdentifier identifier, bool smallScreen, bool timelapse)
{
    switch (identifier) {
    case SettingsRowIdentifier::Camera: return "Camera";
    case SettingsRowIdentifier::Resolution: return "Resolution";
    case SettingsRowIdentifier::FrameRate: return timelapse ? "Time rate" : "Frame rate";
    case SettingsRowIdentifier::Timelapse: return "Timelapse";
    case SettingsRowIdentifier::BitRate: return "Bit rate";
    case SettingsRowIdentifier::PreferredCodec: return "Preferred Codec";
    case SettingsRowIdentifier::PreferredColorSpace: return "Preferred Color Space";
    case SettingsRowIdentifier::OriginalFile: return smallScreen ? "File" : "Original file";
    case SettingsRowIdentifier::AudioFormat: return "Format";
    case SettingsRowIdentifier::SampleRate: return "Sample rate";
    case SettingsRowIdentifier::Stabilization: return "Stabilization";
    case SettingsRowIdentifier::Orientation: return smallScreen ? "Orient" : "Orientation";
    case SettingsRowIdentifier::FramingGuide: return "Show framing guide";
    case SettingsRowIdentifier::FirstQuickZoom: return "First quick zoom factor";
    case SettingsRowIdentifier::SecondQuickZoom: return "Second quick zoom factor";
    case SettingsRowIdentifier::LimitShutterSpeed: return "Limit shutter speed";
    case SettingsRowIdentifier::GestureAreas: return "Show gesture areas";
    }
    // Reached only for values outside the named cases; the caller gets an empty key.
    return "";
}
