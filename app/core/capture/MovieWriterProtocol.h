#pragma once
// MovieWriterProtocol: the movie writer as the capture manager sees it — the
// two capture outputs it owns and adds to the session, their connections,
// the orientation new files are recorded in, and starting and stopping files.
//
// Threading: every operation may be called from any thread.  Starting is
// asynchronous; what happens is reported to the writer's delegate.

#include "platform/media/movie/OutputSettings.h"

#include <cstdint>
#include <memory>
#include <optional>

class CaptureConnection;
class CaptureOutput;

// The video frames of a live take: written into the file, and left out
// because the encoder could not keep up; and the codec they went to.
struct VideoFrameCounts {
    std::int64_t written = 0;
    std::int64_t dropped = 0;
    std::optional<VideoCodec> codec;
    bool operator==(const VideoFrameCounts&) const = default;
};

class MovieWriterProtocol {
public:
    virtual ~MovieWriterProtocol() = default;

    virtual void startWriting() = 0;
    virtual void stopWriting() = 0;
    virtual void toggleWriting() = 0;
    // From the first frame of a file until the file is finished.
    virtual bool isWriting() const = 0;
    // The file being written, else the last one (nothing for a writer that
    // cannot tell, and for a timelapse, which leaves frames out on purpose).
    virtual VideoFrameCounts videoFrameCounts() const { return {}; }
    // The frames the camera delivers, as last seen (nothing before the first).
    // Auto's codec is asked for them, by the takes and by the screens alike.
    virtual std::optional<VideoSourceFormat> videoSourceFormat() const { return std::nullopt; }

    virtual std::shared_ptr<CaptureOutput> videoOutput() const = 0;
    virtual std::shared_ptr<CaptureOutput> audioOutput() const = 0;
    // Null until the outputs are in a session.
    virtual std::shared_ptr<CaptureConnection> videoConnection() const = 0;
    virtual std::shared_ptr<CaptureConnection> audioConnection() const = 0;

    // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left; other
    // values are kept and count as no turn.
    virtual long videoOrientation() const = 0;
    virtual void setVideoOrientation(long orientation) = 0;
};
