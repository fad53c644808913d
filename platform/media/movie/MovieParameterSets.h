#pragma once
// Internal to the movie module: what the parameter sets of an H.264 or
// HEVC stream, as its decoder configuration (`avcC`, `hvcC`) carries them,
// declare of the pictures a decoder keeps at once — its references, the
// pictures waiting to be shown in order, and the one being decoded.  The
// app's decoders hold no more than that (MoviePictureBudget), so a stream
// that later needs more is refused rather than costing what was never judged.
//
// It reads plain bytes and needs nothing but the C++ library, as the
// reader program (reader/MovieReaderMain.cpp) links it too.
//
// Threading: any thread.

#include <cstddef>
#include <cstdint>
#include <optional>

// The most pictures a decoder keeps of a stream that declares them: the
// largest over every parameter set of its configuration.  Nothing when the
// configuration holds none, or one that cannot be read.
std::optional<int> declaredH264PicturesHeld(const std::uint8_t* avcC, std::size_t size);
std::optional<int> declaredHEVCPicturesHeld(const std::uint8_t* hvcC, std::size_t size);
