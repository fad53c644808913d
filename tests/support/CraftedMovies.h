#pragma once
// CraftedMovies: small movie files whose headers claim what costs FFmpeg's
// demuxer gigabytes or seconds to read, each built in a few lines from two
// short movies the `ffmpeg` program makes in the test's folder: a fragmented
// take (picture and sound, as a take cut short leaves it) and a plain movie
// of one picture track.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct CraftedMovie {
    std::string name;
    std::string bytes;
};

struct CraftedMovieSources {
    std::string cutShortTake; // a fragmented take's `ftyp` and `moov`, before its first fragment
    std::string plainMovie;
};

// Makes both sources with ffmpeg in `folder`; nothing when ffmpeg failed.
std::optional<CraftedMovieSources> makeCraftedMovieSources(const std::filesystem::path& folder);

// A `traf` inside a top-level `mvex` whose run claims 83 million samples (a find of the fuzzer).
std::string trackFragmentInsideMovieExtends(const CraftedMovieSources& sources);
// The fuzzer's other find, and the table: see the names.
std::vector<CraftedMovie> craftedMovies(const CraftedMovieSources& sources);
