// The README's examples, run as a user would type them (through a shell,
// with the built app in place of build/…/app/skelliper and a fresh folder
// in place of the /tmp one), each judged by what its text says it does.
// A script the README shows is read from its own code block; one it tells
// only in words is written here, and those words must still be in the
// README. So an example reworded or dropped there fails here, by name.
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/MovieProbe.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct CodeBlock {
    std::string heading; // The nearest heading above, as written after its #s.
    std::string text; // Its lines without the block's indent or fences.

    bool operator==(const CodeBlock&) const = default;
};

const std::string& readme()
{
    static const std::string text = [] {
        std::ifstream in(fs::path(SKELLIPER_SOURCE_ROOT) / "README.md");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return text;
}

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// A fence is three or more backticks or tildes, indented at most three spaces.
std::optional<std::string> fenceOf(const std::string& line)
{
    auto at = line.find_first_not_of(' ');
    if (at == std::string::npos || at > 3 || (line[at] != '`' && line[at] != '~'))
        return std::nullopt;
    auto end = std::min(line.find_first_not_of(line[at], at), line.size());
    if (end - at < 3)
        return std::nullopt;
    return line.substr(at, end - at);
}

// Both forms a README shows a script in: indented four spaces (opened only
// after a blank line or a heading, since an indented line that follows
// text continues that paragraph) and fenced.
std::vector<CodeBlock> codeBlocksOf(const std::string& markdown)
{
    std::vector<std::string> lines;
    std::istringstream in(markdown);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    std::vector<CodeBlock> blocks;
    std::string heading;
    bool mayOpenIndented = true;
    for (size_t i = 0; i < lines.size();) {
        const auto& line = lines[i];
        auto indent = line.find_first_not_of(' ');
        if (isBlank(line)) {
            mayOpenIndented = true;
            ++i;
        } else if (auto fence = fenceOf(line)) {
            CodeBlock block { heading, {} };
            for (++i; i < lines.size(); ++i) {
                // A closing fence is of the same mark, no shorter, with nothing after it.
                auto closing = fenceOf(lines[i]);
                if (closing && (*closing)[0] == (*fence)[0] && closing->size() >= fence->size()
                    && isBlank(lines[i].substr(lines[i].find(*closing) + closing->size()))) {
                    ++i;
                    break;
                }
                auto own = std::min(lines[i].find_first_not_of(' '), lines[i].size());
                block.text += lines[i].substr(std::min(own, indent)) + "\n";
            }
            blocks.push_back(block);
            mayOpenIndented = true;
        } else if (indent >= 4 && mayOpenIndented) {
            CodeBlock block { heading, {} };
            std::string blanks;
            for (; i < lines.size() && (isBlank(lines[i]) || lines[i].find_first_not_of(' ') >= 4); ++i) {
                if (isBlank(lines[i])) {
                    blanks += "\n";
                } else {
                    block.text += blanks + lines[i].substr(4) + "\n";
                    blanks.clear();
                }
            }
            blocks.push_back(block);
            mayOpenIndented = !blanks.empty();
        } else if (indent <= 3 && line[indent] == '#') {
            auto text = line.find_first_not_of('#', indent);
            if (text != std::string::npos && text - indent <= 6 && line[text] == ' ')
                heading = line.substr(line.find_first_not_of(' ', text));
            mayOpenIndented = true;
            ++i;
        } else {
            mayOpenIndented = false;
            ++i;
        }
    }
    return blocks;
}

const std::regex& theReadmesApp()
{
    static const std::regex app(R"((\./)?build/[^/\s'"]+/app/skelliper(?![\w-]))");
    return app;
}

// A README script in the test's words: its build of the app becomes {APP}
// and its /tmp folder {DIR}. Without the app it would run nothing of ours;
// with two folders, one fresh folder would not stand for both.
struct TestScript {
    std::string script;
    std::string whyNot;
};

TestScript withTestPaths(const std::string& text)
{
    static const std::regex folder(R"(/tmp/[\w.-]+)");
    if (!std::regex_search(text, theReadmesApp()))
        return { {}, "it runs no build/…/app/skelliper" };
    std::set<std::string> folders;
    for (std::sregex_iterator at(text.begin(), text.end(), folder), end; at != end; ++at)
        folders.insert(at->str());
    if (folders.size() > 1)
        return { {}, "it names more than one /tmp folder, and the test gives it one" };
    return { std::regex_replace(std::regex_replace(text, theReadmesApp(), "{APP}"), folder, "{DIR}"), {} };
}

// Where the README shows an example as a code block: the one block holding
// `command` under a heading holding `heading`.
struct BlockPlace {
    // Not an aggregate, so a row's plain script never converts into a place.
    BlockPlace(std::string heading, std::string command)
        : heading(std::move(heading))
        , command(std::move(command))
    {
    }

    std::string heading;
    std::string command;

    bool holds(const CodeBlock& block) const
    {
        return block.heading.find(heading) != std::string::npos && block.text.find(command) != std::string::npos;
    }
};

const BlockPlace theScriptingExample { "Scripting the app", "--automation" };

// Every block that runs the app has its place here, so a new one is run too.
const BlockPlace* const blocksRunHere[] = { &theScriptingExample };

TestScript scriptAt(const BlockPlace& place)
{
    std::vector<CodeBlock> found;
    for (auto& block : codeBlocksOf(readme()))
        if (place.holds(block))
            found.push_back(block);
    auto where = "under a heading holding \"" + place.heading + "\" holding \"" + place.command + "\"";
    if (found.empty())
        return { {}, "it has no code block " + where };
    if (found.size() > 1)
        return { {}, "it has " + std::to_string(found.size()) + " code blocks " + where + ", and the test runs one" };
    auto script = withTestPaths(found[0].text);
    if (!script.whyNot.empty())
        script.whyNot = "its code block " + where + " cannot run here: " + script.whyNot + "\n" + found[0].text;
    return script;
}

// Whitespace runs as one space, so rewrapping a paragraph moves no words.
std::string squeezed(std::string_view text)
{
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

bool readmeSays(std::string_view words)
{
    static const std::string text = squeezed(readme());
    return text.find(squeezed(words)) != std::string::npos;
}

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
    const char* name;
    // The README's words the example stands for, found whatever their line breaks.
    std::vector<std::string_view> says;
    // A code block of the README, or the script for what it tells in words.
    std::variant<BlockPlace, std::string> script;
    std::function<void(const Outcome&)> effect;
};

// False, with a failure naming the example, when the README has lost it.
bool readmeStillHas(const Example& example, std::string& script)
{
    bool found = true;
    for (auto words : example.says)
        if (!readmeSays(words)) {
            ADD_FAILURE() << "README.md's example \"" << example.name
                          << "\" is not there as the test runs it: it no longer says \"" << words << "\"";
            found = false;
        }
    if (auto* place = std::get_if<BlockPlace>(&example.script)) {
        auto located = scriptAt(*place);
        if (!located.whyNot.empty()) {
            ADD_FAILURE() << "README.md's example \"" << example.name
                          << "\" is not there as the test runs it: " << located.whyNot;
            return false;
        }
        script = located.script;
    } else {
        script = std::get<std::string>(example.script);
    }
    return found;
}

void runEach(const std::vector<Example>& examples)
{
    for (auto& example : examples) {
        SCOPED_TRACE(example.name);
        std::string script;
        if (!readmeStillHas(example, script))
            continue;
        SCOPED_TRACE(script);
        TemporaryFolder folder("readme");
        example.effect(runScript(script, folder.path));
    }
}

} // namespace

// Markdown a README might be written in: indented four spaces or fenced,
// with the corners where a reader goes wrong (an indented line continuing
// a paragraph, a shorter fence or one of the other mark inside a fence).
TEST(ReadmeExamples, CodeBlocksAreFoundIndentedOrFencedUnderTheirHeading)
{
    auto blocks = codeBlocksOf("# One\n"
                               "text\n"
                               "    still the paragraph\n"
                               "\n"
                               "    printf 'a' \\\n"
                               "        | app\n"
                               "\n"
                               "    after a blank line\n"
                               "## Two `x`\n"
                               "  ```sh\n"
                               "  echo fenced\n"
                               "      kept indented\n"
                               "  ``\n"
                               "  ~~~\n"
                               "  ```\n"
                               "text\n"
                               "~~~~\n"
                               "```\n"
                               "~~~~   \n");
    EXPECT_EQ(blocks,
        (std::vector<CodeBlock> {
            { "One", "printf 'a' \\\n    | app\n\nafter a blank line\n" },
            { "Two `x`", "echo fenced\n    kept indented\n``\n~~~\n" },
            { "Two `x`", "```\n" },
        }));
}

TEST(ReadmeExamples, TheReadmesPathsBecomeTheBuiltAppAndAFreshFolder)
{
    struct Case {
        std::string text;
        std::string script;
        bool runs;
    } cases[] = {
        { "printf 'quit\\n' \\\n    | build/release/app/skelliper --home /tmp/take --automation\n",
            "printf 'quit\\n' \\\n    | {APP} --home {DIR} --automation\n", true },
        { "./build/debug/app/skelliper --home /tmp/a; ls /tmp/a/Documents", "{APP} --home {DIR}; ls {DIR}/Documents",
            true },
        // The movie reader beside the app is not the app.
        { "build/release/app/skelliper-movie-reader < /tmp/take.mov", "", false },
        { "build/release/app/skelliper --home /tmp/a --demo --screenshot /tmp/b.png", "", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto script = withTestPaths(c.text);
        EXPECT_EQ(script.whyNot.empty(), c.runs) << script.whyNot;
        EXPECT_EQ(script.script, c.script);
    }
}

TEST(ReadmeExamples, EveryCodeBlockThatRunsTheAppIsRunHere)
{
    for (auto& block : codeBlocksOf(readme()))
        if (std::regex_search(block.text, theReadmesApp())
            && std::none_of(std::begin(blocksRunHere), std::end(blocksRunHere),
                [&](const BlockPlace* place) { return place->holds(block); }))
            ADD_FAILURE() << "README.md's code block under \"" << block.heading
                          << "\" runs the app, but no example here runs it:\n"
                          << block.text;
}

TEST(ReadmeExamples, ScriptsThatRecordLeaveTheTakeTheirTextSays)
{
    const std::vector<std::string> six(6, "ok");
    runEach({
        { "the scripting example: a take of three seconds", { "the example above records about three seconds" },
            theScriptingExample,
            [&](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                expectAnswers(o, six);
                expectOneClipOf(o, 2.5, 4);
            } },
        { "a touch waits for the splash to go; the end of the input finishes the take into its .mov",
            { "So a script's first line may be `tap record`",
                "ends the app as `quit` does once the last command read has answered: a take in progress is "
                "finished into its `.mov`" },
            "printf 'tap record\\nwait 2\\n' | {APP} --offscreen --home {DIR} --automation",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                expectAnswers(o, { "ok", "ok" });
                // The take runs from its start to the quit: two seconds and, on a loaded machine, however
                // long the start took to be announced and the quit to reach the take.
                expectOneClipOf(o, 1.5, 30);
            } },
        { "a reader that goes (a script piped into head) ends the app as quit does: the take is finished",
            { "(`yes state`, say) wait in their pipe and cost the app nothing",
                "A reader that goes (a script piped into `head`, say)",
                "ends the app as `quit` does — a take in progress is finished" },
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
            { "a line longer than 4,096 characters", "is answered `error …` and the next line is read as usual" },
            "printf '%04097d\\nwait 2e-1\\nquit\\n' 0 | {APP} --offscreen --home {DIR} --automation",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                ASSERT_EQ(o.answers.size(), 3u) << o.errors;
                EXPECT_EQ(o.answers[0].rfind("error ", 0), 0u) << o.answers[0];
                EXPECT_EQ(o.answers[1], "ok");
                EXPECT_EQ(o.answers[2], "ok");
            } },
        { "--shortcut ID opens the camera with the preset applied and starts recording at once",
            { "`--shortcut ID` opens the camera with the stored preset `ID` applied and starts recording at once" },
            "printf 'wait-recording 1 60\\nwait 2\\nquit\\n' | {APP} --offscreen --home {DIR} --automation "
            "--shortcut QVMSettingsDefaultSettingsRealmIdentifier",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0);
                expectAnswers(o, { "ok", "ok", "ok" });
                // The take runs from its start to the quit: two seconds and however long the start took.
                expectOneClipOf(o, 1.5, 30);
            } },
        { "--demo --screenshot FILE writes the demo's screen",
            { "`--demo [--screenshot FILE]` shows the view toolkit's demo" },
            "{APP} --demo --screenshot {DIR}/demo.png",
            [](const Outcome& o) {
                EXPECT_EQ(o.status, 0) << o.errors;
                EXPECT_TRUE(isPNG(o.folder / "demo.png"));
            } },
    });
}

TEST(ReadmeExamples, SizesAndScalesAtTheirBoundsRunAndOneStepOutsideEndsWithStatus2)
{
    for (auto words : { "`--offscreen`, `--size WxH`, `--scale S` run without a window",
             "The size is 320x240 to 8192x8192 points and the scale 1 to 4; a value outside, or one that is not a "
             "plain number, ends the app with status 2 and says why." })
        EXPECT_TRUE(readmeSays(words)) << "README.md has lost the bounds of --size and --scale: it no longer says \""
                                       << words << "\"";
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
