/*
 * Gives each port type and polar pattern a fixed display name spelled like its enumerator. The
 * names are used in logs, test failures, and the simulated backend's error messages and route
 * signature.
 */
#include "platform/audio/AudioSessionTypes.h"

std::string portTypeName(AudioSessionPortType type)
{
    switch (type) {
    case AudioSessionPortType::BuiltInMic:
        return "BuiltInMic";
    case AudioSessionPortType::HeadsetMic:
        return "HeadsetMic";
    case AudioSessionPortType::LineIn:
        return "LineIn";
    case AudioSessionPortType::BluetoothHFP:
        return "BluetoothHFP";
    case AudioSessionPortType::USBAudio:
        return "USBAudio";
    case AudioSessionPortType::CarAudio:
        return "CarAudio";
    case AudioSessionPortType::BuiltInSpeaker:
        return "BuiltInSpeaker";
    case AudioSessionPortType::BuiltInReceiver:
        return "BuiltInReceiver";
    case AudioSessionPortType::Headphones:
        return "Headphones";
    }
    // Reached only by a value outside the enumeration, such as one cast from a stored integer,
    // because each named enumerator returns inside the switch.
    return "Unknown";
}

std::string polarPatternName(AudioSessionPolarPattern pattern)
{
    switch (pattern) {
    case AudioSessionPolarPattern::Omnidirectional:
        return "Omnidirectional";
    case AudioSessionPolarPattern::Cardioid:
        return "Cardioid";
    case AudioSessionPolarPattern::Subcardioid:
        return "Subcardioid";
    }
    return "Unknown";
}
