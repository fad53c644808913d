#pragma once
// The numbers the settings screens share: sections (also their table index),
// the kinds of cell, the setting a row edits, and the tappable areas of the
// overview panel (also their position in its list of areas).
// Threading: plain values.

#include <cstdint>

enum class SettingsSectionIdentifier : std::int64_t {
    Video = 0,
    AspectRatio = 1,
    Audio = 2,
    Device = 3,
    CaptureHelp = 4,
    Presets = 5,
};
inline constexpr std::int64_t SettingsSectionCount = 6;

enum class SettingsCellType : unsigned {
    Value = 0,
    DoubleSegment = 1,
    TripleSegment = 2,
    Picker = 3,
    AspectRatio = 4,
    Preset = 5,
};

enum class SettingsRowIdentifier : std::int64_t {
    Camera = 0,
    Resolution = 1,
    FrameRate = 2,
    Timelapse = 3,
    BitRate = 4,
    PreferredCodec = 5,
    PreferredColorSpace = 6,
    OriginalFile = 7,
    AudioFormat = 8,
    SampleRate = 9,
    Stabilization = 10,
    Orientation = 11,
    FramingGuide = 12,
    FirstQuickZoom = 13,
    SecondQuickZoom = 14,
    LimitShutterSpeed = 15,
    GestureAreas = 16,
};

enum class SettingsOverviewCellIdentifier : unsigned {
    PresetName = 0,
    Resolution = 1,
    AspectRatio = 2,
    BitRate = 3,
    FrameRate = 4,
    Audio = 5,
    LossyZoom = 6,
    LosslessZoom = 7,
    Camera = 8,
    Orientation = 9,
    FramingGuide = 10,
    FirstQuickZoom = 11,
    SecondQuickZoom = 12,
    Stabilisation = 13,
    FieldOfView = 14,
};
inline constexpr unsigned SettingsOverviewCellCount = 15;
