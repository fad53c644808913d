// The README's examples, run as a user would type them (through a shell,
// with the built app in place of build/release/app/skelliper and a fresh
// folder of their own), each judged by what its text says it does.
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/MovieProbe.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::optional<int> status;
    std::vector<std::string> answers;
    std::string errors;
    fs::path folder;
};

// Replaces every `{APP}` and `{DIR}` of `script` with the app's path and the folder.
std::string filledIn(std::string script, const fs::path& folder)
{
    for (auto [name, value] : { std::pair<std::string, std::string> { "{APP}", SKELLIPER_BINARY },
             std::pair<std::string, std::string> { "{DIR}", folder.string() } })
        for (auto at = script.find(name); at != std::string::npos; at = script.find(name, at + value.size()))
            script.replace(at, name.size(), value);
    return script;
}

Outcome runScript(const std::string& script, const fs::path& folder)
{
    // Standard error apart, so the answers are the script's output alone.
    auto errors = folder.string() + ".errors";
    auto run = runProgram({ "/bin/sh", "-c", "( " + filledIn(script, folder) + " ) 2>'" + errors + "'" }, 240,
        ProgramOutput::StandardOutput);
    Outcome outcome { run.status, {}, {}, folder };
    std::istringstream lines(run.standardOutput);
    for (std::string line; std::getline(lines, line);)
        outcome.answers.push_back(line);
    std::ifstream said(errors);
    outcome.errors.assign(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
    fs::remove(errors);
    return outcome;
}

std::vector<fs::path> moviesIn(const fs::path& folder)
{
    std::vector<fs::path> movies;
    if (fs::exists(folder))
        for (auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".mov")
                movies.push_back(entry.path());
    return movies;
}

double rateOf(const std::string& fraction)
{
    auto slash = fraction.find('/');
    double denominator = slash == std::string::npos ? 1 : std::atof(fraction.c_str() + slash + 1);
    return denominator > 0 ? std::atof(fraction.c_str()) / denominator : 0;
}

// One finished clip (its final name, no ".unprocessed") lasting from
// `least` to `most` seconds, with pictures, and no more of them than that
// time holds at its rate (a loaded machine may cost a take frames).
void expectOneClipOf(const Outcome& outcome, double least, double most)
{
    auto movies = moviesIn(outcome.folder / "Documents");
    ASSERT_EQ(movies.size(), 1u) << outcome.errors;
    EXPECT_EQ(movies[0].stem().extension(), "") << movies[0];
    auto video = probeVideo(movies[0]);
    ASSERT_FALSE(video.is_null()) << movies[0];
    double duration = std::atof(video.value("duration", "0").c_str());
    long frames = std::atol(video.value("nb_read_frames", "0").c_str());
    double rate = rateOf(video.value("r_frame_rate", "0"));
    EXPECT_GE(duration, least) << movies[0];
    EXPECT_LE(duration, most) << movies[0];
    EXPECT_GT(frames, 0) << movies[0];
    EXPECT_LE(frames, static_cast<long>(duration * rate) + 1) << duration << " s at " << rate;
}

void expectAnswers(const Outcome& outcome, const std::vector<std::string>& wanted)
{
    EXPECT_EQ(outcome.answers, wanted) << outcome.errors;
}

bool isPNG(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char magic[8] = {};
    in.read(magic, sizeof magic);
    return in && std::string(magic, 8) == "\x89PNG\r\n\x1a\n";
}

struct Example {
    // The README's words the example stands for.
    const char* says;
    std::string script;
    std::function<void(const Outcome&)> effect;
};

void runEach(const std::vector<Example>& examples)
{
    for (auto& example : examples) {
        SCOPED_TRACE(example.says);
        TemporaryFolder folder("readme");
        example.effect(runScript(example.script, folder.path));
    }
}

} // namespace

TEST(ReadmeExamples, ScriptsThatRecordLeaveTheTakeTheirTextSays)
{
    const std::vector<std::string> six(6, "ok");
    runEach({
        { "the scripting example: a take of three seconds",
            "printf 'wait-preview\\ntap record\\nwait 3\\ntap record\\nwait-recording 0\\nquit\\n' \\\n"
            "    | {APP} --offscreen --home {DIR} --automation",
            [&](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                expectAnswers(o, six);
                expectOneClipOf(o, 2.5, 4);
            } },
        { "a touch waits for the splash to go; the end of the input finishes the take into its .mov",
            "printf 'tap record\\nwait 2\\n' | {APP} --offscreen --home {DIR} --automation",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                expectAnswers(o, { "ok", "ok" });
                // The take runs from its start to the quit: two seconds and, on a loaded machine, however
                // long the start took to be announced and the quit to reach the take.
                expectOneClipOf(o, 1.5, 30);
            } },
        { "a reader that goes (a script piped into head) ends the app as quit does: the take is finished",
            "(printf 'wait-splash 60\\ntap record\\nwait 2\\n'; yes state) | {APP} --offscreen --home {DIR} "
            "--automation | head -n 3",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                expectAnswers(o, { "ok", "ok", "ok" });
                expectOneClipOf(o, 1.5, 30);
                // The flood behind the reader's going is never handed to an app that is ending.
                EXPECT_EQ(o.errors.find("ERROR: AddressSanitizer"), std::string::npos) << o.errors;
            } },
    });
}

TEST(ReadmeExamples, TheOtherExamplesDoWhatTheirTextSays)
{
    runEach({
        { "a line longer than 4,096 characters is answered error and the next line is read as usual",
            "printf '%04097d\\nwait 2e-1\\nquit\\n' 0 | {APP} --offscreen --home {DIR} --automation",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                ASSERT_EQ(o.answers.size(), 3u) << o.errors;
                EXPECT_EQ(o.answers[0].rfind("error ", 0), 0u) << o.answers[0];
                EXPECT_EQ(o.answers[1], "ok");
                EXPECT_EQ(o.answers[2], "ok");
            } },
        { "--shortcut ID opens the camera with the preset applied and starts recording at once",
            "printf 'wait-recording 1 60\\nwait 2\\nquit\\n' | {APP} --offscreen --home {DIR} --automation "
            "--shortcut QVMSettingsDefaultSettingsRealmIdentifier",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                expectAnswers(o, { "ok", "ok", "ok" });
                // The take runs from its start to the quit: two seconds and however long the start took.
                expectOneClipOf(o, 1.5, 30);
            } },
        { "--demo --screenshot FILE writes the demo's screen", "{APP} --demo --screenshot {DIR}/demo.png",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0) << o.errors;
                EXPECT_TRUE(isPNG(o.folder / "demo.png"));
            } },
    });
}

// The size is 320x240 to 8192x8192 points and the scale 1 to 4; a value
// outside ends the app with status 2 and says why.
TEST(ReadmeExamples, SizesAndScalesAtTheirBoundsRunAndOneStepOutsideEndsWithStatus2)
{
    struct Case {
        std::string options;
        int status;
        std::string said;
    } cases[] = {
        { "--size 320x240 --scale 1", 0, "" },
        { "--size 320x240 --scale 4", 0, "" },
        { "--size 8192x8192 --scale 1", 0, "" },
        { "--size 319x240", 2, "--size WxH: 319 is not between 320 and 8192" },
        { "--size 320x239", 2, "--size WxH: 239 is not between 240 and 8192" },
        { "--size 8193x240", 2, "--size WxH: 8193 is not between 320 and 8192" },
        { "--scale 0.5", 2, "--scale S: 0.5 is not between 1 and 4" },
        { "--scale 4.5", 2, "--scale S: 4.5 is not between 1 and 4" },
        { "--scale two", 2, "--scale S: two is not a number" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.options);
        TemporaryFolder folder("readme-size");
        auto outcome
            = runScript("printf 'quit\\n' | {APP} --offscreen --home {DIR} --automation " + c.options, folder.path);
        EXPECT_EQ(outcome.status, c.status) << outcome.errors;
        if (c.status == 0)
            expectAnswers(outcome, { "ok" });
        else
            EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << outcome.errors;
    }
}
