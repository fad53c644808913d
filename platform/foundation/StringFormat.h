#pragma once
// printf-style formatting with the "%@" object conversion that the app's
// messages use ("failed to add video input: %@", "frame rate %1.0f").  The
// arguments are typed values, not a va_list, so a format string that does not
// match its arguments prints something sensible instead of reading garbage:
// a missing argument prints nothing, "%n" is never honoured, and a number given
// for "%@" or text given for "%d" is converted.  Positional conversions
// ("%2$@") are supported so translations may reorder arguments.
//
// Threading: pure functions, safe from any thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class FormatArgument {
public:
    FormatArgument(bool b)
        : m_v(static_cast<std::int64_t>(b))
    {
    }
    FormatArgument(char c)
        : m_v(static_cast<std::int64_t>(c))
    {
    }
    FormatArgument(int i)
        : m_v(static_cast<std::int64_t>(i))
    {
    }
    FormatArgument(long i)
        : m_v(static_cast<std::int64_t>(i))
    {
    }
    FormatArgument(long long i)
        : m_v(static_cast<std::int64_t>(i))
    {
    }
    FormatArgument(unsigned i)
        : m_v(static_cast<std::uint64_t>(i))
    {
    }
    FormatArgument(unsigned long i)
        : m_v(static_cast<std::uint64_t>(i))
    {
    }
    FormatArgument(unsigned long long i)
        : m_v(static_cast<std::uint64_t>(i))
    {
    }
    FormatArgument(float d)
        : m_v(static_cast<double>(d))
    {
    }
    FormatArgument(double d)
        : m_v(d)
    {
    }
    FormatArgument(const char* s)
        : m_v(s ? std::string(s) : std::string("(null)"))
    {
    }
    FormatArgument(std::string s)
        : m_v(std::move(s))
    {
    }
    FormatArgument(std::string_view s)
        : m_v(std::string(s))
    {
    }
    FormatArgument(const Value& v)
        : m_v(v.description())
    {
    }
    FormatArgument(const Error& e)
        : m_v(e.description())
    {
    }
    FormatArgument(const void* p)
        : m_v(p)
    {
    }

    using Storage = std::variant<std::int64_t, std::uint64_t, double, std::string, const void*>;
    const Storage& storage() const { return m_v; }

private:
    Storage m_v;
};

// Formats `format` with `arguments`.
std::string formatString(std::string_view format, const std::vector<FormatArgument>& arguments);

template <typename... Args> std::string format(std::string_view fmt, Args&&... args)
{
    return formatString(fmt, std::vector<FormatArgument> { FormatArgument(std::forward<Args>(args))... });
}

// The conversions a format string takes, in argument order: one letter per
// argument for its kind ('i' integer, 'I' 64-bit integer, 'u'/'U' unsigned,
// 'f' floating, 'c' character, 's' C text, '@' object, 'p' pointer).  Two
// format strings with the same signature read the same arguments the same way.
// A '%' that starts no known conversion is text and takes no argument; one
// argument read as two different kinds makes the signature start with "?".
std::string formatSignature(std::string_view format);
