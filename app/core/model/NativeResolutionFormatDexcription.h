#pragma once
// What one device format of a resolution offers: its frame-rate range, the
// recommended bit rate of each codec and how it grows with the frame rate, the
// codecs and the colour spaces.  Made once while the format is catalogued,
// then only read.  Plain value; any thread.

#include "app/core/model/CaptureSettingsTypes.h"

#include <string>
#include <vector>

struct NativeResolutionFormatDexcription {
    // The device format's description text, which identifies it.
    std::string identifier;
    float baseFrameRate = 0;
    float maxFrameRate = 0;
    double videoH264BitRateBase = 0;
    double videoH264BitRateMax = 0;
    double videoH264BitRatePerFrame = 0;
    double videoHEVCBitRateBase = 0;
    double videoHEVCBitRateMax = 0;
    double videoHEVCBitRatePerFrame = 0;
    double videoProResBitRateBase = 0;
    double videoProResBitRateMax = 0;
    double videoProResBitRatePerFrame = 0;
    VideoCodecType preferredVideoCodec = VideoCodecType::Automatic;
    bool supportsMultipleVideoCodecs = false;
    std::vector<VideoCodecType> availableCodecs;
    std::vector<ColorSpaceType> availableColorSpaces;

    std::string description() const;
};
