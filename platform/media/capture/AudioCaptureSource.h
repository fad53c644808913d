#pragma once
// AudioCaptureSource: what a microphone looks like to the capture layer.  The
// audio layer implements it (the simulated microphone; later real inputs); a
// microphone CaptureDevice wraps one, and a running capture session starts it
// and routes its buffers to the audio connections and data outputs.
//
// Threading: `start` and `stop` come from the session's thread; the handler is
// called on the source's own thread, one buffer at a time and in order, with
// interleaved PCM `SampleBuffer`s stamped on Clock::current().  After `stop`
// returns the handler is not called again.

#include "platform/foundation/Error.h"
#include "platform/foundation/SampleBuffer.h"

#include <functional>
#include <memory>

class AudioCaptureSource {
public:
    using SampleHandler = std::function<void(const std::shared_ptr<SampleBuffer>&)>;

    virtual ~AudioCaptureSource() = default;

    // The format buffers will arrive in.
    virtual AudioStreamFormat format() const = 0;
    virtual ErrorOr<void> start(SampleHandler handler) = 0;
    virtual void stop() = 0;
};
