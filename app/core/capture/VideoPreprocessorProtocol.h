#pragma once
// VideoPreprocessorProtocol: receives every video frame of the running
// session from the movie writer, recording or not (the inspection window).
//
// Threading: called on the writer's sample-buffer queue, one frame at a time.
// An implementation must return quickly: the frames of the file wait behind it.

#include "platform/foundation/SampleBuffer.h"

#include <memory>

class CaptureConnection;

class VideoPreprocessorProtocol {
public:
    virtual ~VideoPreprocessorProtocol() = default;
    virtual void handleSampleBuffer(
        const std::shared_ptr<SampleBuffer>& sampleBuffer, const std::shared_ptr<CaptureConnection>& connection)
        = 0;
};
