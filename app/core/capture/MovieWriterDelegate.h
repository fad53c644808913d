#pragma once
// MovieWriterDelegate: what a movie writer tells its owner (the capture
// manager) about the life of each clip file — a refused start, the file it is
// about to write, the first frame written, the stop request and the finished
// file.
//
// Threading: called on the writer's set-up queue, or for a finished file on
// the movie platform's completion thread; never on the main thread.  An
// implementation hops to main before it touches the interface.

#include "platform/foundation/Error.h"

#include <memory>
#include <optional>
#include <string>

class MovieWriterProtocol;

class MovieWriterDelegate {
public:
    virtual ~MovieWriterDelegate() = default;

    // No file was started; `error` says why (nothing when there is no reason to show).
    virtual void movieWriterFailedToStartWriting(
        const std::shared_ptr<MovieWriterProtocol>& writer, const std::optional<Error>& error)
        = 0;
    // The file at `path` is created and will be written.  `movieWriterDidStopWriting`
    // follows, or `movieWriterFailedToStartWriting` when the writer could not
    // start it or it was stopped before its first frame (the file is removed).
    virtual void movieWriterWillStartWriting(
        const std::shared_ptr<MovieWriterProtocol>& writer, const std::string& path)
        = 0;
    virtual void movieWriterDidStartWriting(const std::shared_ptr<MovieWriterProtocol>& writer) = 0;
    virtual void movieWriterWillStopWriting(const std::shared_ptr<MovieWriterProtocol>& writer) = 0;
    virtual void movieWriterDidStopWriting(
        const std::shared_ptr<MovieWriterProtocol>& writer, const std::string& path, const std::optional<Error>& error)
        = 0;
};
