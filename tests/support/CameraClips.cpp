/*
 * Makes test video clips with the ffmpeg program from a generated test pattern and a sine tone.
 * cameraClips lists the clip formats. makeCameraClip checks that an encoder exists, builds the
 * command line, and passes it to madeOnce, which encodes only when its cache lacks that recipe and
 * otherwise copies the cached clip to the caller's path. makeGrowingClip builds one clip whose
 * picture size grows partway through. Each function returns std::nullopt on success and a message
 * on failure.
 */
#include "tests/support/CameraClips.h"

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

const std::vector<CameraClip>& cameraClips()
{
    // The list is built on the first call and shared afterwards. Each entry holds a description,
    // width, height, frame rate, the encoder to check for, and the video options. Only the ProRes
    // clip names its own audio codec.
    static const std::vector<CameraClip> clips {
        { "2160p60 HEVC Main 10 HLG (a phone's HDR)", 3840, 2160, 60, "libx265",
            { "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=none",
                "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc", "-tag:v",
                "hvc1" } },
        { "4320p30 HEVC (a phone's 8K)", 7680, 4320, 30, "libx265",
            { "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-tag:v", "hvc1" } },
        { "2160p30 ProRes 422 HQ (a camera's)", 3840, 2160, 30, "prores_ks",
            { "-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le" }, "pcm_s16le" },
        { "1080p240 H.264 (a phone's slow motion)", 1920, 1080, 240, "libx264",
            { "-c:v", "libx264", "-preset", "veryfast" } },
        { "2160p30 H.264 High (a camera's)", 3840, 2160, 30, "libx264",
            { "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high" } },
    };
    return clips;
}

namespace {

bool hasEncoder(const std::string& encoder)
{
    // The encoder list is fetched from ffmpeg on every call, with a 30-second limit.
    auto listed = runProgram({ "/usr/bin/ffmpeg", "-hide_banner", "-encoders" }, 30, ProgramOutput::StandardOutput);
    // Spaces on both sides make the match exact, so asking for "libx264" cannot match a longer
    // name that begins with it.
    return listed.status == 0 && listed.standardOutput.find(" " + encoder + " ") != std::string::npos;
}

} // namespace

namespace {

// Runs `make` on a path of its own the first time `recipe` is asked for, and
// copies what it made to `path`.  Kept under the checkout's build folder, where every
// test finds it; made under a name of its own and renamed, so tests that make
// it at once never see half a clip.
std::optional<std::string> madeOnce(const std::string& recipe, const std::string& path,
    const std::function<std::optional<std::string>(const fs::path&)>& make)
{
    fs::path cache = fs::path(SKELLIPER_TEST_CACHE_DIR) / "camera-clips";
    // The cached file is named by the hash of the recipe, so the same recipe finds the same file
    // on later runs.
    fs::path made = cache / (std::to_string(std::hash<std::string> {}(recipe)) + ".mov");
    std::error_code error;
    if (!fs::exists(made, error)) {
        fs::create_directories(cache, error);
        // The process id in the partial name keeps concurrent processes from writing to one file.
        // The rename then puts only complete clips under the final name.
        fs::path partial = cache / (made.stem().string() + "." + std::to_string(::getpid()) + ".partial.mov");
        // On failure the partial file is removed and make's message is passed back to the caller.
        if (auto failed = make(partial)) {
            fs::remove(partial, error);
            return failed;
        }
        fs::rename(partial, made, error);
        if (error)
            return "the clip could not be kept: " + error.message();
    }
    // Copying with overwrite lets a test ask for the same path more than once.
    fs::copy_file(made, path, fs::copy_options::overwrite_existing, error);
    if (error)
        return "the clip could not be copied: " + error.message();
    return std::nullopt;
}

std::optional<std::string> runFFmpeg(std::vector<std::string> arguments)
{
    // -y lets ffmpeg overwrite its output. Logging at error level leaves only errors in standard
    // error, which becomes the failure message.
    arguments.insert(arguments.begin(), { "/usr/bin/ffmpeg", "-loglevel", "error", "-y" });
    auto run = runProgram(arguments, 600);
    if (run.status != 0)
        return "ffmpeg could not make it: " + run.standardError;
    return std::nullopt;
}

} // namespace

std::optional<std::string> makeCameraClip(const CameraClip& clip, const std::string& path, bool* skipped)
{
    // skipped is cleared first, so it is true only when the encoder is missing and false for every
    // other failure.
    if (skipped)
        *skipped = false;
    if (!hasEncoder(clip.encoder)) {
        if (skipped)
            *skipped = true;
        return "ffmpeg here has no " + clip.encoder + " encoder";
    }
    // Two generated inputs: test video at the clip's size and rate, for example
    // "testsrc2=s=1920x1080:r=240", and a 440 Hz tone at 48000 Hz, both cut to the clip's seconds.
    std::vector<std::string> arguments { "-f", "lavfi", "-i",
        "testsrc2=s=" + std::to_string(clip.width) + "x" + std::to_string(clip.height) + ":r="
            + std::to_string(clip.rate),
        "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t", std::to_string(clip.seconds) };
    arguments.insert(arguments.end(), clip.videoOptions.begin(), clip.videoOptions.end());
    arguments.insert(arguments.end(), { "-c:a", clip.audioCodec });
    // The recipe is every argument followed by a space. The output path is added only inside the
    // lambda, so the same clip asked for at different paths shares one cache entry.
    std::string recipe;
    for (const auto& argument : arguments)
        recipe += argument + " ";
    return madeOnce(recipe, path, [&](const fs::path& partial) {
        auto all = arguments;
        all.push_back(partial.string());
        return runFFmpeg(all);
    });
}

std::optional<std::string> makeGrowingClip(const std::string& path)
{
    if (!hasEncoder("libx264"))
        return "ffmpeg here has no libx264 encoder";
    return madeOnce("growing 320x240 then 8192x8192 ref 16", path, [](const fs::path& partial) {
        // Two raw streams one after the other: the second's parameter sets, in
        // its own units, replace the first's partway through the track.
        fs::path small = partial.string() + ".small.h264", large = partial.string() + ".large.h264";
        fs::path both = partial.string() + ".both.h264";
        // The first stream is one second of 320 by 240 video.
        auto failed = runFFmpeg({ "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-t", "1", "-c:v", "libx264",
            "-preset", "ultrafast", "-f", "h264", small.string() });
        if (!failed)
            failed = runFFmpeg({ "-f", "lavfi", "-i", "testsrc2=s=8192x8192:r=30", "-frames:v", "12", "-c:v",
                "libx264", "-preset", "ultrafast", "-x264-params", "ref=16:keyint=12", "-f", "h264",
                large.string() });
        if (!failed) {
            std::ofstream out(both, std::ios::binary);
            // The raw bytes of the small stream are followed directly by those of the large one,
            // in one file.
            out << std::ifstream(small, std::ios::binary).rdbuf() << std::ifstream(large, std::ios::binary).rdbuf();
            if (!out.flush())
                failed = "the two streams could not be joined";
        }
        if (!failed)
            failed = runFFmpeg({ "-f", "h264", "-framerate", "30", "-i", both.string(), "-c", "copy", "-f", "mov",
                partial.string() });
        std::error_code error;
        // The intermediate streams are removed whether or not the clip was made.
        for (const auto& file : { small, large, both })
            fs::remove(file, error);
        return failed;
    });
}
