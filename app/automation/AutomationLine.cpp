/*
 * Checks one automation line before it runs. The line must be short enough and contain no control
 * characters. It is split into blank-separated words, and its first word is looked up in a fixed
 * table of grammars whose slots give each argument's kind, whether it may be left out, its numeric
 * range and how many numbers it may take. check walks the slots in order, consuming words, and
 * returns the first refusal. read pulls one newline-terminated line from a stream and keeps just
 * enough of it that parse can refuse it as too long. A command not in the table passes with only
 * the length and character checks.
 */
#include "app/automation/AutomationLine.h"

#include "platform/foundation/NumberText.h"

#include <istream>
#include <vector>

namespace {

// Word accepts any token; Number and Integer must parse within the slot's range; Text takes the
// rest of the line unchecked.
enum class Kind { Word, Number, Integer, Text };

// The range fields matter only for Number and Integer slots; `optional` lets the words run out at
// this slot.
struct Slot {
    Kind kind;
    bool optional = false;
    double minimum = 0;
    double maximum = 0;
    // How many numbers the slot takes at the most (more than one: they are its last words).
    std::size_t maximumCount = 1;
    // Said instead of the usage when a number here is refused.
    const char* refusal = nullptr;
};

// `usage` begins every refusal for this command, except when a slot has its own `refusal`.
struct Grammar {
    const char* command;
    const char* usage;
    std::vector<Slot> slots;
};

// Points: far beyond any window, so a number past them is a mistake.
constexpr double Coordinate = 100000;
constexpr double Day = AutomationLine::MaximumWaitSeconds;
// Gesture is 60 seconds, so a press takes at most 60 × 20 = 1200 forces.
constexpr double Gesture = AutomationLine::MaximumGestureSeconds;
// A press holds each force for a twentieth of a second.
constexpr std::size_t PressSteps = std::size_t(Gesture) * 20;

Slot word()
{
    return { Kind::Word };
}
Slot optionalWord()
{
    return { Kind::Word, true };
}
// Optional, so a text command with nothing after it passes the check.
Slot text()
{
    return { Kind::Text, true };
}
Slot number(double minimum, double maximum)
{
    return { Kind::Number, false, minimum, maximum };
}
Slot optionalNumber(double minimum, double maximum)
{
    return { Kind::Number, true, minimum, maximum };
}
Slot coordinate()
{
    return number(-Coordinate, Coordinate);
}
// A point inside an element, from 0 to 1 on each axis, which may be left out.
Slot fraction()
{
    return optionalNumber(0, 1);
}

const std::vector<Grammar>& grammars()
{
    // Built once on first use; lookup takes the first entry whose command matches.
    static const std::vector<Grammar> all {
        { "wait", "wait SECONDS", { optionalNumber(0, Day) } },
        { "wait-preview", "wait-preview [TIMEOUT]", { optionalNumber(0, Day) } },
        { "wait-splash", "wait-splash [TIMEOUT]", { optionalNumber(0, Day) } },
        { "wait-recording", "wait-recording 0|1 [TIMEOUT]", { { Kind::Integer, true, 0, 1 }, optionalNumber(0, Day) } },
        { "wait-state", "wait-state TOKEN [TIMEOUT]", { optionalWord(), optionalNumber(0, Day) } },
        { "wait-id", "wait-id ID [TIMEOUT]", { optionalWord(), optionalNumber(0, Day) } },
        { "tap", "tap NAME", { optionalWord() } },
        { "tap-at", "tap-at X Y", { coordinate(), coordinate() } },
        { "tap-id", "tap-id ID [FX FY]", { word(), fraction(), fraction() } },
        { "drag-id", "drag-id ID DX DY [SECONDS [FX FY]]",
            { word(), coordinate(), coordinate(), optionalNumber(0, Gesture), fraction(), fraction() } },
        { "press-drag-id", "press-drag-id ID DX DY [HOLD [FX FY]]",
            { word(), coordinate(), coordinate(), optionalNumber(0, Gesture), fraction(), fraction() } },
        { "describe-id", "describe-id ID", { word() } },
        { "frame-id", "frame-id ID", { word() } },
        { "screenshot", "screenshot PATH", { word() } },
        { "press", "press NAME F1 F2 ...",
            { optionalWord(),
                { Kind::Number, true, 0, 1, PressSteps, "forces are fractions of the maximum, 0 to 1" } } },
        { "swipe", "swipe X Y up|down|left|right", { coordinate(), coordinate(), word() } },
        { "double-tap", "double-tap X Y", { coordinate(), coordinate() } },
        { "press-drag", "press-drag X1 Y1 X2 Y2 HOLD",
            { coordinate(), coordinate(), coordinate(), coordinate(), number(0, Gesture) } },
        { "pinch", "pinch X Y FROM TO", { coordinate(), coordinate(), number(1, Coordinate), number(1, Coordinate) } },
        { "tap-help", "tap-help N", { { Kind::Integer, false, 0, 1000 } } },
        { "type", "type TEXT", { text() } },
        { "feedback", "feedback SUBJECT", { text() } },
        { "tap-button", "tap-button TITLE", { text() } },
    };
    return all;
}

// A newline is not blank: it counts as a control character in parse.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Runs of blanks separate words and leading or trailing blanks give no empty words: "  tap-at  10
// 20" gives "tap-at", "10", "20".
std::vector<std::string_view> wordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        std::size_t end = at;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

Error refused(std::string message)
{
    // Every refusal uses code 1 of the platform domain; only the message tells refusals apart.
    return Error(PlatformErrorDomain, 1, std::move(message));
}

// Whether `words` (the arguments) fit `grammar`; the refusal otherwise.
std::optional<Error> check(const Grammar& grammar, const std::vector<std::string_view>& words)
{
    // Index of the next unconsumed argument, shared by all slots in turn.
    std::size_t next = 0;
    auto refuse = [&](const Slot* slot, const std::string& why) {
        return refused(slot && slot->refusal ? slot->refusal : std::string(grammar.usage) + ": " + why);
    };
    for (auto& slot : grammar.slots) {
        // A Text slot swallows whatever is left, so no later check runs.
        if (slot.kind == Kind::Text)
            return std::nullopt;
        if (next == words.size()) {
            // Running out at an optional slot ends the check successfully, so any slots after it
            // are treated as left out too.
            if (slot.optional)
                return std::nullopt;
            // For "tap-at 10", the second coordinate finds no word: "tap-at X Y: an argument is
            // missing".
            return refuse(nullptr, "an argument is missing");
        }
        std::size_t taken = 0;
        do {
            // In "press B 0.5 0.2", the force slot takes 0.5 and then 0.2; a 1201st force would be
            // refused here.
            if (++taken > slot.maximumCount)
                return refuse(nullptr, "more than " + std::to_string(slot.maximumCount) + " numbers");
            auto word = words[next++];
            std::optional<Error> wrong;
            if (slot.kind == Kind::Number) {
                if (auto value = NumberText::parse(word, slot.minimum, slot.maximum); value.isError())
                    wrong = value.error();
            } else if (slot.kind == Kind::Integer) {
                auto value = NumberText::parseInteger(word, (long long)slot.minimum, (long long)slot.maximum);
                if (value.isError())
                    wrong = value.error();
            }
            if (wrong)
                return refuse(&slot, wrong->localizedDescription);
        } while (slot.maximumCount > 1 && next < words.size());
    }
    // Words left after the last slot, such as "tap-at 1 2 3", are refused.
    if (next < words.size())
        return refuse(nullptr, "too many arguments");
    return std::nullopt;
}

} // namespace

ErrorOr<AutomationLine> AutomationLine::parse(std::string_view line)
{
    // read keeps at most 4097 characters, so an endless line arrives here as 4097 characters and
    // is refused.
    if (line.size() > MaximumLength)
        return refused("line longer than " + std::to_string(MaximumLength) + " characters");
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        // Space, tab and carriage return are allowed; a NUL, a newline or DEL refuses the whole
        // line.
        if ((byte < 0x20 && !isBlank(c)) || byte == 0x7f)
            return refused("line holds a control character");
    }
    auto words = wordsOf(line);
    AutomationLine parsed;
    // A blank line parses with an empty command and empty arguments.
    if (words.empty())
        return parsed;
    parsed.command = std::string(words.front());
    // The arguments start right after the first word and keep the blanks that follow it: "type
    // hi" gives arguments "  hi".
    auto rest = line.substr(std::size_t(words.front().data() + words.front().size() - line.data()));
    parsed.arguments = std::string(rest);
    words.erase(words.begin());
    // Only the first matching grammar is checked; a command not in the table is returned
    // unchecked.
    for (auto& grammar : grammars()) {
        if (parsed.command != grammar.command)
            continue;
        if (auto wrong = check(grammar, words))
            return *wrong;
        break;
    }
    return parsed;
}

bool AutomationLine::read(std::istream& in, std::string& line)
{
    line.clear();
    bool any = false;
    // Reads byte by byte so it can stop at the newline without buffering past it.
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        any = true;
        // The newline is consumed but not stored; a carriage return before it stays and counts as
        // a blank.
        if (c == '\n')
            return true;
        // Past the cap, bytes are still read and dropped, so the next call starts on the following
        // line.
        if (line.size() <= MaximumLength)
            line.push_back(char(c));
    }
    // A last line without a newline still counts; only an end with no bytes at all returns false.
    return any;
}
