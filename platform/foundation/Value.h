#pragma once
// Value: the property-list/JSON-like variant that crosses module boundaries —
// user info of errors and notifications, preferences, archives, analytics
// parameters.  Null, bool, integer, double, string, data, date, array, dictionary.
// Dictionaries keep their keys sorted (like a property list written to disk).
// A plain value: copy it freely across threads.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class Value;
using ValueArray = std::vector<Value>;
using ValueDictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

// Seconds since the 2001-01-01 00:00:00 UTC reference date.
struct Date {
    double secondsSinceReferenceDate = 0;
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;

    static Date now();
    static Date fromUnixTime(double seconds) { return { seconds - 978307200.0 }; }
    double unixTime() const { return secondsSinceReferenceDate + 978307200.0; }
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) { }
    Value(bool b) : m_v(b) { }
    Value(int i) : m_v(static_cast<std::int64_t>(i)) { }
    Value(unsigned i) : m_v(static_cast<std::int64_t>(i)) { }
    Value(long i) : m_v(static_cast<std::int64_t>(i)) { }
    Value(long long i) : m_v(static_cast<std::int64_t>(i)) { }
    Value(unsigned long i) : m_v(static_cast<std::int64_t>(i)) { }
    Value(unsigned long long i) : m_v(static_cast<std::int64_t>(i)) { }
    Value(double d) : m_v(d) { }
    // A float keeps its shortest decimal form (29.97f reads as 29.97, like a
    // number object made from a float); narrowing back gives the same float.
    Value(float f);
    Value(const char* s) : m_v(std::string(s)) { }
    Value(std::string s) : m_v(std::move(s)) { }
    Value(std::string_view s) : m_v(std::string(s)) { }
    Value(::Data d) : m_v(std::move(d)) { }
    Value(::Date d) : m_v(d) { }
    Value(ValueArray a) : m_v(std::make_shared<ValueArray>(std::move(a))) { }
    Value(ValueDictionary d) : m_v(std::make_shared<ValueDictionary>(std::move(d))) { }

    Type type() const { return static_cast<Type>(m_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isBool() || isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Typed reads.  Numbers convert among themselves (like a number object);
    // a read of the wrong kind gives the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInteger(std::int64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    std::string toString(const std::string& fallback = {}) const; // only strings
    const ::Data& toData() const; // empty when not data
    ::Date toDate(::Date fallback = {}) const;
    const ValueArray& toArray() const; // empty when not an array
    const ValueDictionary& toDictionary() const; // empty when not a dictionary

    // Optional reads that refuse the wrong kind (for checking outside input).
    std::optional<std::int64_t> integer() const;
    std::optional<double> number() const; // integers and doubles, not bools
    const std::string* string() const;

    // Dictionary and array access; a missing entry reads as null.
    const Value& operator[](const std::string& key) const;
    const Value& operator[](size_t index) const;
    bool contains(const std::string& key) const;
    size_t count() const; // elements of an array or dictionary, else 0

    // Mutation makes the container unique first (copy on write).
    void set(const std::string& key, Value v);
    void remove(const std::string& key);
    void append(Value v);

    // Like the platform's description: numbers in their shortest round-trip
    // form ("29.97", "44100", "1.5"), YES as "1", arrays "(a, b)", dictionaries
    // "{ key = value; }".
    std::string description() const;

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    static std::string formatNumber(double d); // shortest round-trip text

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, ::Data, ::Date,
        std::shared_ptr<ValueArray>, std::shared_ptr<ValueDictionary>>
        m_v;
};
