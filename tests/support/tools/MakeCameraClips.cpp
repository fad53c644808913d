// Makes the camera clips and the growing clip once for the checkout,
// before the tests that read them start: made by each of those tests at
// once, they would take a small machine longer than a test may last.
#include "tests/support/CameraClips.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

int main()
{
    namespace fs = std::filesystem;
    auto scratch = fs::temp_directory_path() / ("camera-clips-" + std::to_string(::getpid()) + ".mov");
    int failures = 0;
    auto tell = [&](const std::string& name, const std::optional<std::string>& failed, bool skipped) {
        if (!failed)
            std::printf("made: %s\n", name.c_str());
        else
            std::printf("%s: %s: %s\n", skipped ? "skipped" : "failed", name.c_str(), failed->c_str());
        failures += failed && !skipped;
    };
    for (const auto& clip : cameraClips()) {
        bool skipped = false;
        auto failed = makeCameraClip(clip, scratch.string(), &skipped);
        tell(clip.name, failed, skipped);
    }
    auto failed = makeGrowingClip(scratch.string());
    tell("the clip that grows", failed, failed && failed->rfind("ffmpeg here has no", 0) == 0);
    std::error_code error;
    fs::remove(scratch, error);
    return failures == 0 ? 0 : 1;
}
