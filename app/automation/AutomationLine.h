#pragma once
// AutomationLine: one line of the automation channel, checked before anything
// runs.  A line is refused when it is longer than MaximumLength, holds a
// control character (a NUL byte among them), or gives one of the recorder's
// words an argument it cannot take: a missing one, or a number that is not
// finite or lies beyond the word's bound.  Waits and timeouts are bounded by
// a day, touches by what a hand could do in a minute.  Words of other screens
// that the table does not know pass as they are and are checked where they run.
//
// Parsing runs nothing, so a refused line is answered at once
// and the parser can be tried on any input by itself.
//
// Threading: stateless; any thread.

#include "platform/foundation/Error.h"

#include <iosfwd>
#include <string>
#include <string_view>

struct AutomationLine {
    static constexpr std::size_t MaximumLength = 4096;
    static constexpr double MaximumWaitSeconds = 24 * 3600;
    static constexpr double MaximumGestureSeconds = 60;

    // The first word; empty for a blank line.
    std::string command;
    // The rest of the line as written: the running word reads its arguments from it.
    std::string arguments;

    // The error's description is the answer's text after "error ".
    static ErrorOr<AutomationLine> parse(std::string_view line);

    // Reads up to the next newline (or the end) into `line`, keeping no more
    // than MaximumLength + 1 characters, so an endless line costs no memory
    // and still parses as too long.  False at the end of the input.
    static bool read(std::istream& in, std::string& line);
};
