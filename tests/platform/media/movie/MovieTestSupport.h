#pragma once
// Helpers for the movie tests: synthetic frames and tones, writing a short
// movie through the asset writer, and asking the ffprobe and ffmpeg
// programs what they make of a file.

#include "platform/foundation/AffineTransform.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/movie/OutputSettings.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AssetWriter;
class TestEnvironment;

// A moving pattern, so that encoders have something to code.
std::shared_ptr<PixelBuffer> makeTestFrame(PixelFormat format, int width, int height, int index);
// `frames` frames of a 440 Hz tone, starting at frame `start` of the tone.
std::shared_ptr<SampleBuffer> makeToneBlock(
    const AudioStreamFormat& format, int frames, std::int64_t start, Time presentationTime);

struct TestMovie {
    VideoOutputSettings video;
    std::optional<AudioOutputSettings> audio;
    PixelFormat sourceFormat = PixelFormat::YUV420BiPlanar8Video;
    int sourceWidth = 320;
    int sourceHeight = 240;
    ColorPrimaries primaries = ColorPrimaries::BT709;
    TransferFunction transfer = TransferFunction::BT709;
    YCbCrMatrix matrix = YCbCrMatrix::BT709;
    int frameRate = 30;
    int frameCount = 10;
    AudioStreamFormat audioSource { 48000, 1, AudioSampleFormat::Float32 };
    AffineTransform transform;
    // What the video input is told of its frames before they come.
    std::optional<VideoSourceFormat> sourceFormatHint;
    // Frames other than the moving pattern.
    std::function<std::shared_ptr<PixelBuffer>(int index)> makeFrame;
};

// A small movie of `codec` pictures from source frames of the same size.
TestMovie makeTestMovie(VideoCodec codec, int width, int height, int frameRate, int frameCount = 10);

// Writes `movie` to `path` through the asset writer (non-real-time inputs,
// session at the first frame) and waits for it to finish.  Returns the
// writer's error, if any.
std::optional<std::string> writeTestMovie(TestEnvironment& env, const std::string& path, const TestMovie& movie);

// Finishes the writer and waits for its completion.
bool finishAndWait(TestEnvironment& env, AssetWriter& writer);

// Runs a shell command; stdout and stderr together.
std::string runCommand(const std::string& command, int* exitStatus = nullptr);
std::string shellQuote(const std::string& s);
// key=value pairs of one stream ("v:0", "a:0") from ffprobe, frames counted.
std::map<std::string, std::string> probeStream(
    const std::string& path, const std::string& stream, const std::string& entries);
// The presentation times of the video frames, in the track's time base.
std::vector<std::string> probeFramePts(const std::string& path);
// The ffmpeg program decodes the whole file without a word on stderr.
bool playsCleanly(const std::string& path, std::string* messages = nullptr);
// The primaries, transfer and matrix codes of the first 'colr' 'nclc' atom.
std::optional<std::array<int, 3>> readColrAtom(const std::string& path);
// The video track's matrix as ffprobe reads it (16.16 fixed point; the last column 2.30).
std::optional<std::array<int, 9>> probeDisplayMatrix(const std::string& path);

// While it lives, the capacity policy holds every format: for tests that
// record to look at the file, which few processors must not refuse.
struct EveryFormatHeld {
    EveryFormatHeld()
    {
        EncodingSpeed::shared().setCostModelForTesting([](const VideoOutputSettings&) { return true; });
    }
    ~EveryFormatHeld() { EncodingSpeed::shared().setCostModelForTesting(nullptr); }
    EveryFormatHeld(const EveryFormatHeld&) = delete;
    EveryFormatHeld& operator=(const EveryFormatHeld&) = delete;
};

// While it lives, clips from elsewhere are judged (and read) within `limits`.
struct GateLimits {
    explicit GateLimits(const MovieReadingGate::Limits& limits)
    {
        MovieReadingGate::shared().forgetVerdictsForTesting();
        MovieReadingGate::shared().setLimitsForTesting(limits);
    }
    ~GateLimits() { MovieReadingGate::shared().setLimitsForTesting(std::nullopt); }
    GateLimits(const GateLimits&) = delete;
    GateLimits& operator=(const GateLimits&) = delete;
};

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when absent.
std::uint64_t statusKiB(const char* key);
// How far this process's resident memory rose above where it stood while `work` ran, in MiB.
std::uint64_t residentRiseMiB(const std::function<void()>& work);
