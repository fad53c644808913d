#pragma once
// CaptureFileOutputRecordingDelegate: hears the life of one recording of a
// movie file output — its first frame written, and the file finished (with
// the reason when it failed or never began).
//
// Threading: the start is reported on the output's own queue, the finish on
// the movie writer's thread or that queue; never on the main thread.  The
// finish always comes last, once per recording.

#include "platform/foundation/Error.h"

#include <memory>
#include <optional>
#include <string>

class CaptureMovieFileOutput;

class CaptureFileOutputRecordingDelegate {
public:
    virtual ~CaptureFileOutputRecordingDelegate() = default;

    virtual void fileOutputDidStartRecording(const std::shared_ptr<CaptureMovieFileOutput>& output, const std::string& path) = 0;
    // `error` is set when the file could not be made, never began (it is
    // removed then) or failed while written (it keeps what was written).
    virtual void fileOutputDidFinishRecording(
        const std::shared_ptr<CaptureMovieFileOutput>& output, const std::string& path, const std::optional<Error>& error)
        = 0;
};
