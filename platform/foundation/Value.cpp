/*
 * Implements Value, a variant of null, bool, integer, double, string, Data, Date, or a shared
 * array or dictionary, together with Date::now. Readers do not fail on the wrong kind: each to*
 * accessor returns its fallback or a shared empty constant, and the subscripts return a shared
 * null, so chained lookups on absent keys yield null. Arrays and dictionaries are shared between
 * copies and copied on write, since set, remove and append clone the container when use_count
 * shows another owner. description renders values as property-list-like text, which FormatArgument
 * uses for "%@".
 */
#include "platform/foundation/Value.h"

#include <charconv>
#include <chrono>
#include <cmath>

Date Date::now()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromUnixTime(std::chrono::duration<double>(since).count());
}

namespace {
// These let toArray, toDictionary, toData and the subscripts return references when the value
// holds another kind; they live for the whole program, so those references stay valid.
const ValueArray emptyArray;
const ValueDictionary emptyDictionary;
const Data emptyData;
const Value nullValue;
}

// Round-trips a finite float through its shortest decimal form, so 0.1f is stored as the double
// 0.1 rather than 0.100000001490116…; non-finite floats are widened directly.
Value::Value(float f)
{
    if (!std::isfinite(f)) {
        m_v = static_cast<double>(f);
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    m_v = d;
}

bool Value::toBool(bool fallback) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v);
    case Type::Integer: return std::get<std::int64_t>(m_v) != 0;
    case Type::Double: return std::get<double>(m_v) != 0;
    default: return fallback;
    }
}

std::int64_t Value::toInteger(std::int64_t fallback) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Integer: return std::get<std::int64_t>(m_v);
    case Type::Double: {
        double d = std::get<double>(m_v);
        // NaN, infinities and doubles at or beyond ±9.2e18 give the fallback instead of an
        // out-of-range cast; others truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return fallback;
        return static_cast<std::int64_t>(d);
    }
    default: return fallback;
    }
}

double Value::toDouble(double fallback) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(m_v));
    case Type::Double: return std::get<double>(m_v);
    default: return fallback;
    }
}

std::string Value::toString(const std::string& fallback) const
{
    // Only a stored string converts; numbers are not turned into text here, description does that.
    if (auto* s = std::get_if<std::string>(&m_v))
        return *s;
    return fallback;
}

const Data& Value::toData() const
{
    if (auto* d = std::get_if<::Data>(&m_v))
        return *d;
    return emptyData;
}

Date Value::toDate(::Date fallback) const
{
    if (auto* d = std::get_if<::Date>(&m_v))
        return *d;
    return fallback;
}

const ValueArray& Value::toArray() const
{
    if (auto* a = std::get_if<std::shared_ptr<ValueArray>>(&m_v))
        return **a;
    return emptyArray;
}

const ValueDictionary& Value::toDictionary() const
{
    if (auto* d = std::get_if<std::shared_ptr<ValueDictionary>>(&m_v))
        return **d;
    return emptyDictionary;
}

// integer() is exact, so a double 3.0 gives nullopt, whereas number() also takes integers (3 gives
// 3.0); neither accepts a bool.
std::optional<std::int64_t> Value::integer() const
{
    if (auto* i = std::get_if<std::int64_t>(&m_v))
        return *i;
    return std::nullopt;
}

std::optional<double> Value::number() const
{
    if (auto* i = std::get_if<std::int64_t>(&m_v))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&m_v))
        return *d;
    return std::nullopt;
}

const std::string* Value::string() const { return std::get_if<std::string>(&m_v); }

const Value& Value::operator[](const std::string& key) const
{
    auto& d = toDictionary();
    auto it = d.find(key);
    // A missing key, or a value that is not a dictionary, yields the shared null, so v["a"]["b"]
    // on absent keys is null.
    return it == d.end() ? nullValue : it->second;
}

const Value& Value::operator[](size_t index) const
{
    auto& a = toArray();
    return index < a.size() ? a[index] : nullValue;
}

bool Value::contains(const std::string& key) const { return toDictionary().count(key) != 0; }

size_t Value::count() const
{
    if (isArray())
        return toArray().size();
    if (isDictionary())
        return toDictionary().size();
    return 0;
}

void Value::set(const std::string& key, Value v)
{
    // A value of any other kind is replaced, so set on a string leaves a dictionary with one
    // entry.
    if (!isDictionary()) {
        m_v = std::make_shared<ValueDictionary>();
    }
    auto& ptr = std::get<std::shared_ptr<ValueDictionary>>(m_v);
    // Copy on write: a use_count above one means another Value shares this dictionary, so it is
    // cloned first and the other copy keeps its old contents.
    if (ptr.use_count() > 1)
        ptr = std::make_shared<ValueDictionary>(*ptr);
    (*ptr)[key] = std::move(v);
}

void Value::remove(const std::string& key)
{
    if (!isDictionary())
        return;
    auto& ptr = std::get<std::shared_ptr<ValueDictionary>>(m_v);
    if (ptr.use_count() > 1)
        ptr = std::make_shared<ValueDictionary>(*ptr);
    ptr->erase(key);
}

void Value::append(Value v)
{
    // As in set, a non-array becomes an empty array, and a shared array is cloned before the push.
    if (!isArray())
        m_v = std::make_shared<ValueArray>();
    auto& ptr = std::get<std::shared_ptr<ValueArray>>(m_v);
    if (ptr.use_count() > 1)
        ptr = std::make_shared<ValueArray>(*ptr);
    ptr->push_back(std::move(v));
}

std::string Value::formatNumber(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    // Whole numbers under 1e15 in magnitude print as integers, so 3.0 gives "3"; larger or
    // fractional values take the shortest round-trip form.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
        return std::string(buf, r.ptr);
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

namespace {
// Text made only of letters, digits and _ . $ / : - prints bare; anything else, including the
// empty string, is quoted.
bool needsQuotes(const std::string& s)
{
    if (s.empty())
        return true;
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c == ':' || c == '-'))
            return true;
    }
    return false;
}

std::string quoted(const std::string& s)
{
    if (!needsQuotes(s))
        return s;
    std::string out = "\"";
    for (char c : s) {
        // Only quotes, backslashes and newlines are escaped, a newline becoming the two characters
        // \n.
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}
}

std::string Value::description() const
{
    switch (type()) {
    case Type::Null: return "<null>";
    case Type::Bool: return std::get<bool>(m_v) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<std::int64_t>(m_v));
    case Type::Double: return formatNumber(std::get<double>(m_v));
    case Type::String: return std::get<std::string>(m_v);
    case Type::Data: {
        static const char* hex = "0123456789abcdef";
        std::string out = "<";
        auto& d = std::get<::Data>(m_v);
        for (size_t i = 0; i < d.size(); ++i) {
            // Bytes print as lower-case hex in groups of four, e.g. bytes 01 02 03 04 05 give
            // <01020304 05>.
            if (i && i % 4 == 0)
                out += ' ';
            out += hex[d[i] >> 4];
            out += hex[d[i] & 15];
        }
        return out + ">";
    }
    // A Date prints as its seconds since the reference date, through formatNumber.
    case Type::Date: return formatNumber(std::get<::Date>(m_v).secondsSinceReferenceDate);
    case Type::Array: {
        auto& a = toArray();
        if (a.empty())
            return "()";
        std::string out = "(";
        for (size_t i = 0; i < a.size(); ++i) {
            out += i ? ", " : "";
            // A string on its own prints raw, but strings inside containers are quoted, so commas
            // and spaces in them cannot blur element boundaries.
            out += a[i].isString() ? quoted(a[i].toString()) : a[i].description();
        }
        return out + ")";
    }
    case Type::Dictionary: {
        // An empty dictionary prints "{ }", while an empty array prints "()".
        std::string out = "{";
        for (auto& [k, v] : toDictionary())
            out += " " + quoted(k) + " = " + (v.isString() ? quoted(v.toString()) : v.description()) + ";";
        return out + " }";
    }
    }
    return {};
}

bool Value::operator==(const Value& other) const
{
    // Different kinds are equal only when both are non-bool numbers equal as doubles, so integer 2
    // equals double 2.0, but true never equals 1.
    if (type() != other.type()) {
        if (isNumber() && other.isNumber() && !isBool() && !other.isBool())
            return toDouble() == other.toDouble();
        return false;
    }
    switch (type()) {
    // Containers compare by contents, not by the shared pointer, so separately built equal arrays
    // are ==.
    case Type::Array: return toArray() == other.toArray();
    case Type::Dictionary: return toDictionary() == other.toDictionary();
    default: return m_v == other.m_v;
    }
}
