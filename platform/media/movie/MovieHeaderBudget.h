#pragma once
// MovieHeaderBudget: bounds what a movie's header may cost its reader,
// checked before FFmpeg reads the header.  A QuickTime/MPEG-4 header states
// its tracks' sample counts in a few bytes and the demuxer spends time and
// an index entry per sample, so a damaged 3 KB file that claims fifty
// million samples costs seconds and hundreds of megabytes.  Every sample
// takes at least one byte of the file, so a header whose sample tables
// (decoding times, composition offsets, sizes, chunks, fragment runs) count
// more samples than the file has bytes, whose tables overrun their atoms, or
// whose atoms do not fit their parents, is damaged.  The demuxer takes a
// track, a fragment or a sample table wherever it stands, the top level
// too, so those are counted there as inside `moov` and `moof`.  Only they
// are read, at most `MaximumHeaderBytes` of them; the media data is skipped.
// They are walked through a small window of the file, reading only the
// counts, so the check costs the same few kilobytes whatever a header
// claims, though the app runs it on every open.
//
// Threading: any thread; it reads the file through the descriptor it is
// given with positioned reads, leaving the file offset alone.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <optional>

class MovieHeaderBudget {
public:
    static constexpr std::uint64_t MaximumHeaderBytes = 256u << 20;
    static constexpr std::uint64_t MaximumTopLevelAtoms = 1u << 20;

    // Nothing when the header stays within the file's means, else why not:
    // damage, or a header past what this app reads (a TooLarge verdict).
    static std::optional<Error> check(int fd, std::uint64_t fileSize);
};
