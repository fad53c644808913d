#pragma once
// Microphone: a source of captured audio — the audio device input of a
// capture session (a CaptureDevice made with createMicrophone) and the
// monitoring engine's input both read one.  While running it delivers
// interleaved PCM SampleBuffers in `format()`, stamped on Clock::current(),
// to the handler given to `start`, on a thread of its own, one buffer at a
// time and in order.
//
// Threading: every operation from any thread.  After `stop` returns no
// handler call is running or will start (a handler that stops its own
// microphone returns normally).  Starting a running microphone replaces its
// handler.

#include "platform/foundation/Error.h"
#include "platform/foundation/SampleBuffer.h"

#include <functional>
#include <memory>

class Microphone {
public:
    using Handler = std::function<void(const std::shared_ptr<SampleBuffer>&)>;

    virtual ~Microphone() = default;

    virtual AudioStreamFormat format() const = 0;
    virtual ErrorOr<void> start(Handler handler) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};
