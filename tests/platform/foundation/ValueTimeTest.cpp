/*
 * Checks how Value prints itself, how its typed reads fall back on the wrong kind or out-of-range
 * numbers, and that copies do not share contents. It also checks Time's rational conversions, its
 * infinite and invalid sentinels, arithmetic and ordering.
 */
#include "platform/foundation/Time.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Value, DescriptionsReadLikeThePlatform)
{
    struct Case {
        Value value;
        const char* text;
    };
    // Whole doubles such as 44100.0 print without a fraction, and booleans print as 1 and 0.
    // Strings inside an array are quoted, while those inside a dictionary are not.
    const Case cases[] = {
        { 29.97, "29.97" },
        { 44100, "44100" },
        { 44100.0, "44100" },
        { 1.5, "1.5" },
        { 29.97f, "29.97" }, // a float keeps its shortest decimal form
        { 0.1, "0.1" },
        { true, "1" },
        { false, "0" },
        { "plain", "plain" },
        { Value(), "<null>" },
        { ValueArray { 1, "a b" }, "(1, \"a b\")" },
        { ValueDictionary { { "k", 2 }, { "name", "x" } }, "{ k = 2; name = x; }" },
    };
    for (auto& c : cases)
        EXPECT_EQ(c.value.description(), c.text);
}

TEST(Value, TypedReadsRefuseTheWrongKindAndCopiesAreIndependent)
{
    Value v = ValueDictionary { { "n", 3 }, { "s", "text" }, { "d", 2.5 } };
    EXPECT_EQ(v["n"].toInteger(), 3);
    EXPECT_EQ(v["d"].toInteger(), 2);
    EXPECT_EQ(v["s"].toInteger(-1), -1);
    EXPECT_FALSE(v["s"].number());
    EXPECT_FALSE(v["missing"].string());
    // Infinity and 1e300 lie outside the integer range, so toInteger returns the given fallback,
    // 7, rather than a converted value.
    EXPECT_EQ(Value(std::numeric_limits<double>::infinity()).toInteger(7), 7);
    EXPECT_EQ(Value(1e300).toInteger(7), 7);

    // Setting n on the copy leaves the original at 3, so the copy has its own dictionary.
    Value copy = v;
    copy.set("n", 4);
    EXPECT_EQ(v["n"].toInteger(), 3);
    EXPECT_EQ(copy["n"].toInteger(), 4);
    EXPECT_EQ(Value(3), Value(3.0));
    EXPECT_NE(Value(true), Value(1));
}

TEST(Time, ConversionsAndSentinels)
{
    // 1/30 s at timescale 600 is 600 / 30 = 20 ticks.
    EXPECT_EQ(Time::withSeconds(1.0 / 30, 600).value, 20);
    EXPECT_DOUBLE_EQ(Time(1001, 30000).seconds(), 1001.0 / 30000);
    EXPECT_TRUE(std::isnan(Time::invalid().seconds()));
    EXPECT_TRUE(Time::withSeconds(INFINITY, 600).isPositiveInfinity());
    EXPECT_FALSE(Time::withSeconds(NAN, 600).isValid());
    EXPECT_FALSE(Time(5, 0).isValid());
    EXPECT_EQ(Time(1, 30).convertScale(600).value, 20);
    EXPECT_EQ(Time(1, 3).convertScale(10).value, 3); // rounds to nearest

    EXPECT_EQ(Time(1, 2) + Time(1, 3), Time(5, 6));
    EXPECT_EQ(Time(1, 2) - Time(1, 2), Time::zero());
    EXPECT_TRUE((Time::positiveInfinity() + Time::negativeInfinity()).isValid() == false);
    EXPECT_LT(Time::negativeInfinity(), Time(-5, 1));
    EXPECT_LT(Time(5, 1), Time::positiveInfinity());
    // Times compare by value, so 2/4 equals 1/2.
    EXPECT_EQ(Time(2, 4), Time(1, 2));
    // -1/3 at scale 2 is -0.67 ticks, and rounding to nearest gives -1 where truncation would give
    // 0.
    EXPECT_EQ(Time(-1, 3).convertScale(2).value, -1);
}
