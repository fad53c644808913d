/*
 * Both parsers run std::from_chars over the whole text and turn each refusal into a
 * PlatformErrorDomain error with code 1, checking the syntax first and the range second, so the
 * message tells which of the two failed.
 */
#include "platform/foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace {

// Printable in a one-line message whatever the text holds.
std::string quoted(std::string_view text)
{
    constexpr std::size_t Shown = 40;
    std::string shown;
    // At most 40 characters are shown, with control characters and DEL as '?': a 50-character text
    // shows its first 40 followed by "...".
    for (char c : text.substr(0, Shown))
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (text.size() > Shown)
        shown += "...";
    return shown.empty() ? "\"\"" : shown;
}

std::string written(double value)
{
    // Default stream formatting, six significant digits: a bound of 1e7 prints as 1e+07.
    std::ostringstream out;
    out << value;
    return out.str();
}

Error numberError(std::string message)
{
    return Error(PlatformErrorDomain, 1, std::move(message));
}

} // namespace

ErrorOr<double> NumberText::parse(std::string_view text, double minimum, double maximum)
{
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars takes "nan" and "inf"; a person's number is neither.
    if (text.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range)
        || !std::isfinite(value))
        return numberError(quoted(text) + " is not a number");
    // For "1e999" from_chars reports result_out_of_range and leaves value at 0, which passes the
    // finite check above, so it is reported as out of range rather than as not a number.
    if (error == std::errc::result_out_of_range || !(value >= minimum && value <= maximum))
        return numberError(quoted(text) + " is not between " + written(minimum) + " and " + written(maximum));
    return value;
}

ErrorOr<long long> NumberText::parseInteger(std::string_view text, long long minimum, long long maximum)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // Only decimal digits with an optional minus sign are taken, so "12.5" stops at the dot and
    // "+3" at the plus, and both are refused as not whole numbers.
    if (text.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return numberError(quoted(text) + " is not a whole number");
    if (error == std::errc::result_out_of_range || value < minimum || value > maximum)
        return numberError(
            quoted(text) + " is not between " + std::to_string(minimum) + " and " + std::to_string(maximum));
    return value;
}
