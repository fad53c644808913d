#pragma once
// NumberText: reads a number written by a person (a command-line option, an
// automation line) and checks it is finite and within the range its user
// allows.  Plain decimal notation only ("12", "-0.5", "2e3"): no hexadecimal,
// no "nan" or "inf", no leading or trailing blanks, so every reader of such
// text refuses the same things with the same message.
//
// Threading: stateless; safe from any thread.

#include "platform/foundation/Error.h"

#include <string_view>

namespace NumberText {

// A number between `minimum` and `maximum`, both included.  The error's
// description names the text and the range ("nan is not a number", "-1 is not
// between 1 and 4").
ErrorOr<double> parse(std::string_view text, double minimum, double maximum);

// A whole number between `minimum` and `maximum`, both included.
ErrorOr<long long> parseInteger(std::string_view text, long long minimum, long long maximum);

} // namespace NumberText
