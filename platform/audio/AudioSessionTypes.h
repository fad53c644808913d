#pragma once
// The small enumerations and names of the audio session: categories, modes,
// record permission, route-change reasons, port types, data-source
// orientations and polar patterns, and the error codes of the audio layer.
// The integer values are the ones the app stores and compares against.
// Plain values; any thread.

#include <string>

enum class AudioSessionCategory { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };

// Option bits; the capture set-up passes 13 (mix with others, Bluetooth, speaker).
enum AudioSessionCategoryOptions : unsigned {
    AudioSessionCategoryOptionNone = 0,
    AudioSessionCategoryOptionMixWithOthers = 1,
    AudioSessionCategoryOptionDuckOthers = 2,
    AudioSessionCategoryOptionAllowBluetooth = 4,
    AudioSessionCategoryOptionDefaultToSpeaker = 8,
};

enum class AudioSessionMode { Default, VideoRecording };

enum class AudioSessionRecordPermission { Undetermined, Denied, Granted };

enum class AudioSessionRouteChangeReason {
    Unknown = 0,
    NewDeviceAvailable = 1,
    OldDeviceUnavailable = 2,
    CategoryChange = 3,
    RouteConfigurationChange = 8,
};

enum class AudioSessionPortType {
    // Inputs.
    BuiltInMic,
    HeadsetMic,
    LineIn,
    // Both directions.
    BluetoothHFP,
    USBAudio,
    CarAudio,
    // Outputs.
    BuiltInSpeaker,
    BuiltInReceiver,
    Headphones,
};

enum class AudioSessionOrientation { None, Top, Bottom, Front, Back, Left, Right };

enum class AudioSessionPolarPattern { Omnidirectional, Cardioid, Subcardioid };

// Posted by the audio session, on the thread that changed the route, with the
// session as object and the reason (an integer) under the reason key.
inline constexpr const char* AudioSessionRouteChangeNotification = "AudioSessionRouteChangeNotification";
inline constexpr const char* AudioSessionRouteChangeReasonKey = "AudioSessionRouteChangeReasonKey";

inline constexpr const char* AudioErrorDomain = "org.skelliper.audio";

enum AudioErrorCode : long long {
    AudioErrorPortUnavailable = 1, // no such port, data source or polar pattern in the route
    AudioErrorGainNotSettable = 2,
    AudioErrorInvalidValue = 3,
    AudioErrorActivationFailed = 4,
    AudioErrorOutputUnavailable = 5, // no sound device to play through
    AudioErrorInvalidFormat = 6,
};

// Display names for logs and test failures ("HeadsetMic", "Cardioid"...).
std::string portTypeName(AudioSessionPortType type);
std::string polarPatternName(AudioSessionPolarPattern pattern);
