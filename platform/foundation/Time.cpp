/*
 * Implements rational media time: a numeric Time is value ticks at timescale ticks per second, and
 * the flags field carries the invalid and ±infinity sentinels that each operation checks before
 * touching value. Addition and subtraction share combine, which brings both operands to a common
 * timescale through convertScale. compare and convertScale widen to __int128 so a 64-bit tick
 * count times a 32-bit scale cannot overflow in the intermediate product.
 */
#include "platform/foundation/Time.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

Time Time::withSeconds(double seconds, std::int32_t timescale)
{
    if (std::isnan(seconds) || timescale <= 0)
        return invalid();
    if (std::isinf(seconds))
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    // 1.5 s at timescale 600 gives 900 ticks; the ±9.2e18 bounds sit just inside the int64 range
    // (about 9.22e18), so the cast below stays in range.
    double ticks = std::round(seconds * timescale);
    if (ticks >= 9.2e18)
        return positiveInfinity();
    if (ticks <= -9.2e18)
        return negativeInfinity();
    return { static_cast<std::int64_t>(ticks), timescale };
}

double Time::seconds() const
{
    switch (flags) {
    case Flags::Valid: return static_cast<double>(value) / timescale;
    case Flags::PositiveInfinity: return std::numeric_limits<double>::infinity();
    case Flags::NegativeInfinity: return -std::numeric_limits<double>::infinity();
    case Flags::Invalid: break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

Time Time::convertScale(std::int32_t newTimescale) const
{
    // A sentinel keeps its flags at any positive target scale; a non-positive target gives invalid
    // for every input.
    if (!isNumeric() || newTimescale <= 0)
        return newTimescale <= 0 ? invalid() : *this;
    if (newTimescale == timescale)
        return *this;
    __int128 num = static_cast<__int128>(value) * newTimescale;
    // Rounds half away from zero: 1/3 to scale 2 gives num 2, q 0, r 2, and 2*2 >= 3 makes q 1;
    // -1/3 gives r -2, so q becomes -1.
    __int128 q = num / timescale, r = num % timescale;
    if (2 * (r < 0 ? -r : r) >= timescale)
        q += (num < 0) ? -1 : 1;
    return { static_cast<std::int64_t>(q), newTimescale };
}

namespace {
Time combine(const Time& a, const Time& b, int sign)
{
    if (!a.isValid() || !b.isValid())
        return Time::invalid();
    // After b's sign is folded into bPos and bNeg, +inf plus -inf (or +inf minus +inf) is invalid;
    // otherwise any +inf wins, and the rest is -inf because at least one side is infinite.
    if (!a.isNumeric() || !b.isNumeric()) {
        bool aPos = a.isPositiveInfinity(), aNeg = a.isNegativeInfinity();
        bool bPos = sign > 0 ? b.isPositiveInfinity() : b.isNegativeInfinity();
        bool bNeg = sign > 0 ? b.isNegativeInfinity() : b.isPositiveInfinity();
        if ((aPos && bNeg) || (aNeg && bPos))
            return Time::invalid();
        if (aPos || bPos)
            return Time::positiveInfinity();
        return Time::negativeInfinity();
    }
    if (a.timescale == b.timescale)
        return { a.value + sign * b.value, a.timescale };
    // The common scale is the lcm, e.g. 600 and 1000 give 3000; if that exceeds int32, the larger
    // timescale is used and the other operand is rounded by convertScale.
    std::int64_t scale = std::lcm<std::int64_t>(a.timescale, b.timescale);
    if (scale > std::numeric_limits<std::int32_t>::max())
        scale = std::max(a.timescale, b.timescale);
    auto sa = a.convertScale(static_cast<std::int32_t>(scale));
    auto sb = b.convertScale(static_cast<std::int32_t>(scale));
    return { sa.value + sign * sb.value, static_cast<std::int32_t>(scale) };
}
}

Time Time::operator+(const Time& other) const { return combine(*this, other, 1); }
Time Time::operator-(const Time& other) const { return combine(*this, other, -1); }

Time Time::multiply(std::int32_t factor) const
{
    // Invalid and infinite times are returned unchanged.
    if (!isNumeric())
        return *this;
    return { value * factor, timescale };
}

int Time::compare(const Time& other) const
{
    // rank encodes the order from the header; invalid ranks last, so sorting places invalid times
    // at the end.
    auto rank = [](const Time& t) {
        switch (t.flags) {
        case Flags::NegativeInfinity: return 0;
        case Flags::Valid: return 1;
        case Flags::PositiveInfinity: return 2;
        case Flags::Invalid: return 3;
        }
        return 3;
    };
    int ra = rank(*this), rb = rank(other);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // Two times of the same non-numeric rank compare equal, so two invalid times are ==.
    if (ra != 1)
        return 0;
    // Cross-multiplies instead of dividing so no rounding enters: 1/2 against 300/600 gives 600
    // against 600, equal.
    __int128 l = static_cast<__int128>(value) * other.timescale;
    __int128 r = static_cast<__int128>(other.value) * timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

std::string Time::description() const
{
    if (!isValid())
        return "{INVALID}";
    if (isPositiveInfinity())
        return "{+INFINITY}";
    if (isNegativeInfinity())
        return "{-INFINITY}";
    char buf[96];
    // 900/600 prints as {900/600 = 1.500}.
    std::snprintf(buf, sizeof buf, "{%lld/%d = %.3f}", static_cast<long long>(value), timescale, seconds());
    return buf;
}
