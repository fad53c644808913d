#pragma once
// TestMovies: small movies made by the `ffmpeg` program for tests that read
// clips — a counting test picture and, when asked, a pure tone.  Run with an
// argument list, no shell.

#include <cstddef>
#include <optional>
#include <string>

struct TestMovieSpec {
    int width = 320;
    int height = 240;
    double frameRate = 30;
    double seconds = 1;
    std::string videoCodec = "libx264"; // empty: no picture
    std::optional<double> toneHz = 1000; // no value: no sound
    int sampleRate = 48000;
    std::string audioCodec = "pcm_s16le";
    std::string colorPrimaries; // "bt709", "bt2020", ... empty: untagged
    // The `rotate` tag ffmpeg turns into the track's display matrix (90, 180,
    // 270); 0: none.  ffmpeg shows a clip tagged 90 turned a quarter anticlockwise.
    int rotation = 0;
};

// Writes the movie to `path` (QuickTime); false with ffmpeg's words on failure.
bool makeTestMovieWithFFmpeg(const std::string& path, const TestMovieSpec& spec, std::string* messages = nullptr);

// How far a BGRA picture lies from the frame that the `ffmpeg` program shows
// at `seconds` into the movie (turned as its display matrix asks), scaled to
// the same size: the mean difference of the colour channels, 0 to 255.  A
// negative answer: ffmpeg could not give the frame.
double differenceFromFFmpegPicture(
    const std::string& path, double seconds, int width, int height, const unsigned char* bgra, std::size_t bytesPerRow);

// Overwrites the payload of the movie's media data with zeros, leaving its
// header readable: it opens, but none of its pictures decodes.  With `from`,
// only the part from that fraction of the payload on (the later pictures).
// False when the file has no media data.
bool zeroMovieMediaData(const std::string& path, double from = 0);

// Overwrites the first `from` in the movie's header (its `moov` box) with
// `to`, as long: a sample description's code or a field a test changes.
// False when the header does not hold it.
bool replaceInMovieHeader(const std::string& path, const std::string& from, const std::string& to);

// A small QuickTime movie whose one picture track has `samples` samples of
// four bytes that no decoder makes a picture of, played through an edit
// list of `edits` edits, each the whole track again: the demuxer hands out
// edits × samples packets, none of which decodes, as from a damaged clip.
bool writeRepeatingUndecodableMovie(const std::string& path, int edits, int samples);

// A clip as an editor trims one: 600 dense 320x180 pictures of one group
// (a single keyframe), copied from picture 561 on, so its edit list makes
// a decoder read 561 pictures (a few seconds of a processor) before the
// first one shown; 1.3 s long.  False with ffmpeg's words on failure.
bool writeTrimmedLongGroupMovie(const std::string& path, std::string* messages = nullptr);
