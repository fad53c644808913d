#pragma once
// CameraClips: sound clips as phones and cameras record them — 4K HDR
// HEVC, 8K HEVC, ProRes, high-speed and 4K H.264 — made one second long (unless
// told otherwise) by the `ffmpeg` program.  The larger ones take a while to encode, so each is
// made once for the checkout's builds and copied from there.

#include <optional>
#include <string>
#include <vector>

struct CameraClip {
    std::string name; // what records it, in words
    int width = 0, height = 0, rate = 0;
    std::string encoder; // ffmpeg's encoder, which the machine may lack
    std::vector<std::string> videoOptions;
    std::string audioCodec = "aac";
    int seconds = 1;
};

const std::vector<CameraClip>& cameraClips();

// Puts the clip at `path`.  Nothing when done; else why not, and
// `skipped` says whether that is because ffmpeg lacks the clip's encoder.
std::optional<std::string> makeCameraClip(const CameraClip& clip, const std::string& path, bool* skipped = nullptr);

// A sound H.264 clip whose first second is 320x240 and whose parameter sets
// then switch, in the stream, to 8192x8192 with 16 reference pictures for
// twelve more: judged by its first picture, it grows past what was judged.
std::optional<std::string> makeGrowingClip(const std::string& path);
