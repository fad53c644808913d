#pragma once
// CraftedMovies: small movie files whose headers claim what costs FFmpeg's
// demuxer gigabytes or seconds to read, each built in a few lines from two
// short movies the `ffmpeg` program makes in the test's folder: a fragmented
// take (picture and sound, as a take cut short leaves it) and a plain movie
// of one picture track.

#include <cstdint>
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

// Clips whose cost comes after their header is read: in decoding, in the
// sample index, or in a header check that holds what it reads.  `bytes` is
// the file's start; the file is `size` bytes long, the rest a hole.
struct CraftedCostlyClip {
    std::string name;
    std::string bytes;
    std::uint64_t size = 0;
    std::string last; // written at the file's end, after the hole
};

struct CostlyClipSources {
    std::string oneSecond; // a sound one-second H.264 clip with AAC, its `moov` last
    std::string hevc; // a short HEVC clip (`hvc1`), its `moov` last
};

// Makes both with ffmpeg in `folder`; nothing when ffmpeg failed.
std::optional<CostlyClipSources> makeCostlyClipSources(const std::filesystem::path& folder);

// Clips that cost the app far more than the one-second clip once opened,
// decoded and played: a 255 MiB `moov` of zeros after it, an `hvcC` with
// arrays of 65,535 empty units, six million samples of 4,096 bytes.
std::vector<CraftedCostlyClip> costlyClips(const CostlyClipSources& sources);
// Clips whose first sample cannot be read: a `co64` chunk 1 TiB past the
// end, 150 million samples in a 4 GiB file, fragments of empty samples.
std::vector<CraftedCostlyClip> unreadableSampleClips(const CostlyClipSources& sources, const CraftedMovieSources& take);
// Sound clips with what a careless check might take for damage: a `trak`
// nested in an `edts`, a `uuid` atom, 100,000 `emsg` and `prft` atoms, the
// `moov` after a 4 GiB hole.
std::vector<CraftedCostlyClip> soundOddClips(const CostlyClipSources& sources);
// Writes the clip at `path`, sparse beyond its bytes; false on failure.
bool writeCraftedClip(const std::filesystem::path& path, const CraftedCostlyClip& clip);
