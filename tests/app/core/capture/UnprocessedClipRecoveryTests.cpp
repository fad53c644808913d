/*
 * Checks the pass that finds takes left under .unprocessed.mov names and turns them into clips. A
 * helper builds a fragmented movie with ffmpeg and cuts off its tail, leaving a take like one a
 * kill interrupts. Beside it go a garbage file, an empty file and a finished clip. The test then
 * runs leftoverTakes and recover with a recording publisher and alert sink. It checks which take
 * was published, how unreadable ones are renamed aside, that a single alert names them all, and
 * that the recovered file plays with one index. A later scan must no longer list the set-aside
 * files.
 */
#include "app/core/capture/UnprocessedClipRecovery.h"

#include "platform/foundation/Breadcrumbs.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode returns the file's bytes unchanged, which the byte comparisons below rely on.
std::string readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A take as a kill leaves it: fragments, the last one torn.
void writeKilledTake(const fs::path& path)
{
    // The whole movie is written beside the target first, then copied across short.
    fs::path whole = path.string() + ".whole";
    int status = 0;
    // Three seconds of test video and tone in one-second fragments behind an empty initial index,
    // so the cut file still holds whole earlier fragments.
    std::string output = runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=30 -f lavfi -i "
                                    "sine=frequency=440:sample_rate=48000 -t 3 -c:v libx264 -preset ultrafast -c:a aac "
                                    "-movflags +empty_moov+default_base_moof -frag_duration 1000000 -f mov "
            + shellQuote(whole.string()),
        &status);
    ASSERT_EQ(status, 0) << output;
    std::string bytes = readBytes(whole);
    // Dropping the last 300 bytes tears the final fragment while the earlier ones stay whole.
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() - 300);
    fs::remove(whole);
}

}

TEST(UnprocessedClipRecovery, TakesLeftUnfinishedBecomeClipsAndUnreadableOnesAreKeptAsideWithOneAlert)
{
    TestEnvironment env;
    fs::path clips = env.home() / "Documents";
    fs::create_directories(clips);
    fs::path killed = clips / "2026-01-02-10-00-00.unprocessed.mov";
    writeKilledTake(killed);
    // 2048 copies of one byte, with no movie structure in them, so recovery cannot read it.
    const std::string garbage(2048, '\x42');
    fs::path unreadable = clips / "2026-01-02-11-00-00.unprocessed.mov";
    fs::path empty = clips / "2026-01-02-12-00-00.unprocessed.mov";
    std::ofstream(unreadable, std::ios::binary) << garbage;
    std::ofstream(empty, std::ios::binary) << "";
    fs::path finished = clips / "2026-01-01-09-00-00.mov";
    std::ofstream(finished, std::ios::binary) << "a finished clip is not looked at";

    // Only the three .unprocessed.mov files are listed. The finished .mov is left out.
    auto takes = UnprocessedClipRecovery::leftoverTakes(clips.string());
    ASSERT_EQ(takes, (std::vector<std::string> { killed.string(), unreadable.string(), empty.string() }));

    Breadcrumbs::clear();
    std::vector<std::string> published;
    std::vector<std::string> alerts;
    // The publisher receives each readable take and returns its new path. Here it returns the path
    // unchanged, so the recovered file stays where the test reads it.
    auto report = UnprocessedClipRecovery::recover(
        takes,
        [&](const std::string& path) {
            published.push_back(path);
            return path;
        },
        [&](const std::string& title, const std::string& message) { alerts.push_back(title + ": " + message); });

    EXPECT_EQ(published, std::vector<std::string> { killed.string() });
    EXPECT_EQ(report.recovered, std::vector<std::string> { killed.string() });
    ASSERT_EQ(report.unreadable.size(), 2u);
    // Index 0 is matched against the garbage file's name below, and index 1 is the empty one.
    fs::path unreadableAside = report.unreadable[0], emptyAside = report.unreadable[1];
    EXPECT_EQ(unreadableAside.parent_path(), clips);
    // Setting aside means renaming in the same folder to the original name plus .damaged- and a
    // suffix, after which the original name is gone.
    EXPECT_EQ(unreadableAside.filename().string().rfind(unreadable.filename().string() + ".damaged-", 0), 0u)
        << unreadableAside;
    EXPECT_FALSE(fs::exists(unreadable));
    std::string messages;
    EXPECT_TRUE(playsCleanly(killed.string(), &messages)) << messages;
    EXPECT_EQ(readBytes(killed).find("moof"), std::string::npos) << "finished with one index";
    // At least 1.5 of the 3 recorded seconds must survive the torn tail.
    EXPECT_GE(std::atof(probeStream(killed.string(), "v:0", "stream=duration")["duration"].c_str()), 1.5);

    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find(unreadableAside.filename().string()), std::string::npos) << alerts[0];
    EXPECT_NE(alerts[0].find(emptyAside.filename().string()), std::string::npos) << alerts[0];
    EXPECT_NE(alerts[0].find(clips.string()), std::string::npos) << alerts[0];
    // The garbage bytes are kept unchanged, so setting aside loses nothing.
    EXPECT_EQ(readBytes(unreadableAside), garbage);
    EXPECT_TRUE(fs::exists(emptyAside));
    // The next launch does not try the unreadable ones again, so it says nothing of them.
    // (The recovered take keeps its name here: the test's publisher renames nothing.)
    EXPECT_EQ(UnprocessedClipRecovery::leftoverTakes(clips.string()), std::vector<std::string> { killed.string() });
    EXPECT_EQ(readBytes(finished), "a finished clip is not looked at");

    // Some breadcrumb line must mention both recovered and the killed take's file name.
    bool named = false;
    for (const auto& line : Breadcrumbs::recent())
        named = named || (line.find("recovered") != std::string::npos && line.find(killed.filename().string()) != std::string::npos);
    EXPECT_TRUE(named);
}
