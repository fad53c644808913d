#include "tests/e2e/AppProcess.h"
#include "tests/e2e/MovieProbe.h"
#include "tests/support/SqliteShell.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TemporaryHome {
    TemporaryHome()
    {
        char pattern[] = "/tmp/skelliper-e2e-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TemporaryHome() { fs::remove_all(path); }
    fs::path path;
};

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    return files;
}

nlohmann::json ffprobe(const fs::path& movie)
{
    std::string command = "ffprobe -v error -print_format json -show_streams -show_format '" + movie.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get()))
        text += chunk.data();
    return nlohmann::json::parse(text, nullptr, false);
}

std::vector<nlohmann::json> signals(const fs::path& home, const std::string& type)
{
    std::vector<nlohmann::json> found;
    std::ifstream spool(home / "Library" / "UsageReports" / "signals.jsonl");
    std::string line;
    while (std::getline(spool, line)) {
        auto signal = nlohmann::json::parse(line, nullptr, false);
        if (!signal.is_discarded() && signal.value("type", "") == type)
            found.push_back(signal);
    }
    return found;
}

// Presses record, waits `seconds` once recording, presses again and waits for the file.
bool recordTake(AppProcess& app, int seconds)
{
    const std::string steps[] = { "tap record", "wait-recording 1 30", "wait " + std::to_string(seconds), "tap record",
        "wait-recording 0 30" };
    return std::all_of(
        std::begin(steps), std::end(steps), [&](const std::string& step) { return app.command(step) == "ok"; });
}

int counter(const std::string& state, const std::string& key)
{
    auto at = state.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(state.c_str() + at + key.size() + 1);
}

} // namespace

TEST(EndToEnd, RecordButtonRecordsOneClipWithTheCurrentSettings)
{
    TemporaryHome home;
    AppProcess app(home.path);
    ASSERT_TRUE(app.waitUntilReady());
    int diskBefore = counter(app.command("state"), "diskUpdates");
    ASSERT_EQ(app.command("tap record"), "ok");
    ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 3"), "ok");
    ASSERT_EQ(app.command("tap record"), "ok");
    ASSERT_EQ(app.command("wait-recording 0 30"), "ok") << app.output();
    // The indicator reads the disk on the stop and again when the clip is published.
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    EXPECT_GT(counter(app.command("state"), "diskUpdates"), diskBefore);
    ASSERT_TRUE(app.quit());

    auto clips = filesIn(home.path / "Documents");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].extension(), ".mov");
    EXPECT_EQ(clips[0].stem().extension(), "") << "left unprocessed: " << clips[0];

    auto recorded = signals(home.path, "v2.clip_recorded");
    ASSERT_EQ(recorded.size(), 1u);
    auto& payload = recorded[0]["payload"];
    EXPECT_GE(std::stoi(payload.value("v2.recording_duration", "0")), 2);

    auto probe = ffprobe(clips[0]);
    ASSERT_FALSE(probe.is_discarded());
    std::string resolution = payload.value("v2.resolution", "");
    std::string codec = payload.value("v2.actual_video_codec", "");
    std::string audio = payload.value("v2.audio_format", "");
    bool sawVideo = false, sawAudio = false;
    double pictureSeconds = 0, soundSeconds = 0;
    for (auto& stream : probe["streams"]) {
        double seconds = std::atof(stream.value("duration", "0").c_str());
        if (stream["codec_type"] == "video") {
            sawVideo = true;
            pictureSeconds = seconds;
            EXPECT_EQ(std::to_string(stream["width"].get<int>()) + "x" + std::to_string(stream["height"].get<int>()),
                resolution);
            std::string name = stream["codec_name"];
            EXPECT_EQ(name,
                codec == "HEVC"                           ? "hevc"
                    : codec == "H264" || codec == "H.264" ? "h264"
                                                          : "prores")
                << codec;
        } else if (stream["codec_type"] == "audio") {
            sawAudio = true;
            soundSeconds = seconds;
            std::string name = stream["codec_name"];
            EXPECT_EQ(name, audio == "AAC" ? "aac" : audio == "Apple Lossless" ? "alac" : "pcm_s16le") << audio;
        }
    }
    EXPECT_TRUE(sawVideo);
    EXPECT_TRUE(sawAudio);
    // However few pictures a loaded machine keeps, sound and picture end together.
    EXPECT_NEAR(soundSeconds, pictureSeconds, 0.2);
    // The encoder is ready before the first frame, so the clip spans the press at any
    // load (a loaded machine keeps fewer frames, each at its own time).
    EXPECT_GE(std::stod(probe["format"].value("duration", "0")), 2.0);
}

TEST(EndToEnd, ShortcutRecordingIsFinishedWhenTerminated)
{
    TemporaryHome home;
    {
        // A first run stores the default preset the shortcut names.
        AppProcess first(home.path);
        ASSERT_EQ(first.command("wait-preview 60"), "ok") << first.output();
        ASSERT_TRUE(first.quit());
    }
    AppProcess app(home.path, { "--shortcut", "QVMSettingsDefaultSettingsRealmIdentifier" });
    ASSERT_EQ(app.command("wait-recording 1 60"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 2"), "ok");
    app.signal(SIGTERM);
    ASSERT_EQ(app.waitForExit(30), 0);

    auto clips = filesIn(home.path / "Documents");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].extension(), ".mov");
    EXPECT_EQ(clips[0].stem().extension(), "") << "left unprocessed: " << clips[0];
    auto probe = ffprobe(clips[0]);
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_GE(std::stod(probe["format"].value("duration", "0")), 1.0);
    EXPECT_EQ(signals(home.path, "v2.three_d_touch").size(), 1u);
}

TEST(EndToEnd, ShortcutWithoutIdentifierIsIgnored)
{
    TemporaryHome home;
    AppProcess app(home.path, { "--shortcut", "" });
    ASSERT_EQ(app.command("wait-preview 60"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 1"), "ok");
    EXPECT_EQ(counter(app.command("state"), "recording"), 0);
    ASSERT_TRUE(app.quit());
    EXPECT_TRUE(filesIn(home.path / "Documents").empty());
}

TEST(EndToEnd, ShortcutChosenWhileRunningIsHandedToTheRunningApp)
{
    TemporaryHome home;
    AppProcess app(home.path);
    ASSERT_EQ(app.command("wait-preview 60"), "ok") << app.output();
    EXPECT_EQ(counter(app.command("state"), "recording"), 0);
    {
        // A second launch with a shortcut hands it over and ends at once.
        AppProcess second(home.path, { "--shortcut", "QVMSettingsDefaultSettingsRealmIdentifier" });
        EXPECT_EQ(second.waitForExit(30), 0);
    }
    ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 1"), "ok");
    ASSERT_TRUE(app.quit());
    auto clips = filesIn(home.path / "Documents");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].stem().extension(), "");
}

// A launcher action can outlive the preset it names, at launch or handed to a running app.
TEST(EndToEnd, AShortcutToAPresetThatIsGoneRecordsNothingAndSaysSo)
{
    const std::string gone
        = "ok Preset not found | The preset this shortcut opens no longer exists. Nothing was recorded.";
    TemporaryHome home;
    {
        AppProcess app(home.path, { "--shortcut", "NoSuchPreset" });
        ASSERT_EQ(app.command("wait-state alert=1 60"), "ok") << app.output();
        EXPECT_EQ(app.command("alert"), gone);
        ASSERT_EQ(app.command("wait 2"), "ok");
        EXPECT_EQ(counter(app.command("state"), "recording"), 0);
        ASSERT_TRUE(app.quit());
    }
    {
        AppProcess app(home.path);
        ASSERT_TRUE(app.waitUntilReady());
        {
            AppProcess second(home.path, { "--shortcut", "NoSuchPreset" });
            EXPECT_EQ(second.waitForExit(30), 0);
        }
        ASSERT_EQ(app.command("wait-state alert=1 30"), "ok") << app.output();
        EXPECT_EQ(app.command("alert"), gone);
        ASSERT_EQ(app.command("wait 2"), "ok");
        EXPECT_EQ(counter(app.command("state"), "recording"), 0);
        ASSERT_TRUE(app.quit());
    }
    EXPECT_TRUE(filesIn(home.path / "Documents").empty());
    EXPECT_TRUE(signals(home.path, "v2.three_d_touch").empty());
}

TEST(EndToEnd, ViewsAreFoundTappedAndDescribedByIdentifier)
{
    TemporaryHome home;
    AppProcess app(home.path);
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_EQ(app.command("wait-id record 10"), "ok");
    EXPECT_EQ(app.command("describe-id record"), "ok shown=1 enabled=1 selected=0");
    EXPECT_EQ(app.command("describe-id nothing-by-this-name"), "error no view nothing-by-this-name");
    EXPECT_EQ(app.command("key sideways"), "error unknown key sideways");
    ASSERT_EQ(app.command("tap-id record"), "ok");
    ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
    EXPECT_EQ(app.command("describe-id record"), "ok shown=1 enabled=1 selected=1");
    ASSERT_EQ(app.command("wait 2"), "ok");
    ASSERT_EQ(app.command("tap-id record 0.5 0.5"), "ok");
    ASSERT_EQ(app.command("wait-recording 0 30"), "ok") << app.output();
    ASSERT_TRUE(app.quit());
    EXPECT_EQ(filesIn(home.path / "Documents").size(), 1u);
}

TEST(EndToEnd, TheControlPanelAndARefusedPressLeaveTheRecordingRunning)
{
    TemporaryHome home;
    AppProcess app(home.path);
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_EQ(app.command("tap record"), "ok");
    ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
    ASSERT_EQ(app.command("tap controlPanel"), "ok");
    // Long enough that a second of movie shows the take went on past the refused press.
    ASSERT_EQ(app.command("wait 1.5"), "ok");
    // The overlay buttons open their overlays; what each does to a take is tested with its overlay.
    EXPECT_EQ(app.command("press settings 2"), "error forces are fractions of the maximum, 0 to 1");
    auto state = app.command("state");
    EXPECT_NE(state.find(" overlay=none "), std::string::npos) << state;
    EXPECT_NE(state.find(" displayState=0"), std::string::npos) << state;
    EXPECT_EQ(counter(state, "recording"), 1) << state;
    ASSERT_EQ(app.command("tap record"), "ok");
    ASSERT_EQ(app.command("wait-recording 0 30"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    ASSERT_TRUE(app.quit());

    auto clips = filesIn(home.path / "Documents");
    ASSERT_EQ(clips.size(), 1u);
    auto probe = ffprobe(clips[0]);
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_GE(std::stod(probe["format"].value("duration", "0")), 1.0);
}

namespace {

// What the ffmpeg program says while decoding the whole movie (nothing when it plays cleanly).
std::string decodingComplaints(const fs::path& movie, int* status)
{
    // Frames the writer dropped under load leave gaps: timed as they are, not refitted to a rate.
    std::string command = "ffmpeg -nostdin -v error -i '" + movie.string() + "' -fps_mode passthrough -f null - 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get()))
        text += chunk.data();
    *status = pipe ? pclose(pipe.release()) : -1;
    return text;
}

bool hasBox(const fs::path& movie, const std::string& type)
{
    std::ifstream file(movie, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.find(type) != std::string::npos;
}

double probedSeconds(const fs::path& movie)
{
    auto probe = ffprobe(movie);
    return probe.is_discarded() ? 0 : std::atof(probe["format"].value("duration", "0").c_str());
}

}

TEST(EndToEnd, ATakeKilledMidwayPlaysAndBecomesAClipAtTheNextLaunch)
{
    TemporaryHome home;
    {
        AppProcess app(home.path);
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("tap record"), "ok");
        ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
        ASSERT_EQ(app.command("wait 5"), "ok");
        // A loaded machine encodes behind the camera: the kill comes once
        // three seconds of the take have reached the disk.
        for (int n = 0; n < 60; ++n) {
            auto files = filesIn(home.path / "Documents");
            if (files.size() == 1 && probedSeconds(files[0]) >= 3.0)
                break;
            ASSERT_EQ(app.command("wait 0.5"), "ok");
        }
        app.signal(SIGKILL);
        ASSERT_TRUE(app.waitForExit(30));
    }
    auto left = filesIn(home.path / "Documents");
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].stem().extension(), ".unprocessed") << left[0];
    int status = 0;
    EXPECT_EQ(decodingComplaints(left[0], &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_GE(probedSeconds(left[0]), 3.0);

    AppProcess app(home.path);
    ASSERT_EQ(app.command("wait-preview 60"), "ok") << app.output();
    for (int n = 0; n < 60 && filesIn(home.path / "Documents")[0].stem().extension() != ""; ++n)
        ASSERT_EQ(app.command("wait 0.5"), "ok");
    ASSERT_TRUE(app.quit());

    auto clips = filesIn(home.path / "Documents");
    ASSERT_EQ(clips.size(), 1u) << "nothing deleted, nothing left behind";
    EXPECT_EQ(clips[0].filename().string(), left[0].stem().stem().string() + ".mov");
    EXPECT_FALSE(hasBox(clips[0], "moof")) << "one index for the whole clip";
    auto probe = ffprobe(clips[0]);
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_EQ(probe["streams"].size(), 2u);
    // Finishing cuts the sound that runs past the last whole picture.
    EXPECT_GE(probedSeconds(clips[0]), 2.9);
    EXPECT_EQ(decodingComplaints(clips[0], &status), "");
}

namespace {

// The take was finished and renamed: one clip, one index, decoding cleanly.
void expectOneWholeClip(const fs::path& home)
{
    auto clips = filesIn(home / "Documents");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].stem().extension(), "") << "left unprocessed: " << clips[0];
    EXPECT_FALSE(hasBox(clips[0], "moof"));
    // How much of the two seconds the camera delivered depends on the load.
    EXPECT_GT(probedSeconds(clips[0]), 0.3);
    int status = 0;
    EXPECT_EQ(decodingComplaints(clips[0], &status), "");
    EXPECT_EQ(status, 0);
}

// Ready, recording for two seconds: the answers so far read as usual.
::testing::AssertionResult startTake(AppProcess& app)
{
    if (auto ready = app.waitUntilReady(); !ready)
        return ready;
    for (const char* step : { "tap record", "wait-recording 1 30", "wait 2" })
        if (auto answer = app.command(step); answer != "ok")
            return ::testing::AssertionFailure() << step << " answered " << answer << "\n" << app.output();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(EndToEnd, AHangUpEndsTheAppWithTheTakeFinished)
{
    for (int signal : { SIGHUP, SIGQUIT }) {
        SCOPED_TRACE(signal);
        TemporaryHome home;
        AppProcess app(home.path);
        ASSERT_TRUE(startTake(app));
        app.signal(signal);
        ASSERT_EQ(app.waitForExit(30), 0);
        expectOneWholeClip(home.path);
    }
}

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
        sqliteShell(database,
            "UPDATE RealmUserSettings SET frameRate = " + std::to_string(rate)
                + " WHERE identifier = 'QVMSettingsCurrentSettingsRealmIdentifier'");
        ASSERT_EQ(sqliteShell(database,
                      "SELECT frameRate FROM RealmUserSettings WHERE identifier = "
                      "'QVMSettingsCurrentSettingsRealmIdentifier'"),
            std::to_string(rate));
        fs::remove_all(documents);
        AppProcess app(home.path);
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(recordTake(app, 3)) << app.output();
        int dropped = counter(app.command("state"), "dropped");
        ASSERT_TRUE(app.quit());

        std::vector<fs::path> clips;
        for (auto& entry : fs::directory_iterator(documents))
            if (entry.is_regular_file() && entry.path().extension() == ".mov")
                clips.push_back(entry.path());
        ASSERT_EQ(clips.size(), 1u);
        auto video = probeVideo(clips[0]);
        ASSERT_FALSE(video.is_null());
        double seconds = std::atof(video.value("duration", "0").c_str());
        int frames = std::atoi(video.value("nb_read_frames", "0").c_str());
        ASSERT_GE(seconds, 2.0);
        ASSERT_GE(dropped, 0);
        EXPECT_NEAR(frames + dropped, seconds * rate, 2.0)
            << frames << " frames, " << dropped << " dropped, over " << seconds << " s";
        EXPECT_EQ(video.value("r_frame_rate", ""), std::to_string(rate) + "/1");
    }
}

// A script piped into `head` stops reading once it has its lines: the app
// ends as quit ends it, not by the broken pipe.
TEST(EndToEnd, AReaderOfTheAnswersThatGoesEndsTheAppWithTheTakeFinished)
{
    TemporaryHome home;
    AppProcess app(home.path);
    ASSERT_TRUE(startTake(app));
    app.closeOutput();
    ASSERT_TRUE(app.send("state"));
    EXPECT_EQ(app.waitForExit(30), 0);
    expectOneWholeClip(home.path);
}

// A reader that never reads fills the answers' pipe; the app still takes its
// signals and finishes the take.
TEST(EndToEnd, AnswersNobodyReadsNeverStopATerminationSignal)
{
    TemporaryHome home;
    AppProcess app(home.path);
    ASSERT_TRUE(startTake(app));
    // Several times what a pipe holds, well under what is kept for a slow reader.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(app.send("state"));
    // The app has answered them (or is stuck answering) before the signal comes.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    app.signal(SIGTERM);
    // How soon it ends is measured with the release app; here it must end at all.
    EXPECT_EQ(app.waitForExit(30, false), 0);
    expectOneWholeClip(home.path);
}

namespace {

// Whether the process's standard output (a pipe) would make a writer wait: a
// writer's own end of it, opened anew, is not writable.
bool pipeRefusesTheNextWrite(pid_t pid)
{
    int end = open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (end < 0)
        return false;
    pollfd fd { end, POLLOUT, 0 };
    bool refuses = poll(&fd, 1, 0) == 0;
    close(end);
    return refuses;
}

} // namespace

// A script that captures both outputs on one pipe and stops reading: the
// pipe fills, the take's analytics line finds it full, and a termination
// signal still ends the app — within the 30 s the endings' tests allow a
// sanitized build on a loaded machine (the release app's quit is measured by
// `make bench`) — with nothing left beside the database.
TEST(EndToEnd, OutputsOnOnePipeNobodyReadsNeverStopATerminationSignal)
{
    TemporaryHome home;
    AppProcess app(home.path, {}, {}, AppProcess::Errors::WithAnswers);
    // A pipe of one page is full after a few lines.
    ASSERT_GE(fcntl(app.outputDescriptor(), F_SETPIPE_SZ, 4096), 0);
    ASSERT_TRUE(startTake(app));
    // Nobody reads from here on: the answers fill the pipe, then the take stops.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(app.send("state"));
    ASSERT_TRUE(app.send("tap record"));
    bool finished = false;
    for (int n = 0; n < 300 && !finished; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto clips = filesIn(home.path / "Documents");
        finished = clips.size() == 1 && clips[0].stem().extension() == "";
    }
    ASSERT_TRUE(finished);
    // What the app writes next waits: the pipe refuses it.  (How many bytes
    // a full pipe holds depends on how the writes fell into its page.)  The
    // answers are written off the main thread, which on a busy machine may
    // still be at it as the take finishes.
    bool refuses = false;
    for (int n = 0; n < 100 && !refuses; ++n) {
        refuses = pipeRefusesTheNextWrite(app.pid());
        if (!refuses)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(refuses);
    // The analytics line of the finished take is written (or stuck) by now.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    app.signal(SIGTERM);
    // How soon it ends is measured with the release app; here it must end at all.
    EXPECT_EQ(app.waitForExit(30, false), 0);
    auto database = home.path / "Application Support" / "skelliper.realm";
    for (const char* beside : { "-wal", "-shm", "-journal" })
        EXPECT_FALSE(fs::exists(database.string() + beside)) << beside;
}

// A script that ends (its input closes) in the middle of a take ends the app
// as `quit` does: the take is a finished clip.
TEST(EndToEnd, TheEndOfTheScriptEndsTheAppWithTheTakeFinished)
{
    TemporaryHome home;
    AppProcess app(home.path);
    ASSERT_TRUE(startTake(app));
    app.closeInput();
    EXPECT_EQ(app.waitForExit(30), 0);
    expectOneWholeClip(home.path);
}
