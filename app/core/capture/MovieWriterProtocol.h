#pragma once
// MovieWriterProtocol: the movie writer as the capture manager sees it — the
// two capture outputs it owns and adds to the session, their connections,
// the orientation new files are recorded in, and starting and stopping files.
//
// Threading: every operation may be called from any thread.  Starting is
// asynchronous; what happens is reported to the writer's delegate.

#include <memory>

class CaptureConnection;
class CaptureOutput;

class MovieWriterProtocol {
public:
    virtual ~MovieWriterProtocol() = default;

    virtual void startWriting() = 0;
    virtual void stopWriting() = 0;
    virtual void toggleWriting() = 0;
    // From the first frame of a file until the file is finished.
    virtual bool isWriting() const = 0;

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
