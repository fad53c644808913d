#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace {

struct LibraryHome {
    LibraryHome()
    {
        char pattern[] = "/tmp/skelliper-library-XXXXXX";
        path = mkdtemp(pattern);
        fs::create_directories(path / "Documents");
    }
    ~LibraryHome() { fs::remove_all(path); }
    // A clip made `age` seconds ago.
    fs::path clip(const std::string& name, TestMovieSpec spec, int age)
    {
        auto file = path / "Documents" / name;
        std::string messages;
        EXPECT_TRUE(makeTestMovieWithFFmpeg(file.string(), spec, &messages)) << messages;
        struct timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= age;
        times[1] = times[0];
        utimes(file.c_str(), times);
        return file;
    }
    fs::path path;
};

// The text of a describe-id answer.
std::string textOf(const std::string& answer)
{
    auto at = answer.find(" text=");
    return at == std::string::npos ? "" : answer.substr(at + 6);
}

int spoolCount(const fs::path& home, const std::string& type, const std::string& eventType)
{
    std::ifstream spool(home / "Library" / "UsageReports" / "signals.jsonl");
    int count = 0;
    for (std::string line; std::getline(spool, line);)
        if (line.find("\"" + type + "\"") != std::string::npos && line.find(eventType) != std::string::npos)
            ++count;
    return count;
}

} // namespace

TEST(EndToEnd, LibraryListsPlaysAndDeletesClips)
{
    LibraryHome home;
    home.clip("2026-12-14-08-00-00.mov", { .width = 1280, .height = 720, .seconds = 2 }, 600);
    auto newest = home.clip("2026-12-14-09-00-00.mov", { .width = 1920, .height = 1080, .seconds = 5 }, 300);
    AppProcess app(home.path);
    ASSERT_TRUE(app.waitUntilReady());

    // A short take of our own becomes the newest clip.
    ASSERT_EQ(app.command("tap record"), "ok");
    ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 2"), "ok");
    ASSERT_EQ(app.command("tap record"), "ok");
    ASSERT_EQ(app.command("wait-recording 0 30"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 1"), "ok");
    // A busy machine may have cost the take frames: the alert saying so is answered first.
    if (app.command("alert") != "ok none")
        ASSERT_EQ(app.command("tap-button OK"), "ok");

    // The clips button slides the info side in; a tap on it opens the whole library.
    ASSERT_EQ(app.command("tap clips"), "ok");
    ASSERT_EQ(app.command("wait-id library.duration 10"), "ok") << app.output();
    ASSERT_EQ(app.command("tap-id library.duration"), "ok");
    ASSERT_EQ(app.command("wait-id library.grid 10"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 1"), "ok");
    auto recordedName = textOf(app.command("describe-id library.name"));
    EXPECT_EQ(recordedName.size(), std::string("2026-12-14-09-00-00").size()) << recordedName;
    EXPECT_NE(recordedName, "2026-12-14-09-00-00");
    EXPECT_NE(app.command("describe-id library.grid").find("items=3"), std::string::npos);

    // The ffmpeg clip, chosen in the grid, shows its details.
    ASSERT_EQ(app.command("tap-id library.grid 0.75 0.1"), "ok");
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    EXPECT_EQ(textOf(app.command("describe-id library.name")), "2026-12-14-09-00-00");
    EXPECT_NE(textOf(app.command("describe-id library.resolution")).find("1920x1080"), std::string::npos);
    EXPECT_EQ(textOf(app.command("describe-id library.aspectRatio")), "16:9");
    auto screenshot = home.path / "library.png";
    ASSERT_EQ(app.command("screenshot " + screenshot.string()), "ok");
    if (const char* keep = std::getenv("SKELLIPER_KEEP_SCREENSHOTS"))
        fs::copy_file(screenshot, fs::path(keep) / "library.png", fs::copy_options::overwrite_existing);

    // Its thumbnail: 300 points high at scale 2.
    auto thumbnail = home.path / "Documents" / "thumbs" / "2026-12-14-09-00-00.mov.png";
    ASSERT_EQ(app.command("wait 1"), "ok");
    ASSERT_TRUE(fs::exists(thumbnail));
    std::ifstream png(thumbnail, std::ios::binary);
    unsigned char header[24];
    png.read(reinterpret_cast<char*>(header), 24);
    int height = header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23];
    EXPECT_EQ(height, 600);

    // Playing: the picture runs at the recorded rate with the time moving.
    ASSERT_EQ(app.command("tap-id library.play"), "ok");
    // The control bars hide while the clip plays; the picture shows.
    ASSERT_EQ(app.command("wait-id player.picture 10"), "ok") << app.output();
    // The time moves once the picture has grown and the first second played, later on a loaded machine.
    auto timeMoves = [&] {
        return waitForAnswer(
            app, "describe-id player.elapsed", [](AnswerFields& f) { return f["text"] != "00:00"; }, 30)["text"];
    };
    EXPECT_NE(timeMoves(), "00:00");
    EXPECT_EQ(textOf(app.command("describe-id player.frameRate")), "30/30 fps");
    auto playing = home.path / "player.png";
    ASSERT_EQ(app.command("tap-id player.picture"), "ok"); // shows the control bars
    ASSERT_EQ(app.command("wait 0.3"), "ok");
    ASSERT_EQ(app.command("screenshot " + playing.string()), "ok");
    if (const char* keep = std::getenv("SKELLIPER_KEEP_SCREENSHOTS"))
        fs::copy_file(playing, fs::path(keep) / "player.png", fs::copy_options::overwrite_existing);
    ASSERT_EQ(app.command("tap-id player.done"), "ok");
    // The player goes as fast as the machine lets it: a loaded one takes longer than a second.
    waitForAnswer(
        app, "describe-id player.done", [](AnswerFields& f) { return f["shown"] != "1"; }, 60);
    auto closeButton = app.command("describe-id overlay.close");

    // A tap on the info page plays too, and the library stays as it was.
    ASSERT_EQ(app.command("tap-id library.infoPages 0.15 0.5"), "ok"); // beside the play button
    ASSERT_EQ(app.command("wait-id player.picture 10"), "ok") << app.output();
    EXPECT_NE(timeMoves(), "00:00");
    ASSERT_EQ(app.command("tap-id player.picture"), "ok");
    ASSERT_EQ(app.command("wait 0.3"), "ok");
    ASSERT_EQ(app.command("tap-id player.done"), "ok");
    // The player goes as fast as the machine lets it: a loaded one takes longer than a second.
    waitForAnswer(
        app, "describe-id player.done", [](AnswerFields& f) { return f["shown"] != "1"; }, 60);
    EXPECT_EQ(app.command("describe-id overlay.close"), closeButton);
    EXPECT_NE(app.command("describe-id library.grid").find("items=3"), std::string::npos);

    // Deleting after confirmation removes the movie and its thumbnail.
    ASSERT_EQ(app.command("drag-id library.infoSide 150 0 0.15"), "ok");
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    ASSERT_EQ(app.command("tap-id library.delete"), "ok");
    ASSERT_EQ(app.command("wait-id alert.yes 5"), "ok");
    ASSERT_EQ(app.command("tap-id alert.yes"), "ok");
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    EXPECT_FALSE(fs::exists(newest));
    EXPECT_FALSE(fs::exists(thumbnail));
    EXPECT_NE(app.command("describe-id library.grid").find("items=2"), std::string::npos);

    ASSERT_TRUE(app.quit());
    EXPECT_GE(spoolCount(home.path, "v2.film_library", "delete clip"), 1);
    EXPECT_GE(spoolCount(home.path, "v2.film_library", "play clip"), 1);
}
