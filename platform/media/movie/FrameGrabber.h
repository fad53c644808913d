#pragma once
// FrameGrabber: single pictures out of a movie for thumbnails — the first
// frame at or after a time (the last frame when the time lies beyond it), in
// the orientation the track's matrix shows it (quarter turns and mirroring),
// scaled to a height, as a BGRA pixel buffer.
//
// Threading: one thread at a time; it decodes, so keep it off the main thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/Time.h"

#include <memory>
#include <string>

class FrameGrabber {
public:
    // Opens the movie's first video track; a movie without one is an Error.
    static ErrorOr<std::unique_ptr<FrameGrabber>> create(const std::string& path);
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    // `height` in pixels of the picture as shown; 0 keeps the movie's own.
    // The width follows the picture's proportions.
    ErrorOr<std::shared_ptr<PixelBuffer>> copyFrameAtTime(Time time, int height);

private:
    struct Decoder;
    explicit FrameGrabber(std::unique_ptr<Decoder> decoder);
    std::unique_ptr<Decoder> m_decoder;
};
