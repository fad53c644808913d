#pragma once
// CaptureAudioDataOutputSampleBufferDelegate: receives the sound buffers of an audio
// data output, on the queue given with the delegate.
//
// Threading: called on that queue, one buffer at a time, in order.

#include "platform/foundation/SampleBuffer.h"

#include <memory>

class CaptureConnection;
class CaptureOutput;

class CaptureAudioDataOutputSampleBufferDelegate {
public:
    virtual ~CaptureAudioDataOutputSampleBufferDelegate() = default;
    virtual void captureOutput(const std::shared_ptr<CaptureOutput>& output, const std::shared_ptr<SampleBuffer>& sampleBuffer,
        const std::shared_ptr<CaptureConnection>& connection) = 0;
};
