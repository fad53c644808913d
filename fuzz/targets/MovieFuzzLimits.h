#pragma once
// The limits the movie reader judges clips within, in every fuzz entry that
// meets the reading gate.
#include "platform/media/movie/MovieReadingGate.h"

// What passes the gate is then decoded in the fuzzing process, which libFuzzer
// stops past 512 MB: the app's ceiling of 2 GB would let a few bytes declaring
// a huge picture cost it that.  The base is small so that a common picture
// still fits under 256 MB, and the slowest reading ends well within the
// fuzzer's 10 s an input.  The verdict file's header carries these limits:
// its seeds were written under them.
inline void useFuzzMovieLimits()
{
    static const bool set = [] {
        MovieReadingGate::Limits limits;
        limits.memoryBytes = 64u << 20;
        limits.wallSeconds = 4;
        limits.mostMemoryBytes = 256u << 20;
        limits.mostProcessorSeconds = 4;
        MovieReadingGate::shared().setLimitsForTesting(limits);
        return true;
    }();
    (void)set;
}
