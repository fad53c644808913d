#pragma once
// The numbered choices of a set of capture settings.  The numbers are stored
// in presets and sent with analytics, so they are fixed; a stored value outside
// the named cases is carried as it is and each reader says how it treats it.

enum class CameraDevice : long { WideAngle = 0, Telephoto = 1, Front = 2, Dual = 3, UltraWide = 4, None = 5 };

enum class VideoCodecType : long { Automatic = 0, H264 = 1, HEVC = 2, ProRes422 = 3 };

enum class ColorSpaceType : long { Automatic = 0, SRGB = 1, P3 = 2, HLGBT2020 = 3 };

// Multiplies the codec's recommended bit rate by 1, 0.5, 2 and 3.
enum class VideoBitRateSetting : long { Standard = 0, Low = 1, High = 2, UltraHigh = 3 };

enum class AudioFormatSetting : long { AAC = 0, AppleLossless = 1, LinearPCM = 2 };

// 0 is 44,100 Hz; any other value 48,000 Hz.
enum class AudioSampleRateSetting : long { Rate44100 = 0, Rate48000 = 1 };

enum class CameraOrientation : long { Automatic = 0, Left = 1, Right = 2 };

enum class FileProcessType : long { KeepFullFrame = 0, ApplyAspectRatio = 1 };

enum class AspectRatioIdentifier : long {
    Native = 0,
    StandardTV = 1,
    StandardHD = 2,
    SuperScope = 3,
    CinemaScope = 4,
    Cinerama = 5,
    MoondogLens = 6,
    Custom = 7,
    AddCustomRatio = 8,
    IPhoneX = 9,
};

// The stabilisation mode the settings ask a device format about.
inline constexpr long VideoStabilizationModeStandard = 1;

// The capture layer's colour spaces of a device format.
inline constexpr int PlatformColorSpaceSRGB = 0;
inline constexpr int PlatformColorSpaceP3D65 = 1;
inline constexpr int PlatformColorSpaceHLGBT2020 = 2;
