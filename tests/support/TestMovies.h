#pragma once
// TestMovies: small movies made by the `ffmpeg` program for tests that read
// clips — a counting test picture and, when asked, a pure tone.  Run with an
// argument list, no shell.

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
};

// Writes the movie to `path` (QuickTime); false with ffmpeg's words on failure.
bool makeTestMovieWithFFmpeg(const std::string& path, const TestMovieSpec& spec, std::string* messages = nullptr);
