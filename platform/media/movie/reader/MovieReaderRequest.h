#pragma once
// MovieReaderRequest: one packet from the app to a serving movie reader
// (skelliper-movie-reader --serve).  A Judge request carries two
// descriptors beside it: the file, then the answer pipe's writing end.

#include <cstdint>

struct MovieReaderRequest {
    enum Kind : std::uint32_t { Judge = 1, Stop = 2 };
    std::uint32_t kind = 0;
    std::uint32_t unused = 0;
    // Judge: memory in MiB, processor seconds.  Stop: the child's number.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};
