/*
 * Implements a printf-like formatter over a vector of FormatArgument values, and a signature of
 * the argument kinds a format expects. parseConversion splits each '%' directive into its parts.
 * formatString picks the argument by explicit position or by a running counter. convert then
 * coerces it to the directive's kind and hands snprintf a rebuilt spec with a fixed length
 * modifier. formatSignature walks the same parse to give one letter per argument position.
 */
#include "platform/foundation/StringFormat.h"

#include <cstdio>
#include <optional>

namespace {

// One parsed conversion: "%[pos$][flags][width][.precision][length]conversion".
struct Conversion {
    size_t start = 0;
    size_t end = 0; // one past the conversion letter
    int position = 0; // 1-based when explicit, else 0
    std::string flags;
    std::string width;
    std::string precision; // with its leading '.', or empty
    std::string length;
    char conversion = 0;
    bool literalPercent = false;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Parses the conversion starting at `format[start] == '%'`; nullopt when malformed.
std::optional<Conversion> parseConversion(std::string_view format, size_t start)
{
    Conversion c;
    c.start = start;
    size_t i = start + 1;
    // Reads at most six digits, which keeps stoi in range. A seventh digit is then taken as the
    // conversion letter and fails, so "%1234567d" is malformed.
    auto digits = [&] {
        size_t b = i;
        while (i < format.size() && isDigit(format[i]) && i - b < 6)
            ++i;
        return std::string(format.substr(b, i - b));
    };
    if (i < format.size() && format[i] == '%') {
        c.literalPercent = true;
        c.end = i + 1;
        return c;
    }
    size_t save = i;
    std::string pos = digits();
    // A leading '0' is not a position: "%05d" rewinds, so '0' becomes a flag and 5 the width,
    // while "%0$d" ends on '$' and fails.
    if (!pos.empty() && i < format.size() && format[i] == '$' && pos[0] != '0') {
        c.position = std::stoi(pos);
        ++i;
    } else {
        i = save;
    }
    while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos)
        c.flags += format[i++];
    c.width = digits();
    if (i < format.size() && format[i] == '.') {
        ++i;
        c.precision = "." + digits();
    }
    // Two-letter modifiers come before their one-letter prefixes, so "hh" and "ll" are not read as
    // "h" or "l".
    static constexpr std::string_view lengths[] = { "hh", "ll", "h", "l", "q", "j", "z", "t", "L" };
    for (auto l : lengths) {
        if (format.substr(i, l.size()) == l) {
            c.length = l;
            i += l.size();
            break;
        }
    }
    // A trailing '%', or a letter outside the list as in "%k", yields nullopt.
    if (i >= format.size())
        return std::nullopt;
    char conv = format[i];
    if (std::string_view("diuoxXcsp@fFeEgGaA").find(conv) == std::string_view::npos)
        return std::nullopt;
    c.conversion = conv;
    c.end = i + 1;
    return c;
}

// These modifiers mark a 64-bit argument in the signature and skip narrowing in convert.
bool isWide(const std::string& length)
{
    return length == "l" || length == "ll" || length == "q" || length == "j" || length == "z" || length == "t";
}

// Wide integers get upper-case letters. The default case covers only the floating letters
// fFeEgGaA, since parsing allows nothing else.
char signatureLetter(const Conversion& c)
{
    switch (c.conversion) {
    case 'd':
    case 'i':
        return isWide(c.length) ? 'I' : 'i';
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return isWide(c.length) ? 'U' : 'u';
    case 'c':
        return 'c';
    case 's':
        return 's';
    case '@':
        return '@';
    case 'p':
        return 'p';
    default:
        return 'f';
    }
}

std::string printfSpec(const Conversion& c, std::string_view length, char conversion)
{
    return "%" + c.flags + c.width + c.precision + std::string(length) + conversion;
}

// Formats into a 128-byte buffer first. When snprintf reports a longer result, for example 200
// characters, it formats again into 201 bytes for the terminator and trims to 200. A negative
// result gives an empty string.
template <typename T> std::string printOne(const std::string& spec, T value)
{
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof buffer)
        return std::string(buffer, n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Strings pass through, integers print in decimal and doubles go through Value::formatNumber. The
// remaining alternative is read as a pointer.
std::string describe(const FormatArgument::Storage& arg)
{
    if (auto* s = std::get_if<std::string>(&arg))
        return *s;
    if (auto* i = std::get_if<std::int64_t>(&arg))
        return std::to_string(*i);
    if (auto* u = std::get_if<std::uint64_t>(&arg))
        return std::to_string(*u);
    if (auto* d = std::get_if<double>(&arg))
        return Value::formatNumber(*d);
    return printOne("%p", std::get<const void*>(arg));
}

std::int64_t asSigned(const FormatArgument::Storage& arg)
{
    if (auto* i = std::get_if<std::int64_t>(&arg))
        return *i;
    if (auto* u = std::get_if<std::uint64_t>(&arg))
        return static_cast<std::int64_t>(*u);
    if (auto* d = std::get_if<double>(&arg)) {
        // Out-of-range casts are undefined; clamp first.
        if (!(*d == *d))
            return 0;
        // NaN has already failed the self-comparison and given 0. 9.2e18 lies just inside the
        // 64-bit range, so larger magnitudes saturate instead of being cast.
        if (*d >= 9.2e18)
            return INT64_MAX;
        if (*d <= -9.2e18)
            return INT64_MIN;
        return static_cast<std::int64_t>(*d);
    }
    if (auto* s = std::get_if<std::string>(&arg))
        return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

double asDouble(const FormatArgument::Storage& arg)
{
    if (auto* i = std::get_if<std::int64_t>(&arg))
        return static_cast<double>(*i);
    if (auto* u = std::get_if<std::uint64_t>(&arg))
        return static_cast<double>(*u);
    if (auto* d = std::get_if<double>(&arg))
        return *d;
    if (auto* s = std::get_if<std::string>(&arg))
        return std::strtod(s->c_str(), nullptr);
    return 0;
}

std::string convert(const Conversion& c, const FormatArgument::Storage& arg)
{
    switch (c.conversion) {
    case 'd':
    case 'i': {
        std::int64_t v = asSigned(arg);
        // The value is narrowed to the type the length modifier names, then always printed through
        // "ll": "%hhd" of 300 prints 44, and "%d" of 2^32 + 5 prints 5.
        if (c.length == "hh")
            v = static_cast<signed char>(v);
        else if (c.length == "h")
            v = static_cast<short>(v);
        else if (!isWide(c.length))
            v = static_cast<int>(v);
        return printOne(printfSpec(c, "ll", c.conversion), static_cast<long long>(v));
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        std::uint64_t v = static_cast<std::uint64_t>(asSigned(arg));
        if (auto* u = std::get_if<std::uint64_t>(&arg))
            v = *u;
        if (c.length == "hh")
            v = static_cast<unsigned char>(v);
        else if (c.length == "h")
            v = static_cast<unsigned short>(v);
        else if (!isWide(c.length))
            v = static_cast<unsigned>(v);
        return printOne(printfSpec(c, "ll", c.conversion), static_cast<unsigned long long>(v));
    }
    case 'c': {
        // A string argument prints its first character through %s, so width and flags still apply:
        // "%c" of "abc" gives "a".
        if (auto* s = std::get_if<std::string>(&arg))
            return printOne(printfSpec(c, "", 's'), s->substr(0, 1).c_str());
        return printOne(printfSpec(c, "", 'c'), static_cast<int>(static_cast<unsigned char>(asSigned(arg))));
    }
    case 's':
    case '@':
        return printOne(printfSpec(c, "", 's'), describe(arg).c_str());
    case 'p':
        // Pointers print with a bare "%p", which drops flags and width. Other kinds print as
        // describe gives them.
        if (auto* p = std::get_if<const void*>(&arg))
            return printOne("%p", *p);
        return describe(arg);
    default:
        return printOne(printfSpec(c, "", c.conversion), asDouble(arg));
    }
}

} // namespace

std::string formatString(std::string_view format, const std::vector<FormatArgument>& arguments)
{
    std::string out;
    out.reserve(format.size() + 16);
    size_t next = 0; // the next sequential argument
    size_t i = 0;
    while (i < format.size()) {
        size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        auto c = parseConversion(format, percent);
        if (!c) {
            // Not a conversion we know: keep the text as written.
            out += '%';
            // Only the '%' is consumed, so the next pass copies the text after it: "100%k" stays
            // "100%k".
            i = percent + 1;
            continue;
        }
        i = c->end;
        if (c->literalPercent) {
            out += '%';
            continue;
        }
        // The counter advances only for directives without a position, so in "%2$s %s" the second
        // directive takes argument 0. An index past the end of the arguments prints nothing.
        size_t index = c->position > 0 ? static_cast<size_t>(c->position - 1) : next++;
        if (index < arguments.size())
            out += convert(*c, arguments[index].storage());
    }
    return out;
}

std::string formatSignature(std::string_view format)
{
    std::vector<char> byPosition;
    size_t next = 0;
    size_t i = 0;
    while ((i = format.find('%', i)) != std::string_view::npos) {
        auto c = parseConversion(format, i);
        if (!c) {
            // Printed as written by formatString, so it takes no argument.
            ++i;
            continue;
        }
        i = c->end;
        if (c->literalPercent)
            continue;
        size_t index = c->position > 0 ? static_cast<size_t>(c->position - 1) : next++;
        // A conflict, or an index of 64 or more, returns "?" and the offset of that directive's
        // '%': "%1$d %1$ld" gives "?5".
        if (index >= 64)
            return "?" + std::to_string(c->start);
        if (byPosition.size() <= index)
            byPosition.resize(index + 1, 0);
        char letter = signatureLetter(*c);
        if (byPosition[index] && byPosition[index] != letter)
            return "?" + std::to_string(c->start);
        byPosition[index] = letter;
    }
    std::string signature;
    // Positions that no directive names show as '-': "%3$d" alone gives "--i".
    for (char letter : byPosition)
        signature += letter ? letter : '-';
    return signature;
}
