// The automation channel's lines are checked before anything runs: every
// number finite and within its word's bound, no control characters, no
// endless lines.
#include "app/automation/AutomationLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds `text` repeated `times` times; the table uses it to make a press line of 1201 numbers,
// one more than the limit its refusal names.
std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

} // namespace

TEST(AutomationLine, NumbersOutOfBoundAndBrokenLinesAreRefusedWithTheReason)
{
    // Each case pairs a line with either nothing, meaning parse must accept it, or a prefix that
    // the refusal's description must start with; checking only a prefix lets a case stop at words
    // such as "is not between" and leave out the bounds.
    struct Case {
        std::string line;
        // Empty when the line is taken; else the start of the refusal.
        std::string refusal;
    } cases[] = {
        { "wait 0.5", "" },
        { "wait 86400", "" },
        { "wait", "" },
        { "wait inf", "wait SECONDS: inf is not a number" },
        { "wait nan", "wait SECONDS: nan is not a number" },
        { "wait 1e30", "wait SECONDS: 1e30 is not between 0 and 86400" },
        { "wait -1", "wait SECONDS: -1 is not between" },
        { "wait 0x10", "wait SECONDS: 0x10 is not a number" },
        { "wait 1 2", "wait SECONDS: too many arguments" },
        { "wait-recording 1 30", "" },
        { "wait-recording 1 1e30", "wait-recording 0|1 [TIMEOUT]: 1e30 is not between" },
        { "wait-recording 2", "wait-recording 0|1 [TIMEOUT]: 2 is not between 0 and 1" },
        { "wait-preview inf", "wait-preview [TIMEOUT]: inf is not a number" },
        { "wait-state alert=1 1e300", "wait-state TOKEN [TIMEOUT]: 1e300 is not between" },
        { "wait-id record 10", "" },
        { "drag-id focus 0 -120 0.5", "" },
        { "drag-id player.scrubber 300 0 0.3 0.25 0.5", "" },
        { "drag-id focus 0 0 1000000", "drag-id ID DX DY [SECONDS [FX FY]]: 1000000 is not between 0 and 60" },
        { "drag-id focus nan 0", "drag-id ID DX DY [SECONDS [FX FY]]: nan is not a number" },
        { "drag-id focus 0", "drag-id ID DX DY [SECONDS [FX FY]]: an argument is missing" },
        { "drag-id focus 0 0 1 2 0.5", "drag-id ID DX DY [SECONDS [FX FY]]: 2 is not between 0 and 1" },
        { "press-drag-id sequence.row.3 0 -100 1e9", "press-drag-id ID DX DY [HOLD [FX FY]]: 1e9 is not between" },
        { "press-drag 640 400 640 310 1.0", "" },
        { "press-drag 640 400 640 310 100", "press-drag X1 Y1 X2 Y2 HOLD: 100 is not between 0 and 60" },
        { "tap-at 1e400 10", "tap-at X Y: 1e400 is not between" },
        { "tap-id record 0.5 inf", "tap-id ID [FX FY]: inf is not a number" },
        { "pinch 640 360 100 -5", "pinch X Y FROM TO: -5 is not between" },
        { "swipe 500 300 right", "" },
        { "swipe nan 300 right", "swipe X Y up|down|left|right: nan is not a number" },
        { "press settings 0.5 1", "" },
        { "press settings 2", "forces are fractions of the maximum, 0 to 1" },
        { "press settings" + repeated(" 1", 1201), "press NAME F1 F2 ...: more than 1200 numbers" },
        { "tap-help 9", "" },
        { "tap-help 9.5", "tap-help N: 9.5 is not a whole number" },
        { "type two words", "" },
        { "", "" },
        { "   ", "" },
        { "wait 1\r", "" },
        { std::string("foo\0bar", 7), "line holds a control character" },
        { "state\x1b[2J", "line holds a control character" },
        { std::string(4096, 'x'), "" },
        { std::string(4097, 'x'), "line longer than 4096 characters" },
    };
    for (auto& c : cases) {
        auto parsed = AutomationLine::parse(c.line);
        // Failure messages show only the first 60 characters, since two cases hold lines of over
        // 4000 characters.
        std::string shown = c.line.substr(0, 60);
        if (c.refusal.empty()) {
            EXPECT_FALSE(parsed.isError()) << shown << ": " << parsed.error().localizedDescription;
        } else {
            ASSERT_TRUE(parsed.isError()) << shown;
            // rfind from position 0 can only match at the very start, so it returns 0 exactly when
            // the description begins with the expected refusal.
            EXPECT_EQ(parsed.error().localizedDescription.rfind(c.refusal, 0), 0u)
                << shown << ": " << parsed.error().localizedDescription;
        }
    }
    // An accepted line splits into the command word and the rest of the line, and the rest keeps
    // its leading space as it stands.
    auto parsed = AutomationLine::parse("drag-id focus 0 -120 0.5");
    ASSERT_FALSE(parsed.isError());
    EXPECT_EQ(parsed->command, "drag-id");
    EXPECT_EQ(parsed->arguments, " focus 0 -120 0.5");
}

TEST(AutomationLine, ReadingKeepsEveryLineBoundedAndMakesOneLineOfEachWhateverItHolds)
{
    // A line of 2^20 characters, far past MaximumLength, checks that reading stops storing an
    // endless line's characters yet still consumes them up to its newline, since the next line
    // read is "state".
    std::string endless(1 << 20, 'y');
    // The input holds a NUL inside a line, the endless line, an empty line and a last line that
    // has no newline.
    std::istringstream in(std::string("foo\0bar\n", 8) + endless + "\nstate\n\nlast");
    std::vector<std::string> lines;
    for (std::string line; AutomationLine::read(in, line);)
        lines.push_back(line);
    // Five lines: the empty line is kept rather than skipped, and "last" counts even though no
    // newline ends it.
    ASSERT_EQ(lines.size(), 5u);
    // read lets the NUL through unchanged; refusing it is left to parse.
    EXPECT_EQ(lines[0], std::string("foo\0bar", 7));
    EXPECT_EQ(lines[1].size(), AutomationLine::MaximumLength + 1) << "kept just long enough to be refused";
    EXPECT_TRUE(AutomationLine::parse(lines[1]).isError());
    EXPECT_EQ(lines[2], "state");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "last");
}
