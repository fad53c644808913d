/*
 * Checks that a recorded take's real frame count matches the frame rate stored in the settings.
 * For each rate, the test writes the value straight into the settings database between runs and
 * records about three seconds. It then reads the dropped-frame counter from the app's state and
 * measures the single resulting clip with ffprobe, which decodes every frame.
 */
#include "tests/e2e/AppProcess.h"
#include "tests/support/SqliteShell.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct TemporaryHome {
    TemporaryHome()
    {
        char pattern[] = "/tmp/skelliper-e2e-XXXXXX";
        // mkdtemp edits the pattern in place, hence the writable array.
        path = mkdtemp(pattern);
    }
    ~TemporaryHome() { fs::remove_all(path); }
    fs::path path;
};

// Runs ffprobe through a shell pipe and returns the first stream's JSON. It returns null when the
// pipe fails, the output is not JSON or no stream is listed. -count_frames makes ffprobe decode
// the file, so nb_read_frames is a real count.
nlohmann::json probeVideo(const fs::path& movie)
{
    // The movie path is wrapped in single quotes for the shell.
    std::string command = "ffprobe -v error -count_frames -select_streams v:0 -print_format json -show_streams '"
        + movie.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get()))
        text += chunk.data();
    auto probe = nlohmann::json::parse(text, nullptr, false);
    // On a non-const json, a missing streams key reads as null, which empty() reports as empty.
    return probe.is_discarded() || probe["streams"].empty() ? nlohmann::json() : probe["streams"][0];
}

// Returns the integer after key= in a state answer, or -1 when the key is absent: for "recording=0
// dropped=3" with key dropped it returns 3.
int counter(const std::string& state, const std::string& key)
{
    auto at = state.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(state.c_str() + at + key.size() + 1);
}

} // namespace

// The rate chosen in the settings is the rate of the file: every frame the
// camera gave over the take's length is in it or counted as dropped.
TEST(EndToEnd, ATakeHoldsItsDurationTimesTheChosenRateInFrames)
{
    TemporaryHome home;
    {
        // A first run stores the settings in use as "Last used settings".
        AppProcess first(home.path);
        ASSERT_TRUE(first.waitUntilReady());
        ASSERT_TRUE(first.quit());
    }
    const fs::path database = home.path / "Application Support" / "skelliper.realm";
    const fs::path documents = home.path / "Documents";
    for (int rate : { 24, 25, 30, 60 }) {
        SCOPED_TRACE(rate);
        // Sets the rate on the current-settings row, which the first run created.
        sqliteShell(database,
            "UPDATE RealmUserSettings SET frameRate = " + std::to_string(rate)
                + " WHERE identifier = 'QVMSettingsCurrentSettingsRealmIdentifier'");
        // Reads the value back, so a write that did not land fails here rather than as a wrong
        // frame count.
        ASSERT_EQ(sqliteShell(database,
                      "SELECT frameRate FROM RealmUserSettings WHERE identifier = "
                      "'QVMSettingsCurrentSettingsRealmIdentifier'"),
            std::to_string(rate));
        // Clears earlier takes, because exactly one clip must be found after this one.
        fs::remove_all(documents);
        AppProcess app(home.path);
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("tap record"), "ok");
        ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
        ASSERT_EQ(app.command("wait 3"), "ok");
        ASSERT_EQ(app.command("tap record"), "ok");
        ASSERT_EQ(app.command("wait-recording 0 30"), "ok") << app.output();
        // Read while the app still runs, before quit.
        int dropped = counter(app.command("state"), "dropped");
        ASSERT_TRUE(app.quit());

        std::vector<fs::path> clips;
        for (auto& entry : fs::directory_iterator(documents))
            if (entry.is_regular_file() && entry.path().extension() == ".mov")
                clips.push_back(entry.path());
        ASSERT_EQ(clips.size(), 1u);
        auto video = probeVideo(clips[0]);
        ASSERT_FALSE(video.is_null());
        // ffprobe gives these numbers as strings, hence atof and atoi; a missing field reads as 0
        // and fails the checks below.
        double seconds = std::atof(video.value("duration", "0").c_str());
        int frames = std::atoi(video.value("nb_read_frames", "0").c_str());
        ASSERT_GE(seconds, 2.0);
        ASSERT_GE(dropped, 0);
        // Decoded plus dropped frames must equal length times rate within two frames: at 30 per
        // second over 3.0 s, 88 decoded and 1 dropped give 89 against 90, which passes.
        EXPECT_NEAR(frames + dropped, seconds * rate, 2.0)
            << frames << " frames, " << dropped << " dropped, over " << seconds << " s";
        // ffprobe writes the rate as a fraction, so 25 per second must appear as 25/1.
        EXPECT_EQ(video.value("r_frame_rate", ""), std::to_string(rate) + "/1");
    }
}
