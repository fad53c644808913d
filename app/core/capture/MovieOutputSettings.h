#pragma once
// The movie writer's output settings as dictionaries (the keys of
// CaptureSettingsKeys.h plus the sample layout of sound below), as the
// capture outputs recommend them, and their translation into the typed
// settings the movie files are written with.
//
// Threading: plain functions.

#include "platform/foundation/Value.h"
#include "platform/media/movie/OutputSettings.h"

#include <optional>

// Sample layout of linear PCM and the bit depth an encoder is told to expect.
inline constexpr const char* AudioLinearPCMBitDepthKey = "linearPCMBitDepth";
inline constexpr const char* AudioLinearPCMIsBigEndianKey = "linearPCMIsBigEndian";
inline constexpr const char* AudioLinearPCMIsFloatKey = "linearPCMIsFloat";
inline constexpr const char* AudioLinearPCMIsNonInterleavedKey = "linearPCMIsNonInterleaved";
inline constexpr const char* AudioEncoderBitDepthHintKey = "encoderBitDepthHint";

// Nothing when the dictionary names no codec these files can carry, or no
// usable size.
std::optional<VideoOutputSettings> videoOutputSettingsFromDictionary(const Value& settings);
// Nothing for an unknown format, or a sample layout the files cannot carry.
std::optional<AudioOutputSettings> audioOutputSettingsFromDictionary(const Value& settings);
