/*
 * Names the string keys and values of the output-settings dictionaries; CaptureVideoDataOutput
 * fills its recommended video settings from the video keys and values here and checks file types
 * against the two movie file type constants. Keys are plain names, while each codec and audio
 * format value is a four-character string. Several colour values share one string, so a value on
 * its own does not say which key it belongs under.
 */
#pragma once
// The keys and values of the output-settings dictionaries (`Value`) that data
// outputs recommend and movie writers take: codec, size, compression and
// colour of video; format, rate and channels of audio.
//
// Threading: constants.

// Video.
inline constexpr const char* VideoCodecKey = "codec";
inline constexpr const char* VideoWidthKey = "width";
inline constexpr const char* VideoHeightKey = "height";
inline constexpr const char* VideoScalingModeKey = "scalingMode";
inline constexpr const char* VideoCompressionPropertiesKey = "compressionProperties";
inline constexpr const char* VideoAverageBitRateKey = "averageBitRate";
inline constexpr const char* VideoExpectedSourceFrameRateKey = "expectedSourceFrameRate";
inline constexpr const char* VideoColorPropertiesKey = "colorProperties";
inline constexpr const char* VideoColorPrimariesKey = "colorPrimaries";
inline constexpr const char* VideoTransferFunctionKey = "transferFunction";
inline constexpr const char* VideoYCbCrMatrixKey = "yCbCrMatrix";

inline constexpr const char* VideoCodecTypeH264 = "avc1";
inline constexpr const char* VideoCodecTypeHEVC = "hvc1";
inline constexpr const char* VideoCodecTypeProRes422 = "apcn";

inline constexpr const char* VideoScalingModeResize = "resize";
inline constexpr const char* VideoScalingModeResizeAspect = "resizeAspect";
inline constexpr const char* VideoScalingModeResizeAspectFill = "resizeAspectFill";

inline constexpr const char* VideoColorPrimariesBT709 = "ITU_R_709_2";
inline constexpr const char* VideoColorPrimariesP3D65 = "P3_D65";
inline constexpr const char* VideoColorPrimariesBT2020 = "ITU_R_2020";
inline constexpr const char* VideoTransferFunctionBT709 = "ITU_R_709_2";
inline constexpr const char* VideoTransferFunctionHLG = "ITU_R_2100_HLG";
inline constexpr const char* VideoYCbCrMatrixBT709 = "ITU_R_709_2";
inline constexpr const char* VideoYCbCrMatrixBT2020 = "ITU_R_2020";

// Audio.
inline constexpr const char* AudioFormatIDKey = "formatID";
inline constexpr const char* AudioSampleRateKey = "sampleRate";
inline constexpr const char* AudioNumberOfChannelsKey = "numberOfChannels";
inline constexpr const char* AudioEncoderBitRateKey = "encoderBitRate";

// This value ends in a space, which an exact string comparison must include.
inline constexpr const char* AudioFormatMPEG4AAC = "aac ";
inline constexpr const char* AudioFormatALAC = "alac";
inline constexpr const char* AudioFormatLinearPCM = "lpcm";

// Movie file types.
inline constexpr const char* FileTypeQuickTimeMovie = "mov";
// availableVideoCodecTypes accepts only FileTypeQuickTimeMovie and FileTypeMPEG4 and offers no
// codecs for any other file type string.
inline constexpr const char* FileTypeMPEG4 = "mp4";
