#pragma once
// MovieReaderRequest: one packet from the app to a serving movie reader
// (skelliper-movie-reader --serve).  A Judge request carries two
// descriptors beside it: the file, then the answer pipe's writing end.

#include <cstdint>

struct MovieReaderRequest {
    enum Kind : std::uint32_t { Judge = 1 };
    std::uint32_t kind = 0;
    std::uint32_t unused = 0;
    // What any file is judged within, and the most that the pictures a file
    // declares may raise it to: past that the file is too large for the app.
    std::uint64_t memoryMiB = 0;
    std::uint64_t processorSeconds = 0;
    std::uint64_t wallSeconds = 0;
    std::uint64_t mostMemoryMiB = 0;
    std::uint64_t mostProcessorSeconds = 0;
    std::uint64_t mostWallSeconds = 0;
};
