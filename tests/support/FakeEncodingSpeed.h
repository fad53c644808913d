#pragma once
// Encoding figures as a machine would measure them, without encoding: HEVC
// and H.264 each at a fixed number of frames a second, so a test sets how
// busy the machine looks.  Only for test binaries that link the movie module.

#include "platform/media/movie/EncodingSpeed.h"

// Starts the measurements afresh and makes every later one give these figures.
inline void measureEncodingAs(double hevcFramesPerSecond, double h264FramesPerSecond)
{
    EncodingSpeed::shared().resetForTesting();
    EncodingSpeed::shared().setMeasurerForTesting([=](const VideoOutputSettings& settings, const VideoSourceFormat&) {
        const double measured = settings.codec == VideoCodec::HEVC ? hevcFramesPerSecond : h264FramesPerSecond;
        return ErrorOr<EncodingSpeed::Measurement>(EncodingSpeed::Measurement { measured, 0 });
    });
}
