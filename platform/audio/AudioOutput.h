#pragma once
// AudioOutput: where monitored audio is played — a sound device (ALSA) or, in
// tests, whatever records what it is given.  `open` takes the stream's own
// format; the output converts to what the device wants.
//
// Threading: open and close from one thread (the engine's owner); enqueue
// from the thread that delivers buffers, also while open or close run.

#include "platform/foundation/Error.h"
#include "platform/foundation/SampleBuffer.h"

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    virtual ErrorOr<void> open(const AudioStreamFormat& format) = 0;
    // Buffers in another format than the opened one, or while closed, are dropped.
    virtual void enqueue(const SampleBuffer& buffer) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};
