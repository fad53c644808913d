#pragma once
// MovieRemuxer: rewrites a movie written in fragments (as the asset writer
// writes while recording, or as a take cut short by a crash left it) as a
// plain QuickTime movie with one complete index.  Samples are copied, never
// re-encoded; tracks, codec tags, timescales, track matrices and metadata
// stay as they were.  A sample cut short at the end of the file (a torn last
// fragment) ends its track there.  Sound that runs on past the picture by a
// block or two is cut at the picture's end; further than that, the last
// picture is held to the end of the sound, also when pictures reordered
// before it never reached the file.  A picture is never cut for the sound.
// A sound track's encoder priming, which the fragments start at zero, goes
// back before zero, so the first real sample plays with the first picture.
//
// The plain movie is written next to the original under a temporary name,
// synced, and only then renamed over it; on any failure the original stays
// untouched and the temporary file is removed.  Nothing is tried when the
// disk lacks room for a second copy.
//
// Threading: any thread; one call per file at a time.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <string>

class MovieRemuxer {
public:
    struct Outcome {
        long videoSamples = 0;
        long audioSamples = 0;
        double seconds = 0; // the movie's length after trimming
    };

    // MovieErrorCode::CannotOpenMovie when nothing in the file can be read.
    static ErrorOr<Outcome> remuxInPlace(const std::string& path);

    // Room kept free on top of the copy itself.
    static constexpr std::uint64_t SpareBytes = 16u << 20;
};
