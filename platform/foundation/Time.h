#pragma once
// Time: rational media time (value / timescale) as the capture and movie
// layers use it, with the invalid, infinite and "current" sentinels.
// A plain value.

#include <cstdint>
#include <string>

struct Time {
    enum class Flags : std::uint8_t { Valid, Invalid, PositiveInfinity, NegativeInfinity };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    Flags flags = Flags::Invalid;

    constexpr Time() = default;
    constexpr Time(std::int64_t value, std::int32_t timescale)
        : value(value)
        , timescale(timescale)
        , flags(timescale > 0 ? Flags::Valid : Flags::Invalid)
    {
    }

    static constexpr Time invalid() { return {}; }
    static constexpr Time zero() { return { 0, 1 }; }
    static constexpr Time positiveInfinity()
    {
        Time t;
        t.flags = Flags::PositiveInfinity;
        t.timescale = 1;
        return t;
    }
    static constexpr Time negativeInfinity()
    {
        Time t;
        t.flags = Flags::NegativeInfinity;
        t.timescale = 1;
        return t;
    }
    // Seconds at a timescale, rounded to the nearest tick.  Non-finite seconds
    // give the matching sentinel (NaN gives invalid).
    static Time withSeconds(double seconds, std::int32_t timescale);

    bool isValid() const { return flags != Flags::Invalid; }
    bool isNumeric() const { return flags == Flags::Valid; }
    bool isPositiveInfinity() const { return flags == Flags::PositiveInfinity; }
    bool isNegativeInfinity() const { return flags == Flags::NegativeInfinity; }

    // NaN for invalid, ±infinity for the infinite sentinels.
    double seconds() const;
    // The same instant at another timescale (rounded to nearest).
    Time convertScale(std::int32_t newTimescale) const;

    Time operator+(const Time& other) const;
    Time operator-(const Time& other) const;
    Time multiply(std::int32_t factor) const;

    // Total order: -inf < numeric < +inf < invalid (invalid compare equal).
    int compare(const Time& other) const;
    bool operator==(const Time& other) const { return compare(other) == 0; }
    bool operator<(const Time& other) const { return compare(other) < 0; }
    bool operator<=(const Time& other) const { return compare(other) <= 0; }
    bool operator>(const Time& other) const { return compare(other) > 0; }
    bool operator>=(const Time& other) const { return compare(other) >= 0; }

    std::string description() const; // "{value/timescale = seconds}"
};

// The capture device's "keep the current value" sentinels for custom exposure.
inline constexpr Time ExposureDurationCurrent = Time(0, 0);
inline constexpr float ISOCurrent = 0.0f;
inline constexpr float LensPositionCurrent = -1.0f;
