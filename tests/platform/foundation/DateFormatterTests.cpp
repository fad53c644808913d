/*
 * Tests DateFormatter's fixed patterns and locale-dependent short format, which use a process-wide
 * default time zone and locale. SetUp sets them to Berlin and en_US, and TearDown resets them with
 * empty values so no other test inherits them. Date counts seconds since 2001-01-01 UTC.
 */
#include "platform/foundation/DateFormatter.h"

#include <gtest/gtest.h>

namespace {

class DateFormatterTest : public testing::Test {
protected:
    void SetUp() override
    {
        DateFormatter::setDefaultTimeZone("Europe/Berlin");
        DateFormatter::setDefaultLocale("en_US");
    }
    void TearDown() override
    {
        DateFormatter::setDefaultTimeZone({});
        DateFormatter::setDefaultLocale({});
    }
};

// 2024-05-01 12:03:22 UTC, 14:03:22 in Berlin (summer time).
const Date mayFirst = Date::fromUnixTime(1714565002.0);

} // namespace

TEST_F(DateFormatterTest, ClipNamesAreLocalTimeAndParseBack)
{
    auto clip = DateFormatter::withPattern("yyyy-MM-dd-HH-mm-ss");
    EXPECT_EQ(clip.stringFromDate(mayFirst), "2024-05-01-14-03-22");
    // Fractions of a second are dropped, not rounded up into the next name.
    EXPECT_EQ(clip.stringFromDate(Date { mayFirst.secondsSinceReferenceDate + 0.999 }), "2024-05-01-14-03-22");
    // The reference date is midnight UTC, which is 01:00 in Berlin winter time (UTC+1).
    EXPECT_EQ(clip.stringFromDate(Date { 0 }), "2001-01-01-01-00-00");

    auto parsed = clip.dateFromString("2024-05-01-14-03-22");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, mayFirst);
    // Rejects empty text, missing seconds, a trailing extension, month 13, hour 25 and free text.
    for (const char* bad : { "", "2024-05-01-14-03", "2024-05-01-14-03-22.mov", "2024-13-01-14-03-22",
             "2024-05-01-25-03-22", "not a date" })
        EXPECT_FALSE(clip.dateFromString(bad)) << bad;
}

TEST_F(DateFormatterTest, ClipNamesIgnoreTheLocalesDigitsAndCalendar)
{
    // A fixed pattern gives the same ASCII Gregorian name whatever the locale's digits or
    // calendar.
    for (const char* locale : { "ar_EG", "th_TH", "fa_IR", "de_DE" }) {
        DateFormatter::setDefaultLocale(locale);
        EXPECT_EQ(DateFormatter::withPattern("yyyy-MM-dd-HH-mm-ss").stringFromDate(mayFirst), "2024-05-01-14-03-22")
            << locale;
    }
}

TEST_F(DateFormatterTest, ShortDateTimeFollowsTheLocaleAndZone)
{
    auto text = DateFormatter::shortDateTime().stringFromDate(mayFirst);
    // In en_US the time is followed by a narrow no-break space before PM.
    EXPECT_EQ(text, "5/1/24, 2:03\u202FPM");
    DateFormatter::setDefaultLocale("de_DE");
    EXPECT_EQ(DateFormatter::shortDateTime().stringFromDate(mayFirst), "01.05.24, 14:03");
    DateFormatter::setDefaultTimeZone("UTC");
    EXPECT_EQ(DateFormatter::shortDateTime().stringFromDate(mayFirst), "01.05.24, 12:03");
}

TEST(DateReference, SecondsSinceTwoThousandOne)
{
    EXPECT_EQ(Date::fromUnixTime(978307200.0).secondsSinceReferenceDate, 0.0);
    EXPECT_EQ(mayFirst.unixTime(), 1714565002.0);
    DateFormatter::setDefaultTimeZone("UTC");
    EXPECT_EQ(
        DateFormatter::withPattern("yyyy-MM-dd-HH-mm-ss").stringFromDate(Date { 86400.5 }), "2001-01-02-00-00-00");
    // This plain TEST has no TearDown, so it resets the zone itself.
    DateFormatter::setDefaultTimeZone({});
}
