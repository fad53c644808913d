// The one reader of numbers people write (command-line options, automation lines).
#include "platform/foundation/Clock.h"
#include "platform/foundation/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NumberText, TakesPlainDecimalsWithinTheRangeAndRefusesEverythingElse)
{
    // Every case parses against the range 1 to 4. Refused rows cover values just outside the
    // range, non-finite spellings, overflow to infinity (1e309), signs, hex, any surrounding space
    // or trailing character, and the empty string.
    struct Case {
        const char* text;
        bool taken;
        double value;
    } cases[] = {
        { "2", true, 2 },
        { "1.5", true, 1.5 },
        { "4", true, 4 },
        { "1e0", true, 1 },
        { "0.99", false, 0 },
        { "4.01", false, 0 },
        { "nan", false, 0 },
        { "NaN", false, 0 },
        { "inf", false, 0 },
        { "-inf", false, 0 },
        { "infinity", false, 0 },
        { "1e309", false, 0 },
        { "-1", false, 0 },
        { "0x2", false, 0 },
        { "2x", false, 0 },
        { " 2", false, 0 },
        { "2 ", false, 0 },
        { "+2", false, 0 },
        { "", false, 0 },
        { "99999999999999999999999999999", false, 0 },
    };
    for (auto& c : cases) {
        auto parsed = NumberText::parse(c.text, 1, 4);
        EXPECT_EQ(!parsed.isError(), c.taken) << c.text;
        // Value and message are read only when the outcome matches, so a wrong outcome fails only
        // the check above and never calls value() or error() on the wrong alternative.
        if (c.taken && !parsed.isError()) {
            EXPECT_EQ(parsed.value(), c.value) << c.text;
        }
        if (!c.taken && parsed.isError()) {
            EXPECT_FALSE(parsed.error().localizedDescription.empty()) << c.text;
        }
    }
    EXPECT_EQ(NumberText::parse("nan", 1, 4).error().localizedDescription, "nan is not a number");
    EXPECT_EQ(NumberText::parse("-1", 1, 4).error().localizedDescription, "-1 is not between 1 and 4");
    // parseInteger refuses "0.5" and "1e0" even though 1e0 equals 1, and refuses 2 and -1 as
    // outside 0 to 1.
    EXPECT_EQ(NumberText::parseInteger("1", 0, 1).value(), 1);
    for (const char* text : { "2", "-1", "0.5", "1e0", "99999999999999999999", "", "x" })
        EXPECT_TRUE(NumberText::parseInteger(text, 0, 1).isError()) << text;
}

// Converting seconds that nanoseconds cannot hold was undefined: a deadline a
// long way off came out in the past, and a wait ended at once.
TEST(Clock, SecondsBeyondTheRangeOfAClockSaturateAndADeadlineMadeFromThemLiesAhead)
{
    // A year after the clock's origin, so a saturated duration is added to a nonzero instant.
    auto now = Clock::Instant(std::chrono::hours(24 * 365));
    for (double seconds : { 1e10, 1e30, 1e300, std::numeric_limits<double>::infinity() }) {
        auto d = Clock::fromSeconds(seconds);
        // Each input exceeds what the duration can hold, so fromSeconds clamps it to
        // MaximumSeconds, and the negated input clamps to minus that.
        EXPECT_DOUBLE_EQ(Clock::toSeconds(d), Clock::MaximumSeconds) << seconds;
        EXPECT_GT(now + d, now) << seconds;
        EXPECT_DOUBLE_EQ(Clock::toSeconds(Clock::fromSeconds(-seconds)), -Clock::MaximumSeconds) << seconds;
    }
    // NaN gives zero rather than either bound; 1.5 seconds converts exactly to 1500 ms.
    EXPECT_EQ(Clock::fromSeconds(std::nan("")), Clock::Duration::zero());
    EXPECT_EQ(Clock::fromSeconds(1.5), std::chrono::milliseconds(1500));
}
