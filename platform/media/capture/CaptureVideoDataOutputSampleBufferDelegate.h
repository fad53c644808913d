#pragma once
// CaptureVideoDataOutputSampleBufferDelegate: receives the frames of a video
// data output, on the queue given with the delegate.
//
// Threading: called on that queue, one frame at a time.

#include "platform/foundation/SampleBuffer.h"

#include <memory>

class CaptureConnection;
class CaptureOutput;

class CaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void captureOutput(const std::shared_ptr<CaptureOutput>& output, const std::shared_ptr<SampleBuffer>& sampleBuffer,
        const std::shared_ptr<CaptureConnection>& connection) = 0;
};
