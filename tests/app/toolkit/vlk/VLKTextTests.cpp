/*
 * Checks VLKText's string helpers against literal inputs and expected outputs. It covers replacing
 * or removing characters from a set, trimming white space including Unicode separators, reducing
 * text to its unique words or substrings, keeping invalid UTF-8 bytes, and locale-aware number
 * tests.
 */
#include "app/toolkit/vlk/VLKText.h"

#include <gtest/gtest.h>

TEST(VLKText, ReplacingRangesWithAndWithoutEmpties)
{
    auto set = VLKText::characterSetWithCharactersInString(", ");
    EXPECT_EQ(VLKText::stringByReplacingRangesOfCharactersInSet(", a,,b ,", set, "-", false), "--a--b--");
    // With false, each set character gets its own "-", so ",," becomes "--". With true, the empty
    // pieces between separators are dropped, so only "a" and "b" remain, joined by one "-".
    EXPECT_EQ(VLKText::stringByReplacingRangesOfCharactersInSet(", a,,b ,", set, "-", true), "a-b");
    EXPECT_EQ(VLKText::stringByReplacingCharactersInSet(", a,,b ,", set, "-"), "--a--b--");
    EXPECT_EQ(VLKText::stringByTrimmingAndReplacingRangesOfCharactersInSet(", a,,b ,", set, "-"), "a-b");
    EXPECT_EQ(VLKText::stringByRemovingCharactersInSet(", a,,b ,", set), "ab");
}

TEST(VLKText, WhitespaceIncludesUnicodeSeparatorsAndLineBreaks)
{
    // U+00A0 no-break space and U+2028 line separator count as white space.
    EXPECT_EQ(VLKText::stringByTrimmingWhitespace(" \t\n\xC2\xA0 key name\xE2\x80\xA8\r"), "key name");
    EXPECT_EQ(VLKText::stringByTrimmingWhitespace(" \n "), "");
    EXPECT_EQ(VLKText::stringByRemovingAllWhitespace(" a b\tc\n"), "abc");
}

TEST(VLKText, UniqueWordsAndSubstrings)
{
    // The apostrophe is dropped inside a word ("Don't" becomes "Dont"), and uniqueness is
    // case-sensitive, so "Dont" and "dont" both stay.
    EXPECT_EQ(VLKText::stringByCommaSeparatingUniqueWords("Don't stop, don't!"), "Dont,stop,dont");
    // The typographic quote U+2019 goes as the ASCII apostrophe does, the accented bytes pass
    // through, and the repeated word appears once.
    EXPECT_EQ(VLKText::stringByCommaSeparatingUniqueWords("r\xC3\xA9sum\xC3\xA9 don\xE2\x80\x99t r\xC3\xA9sum\xC3\xA9"),
        "r\xC3\xA9sum\xC3\xA9,dont");
    auto spaces = VLKText::whitespaceAndNewlineCharacterSet();
    EXPECT_EQ(
        VLKText::stringOfUniqueSubstringsByTrimmingAndReplacingCharactersInSet("  b a  b A ", spaces, "|"), "b|a|A");
    EXPECT_EQ(VLKText::stringOfUniqueSubstringsByTrimmingAndReplacingCharactersInSet("   ", spaces, "|"), "");
}

TEST(VLKText, InvalidUTF8BytesSurvive)
{
    // Bytes that are not valid UTF-8 are kept as they are; only the spaces around them go.
    EXPECT_EQ(VLKText::stringByTrimmingWhitespace(" \xFF\xFE "), "\xFF\xFE");
}

TEST(VLKText, NumberTests)
{
    struct Case {
        const char* text;
        bool isFloat, negative, positive;
    } cases[] = {
        { "1.5", true, false, false },
        { "-0.25", true, false, false },
        { "12", false, false, true },
        { "-7", false, true, false },
        { "0", false, false, false },
        { "abc", false, false, false },
        { "", false, false, false },
        { "-3x", false, true, false },
    };
    // "12" is not a float, "0" is neither below nor above zero, and "-3x" still counts as a
    // negative integer, so trailing text after a leading number is accepted.
    for (const auto& c : cases) {
        EXPECT_EQ(VLKText::isFloat(c.text, "en_US"), c.isFloat) << c.text;
        EXPECT_EQ(VLKText::isIntegerAndLessThanZero(c.text, "en_US"), c.negative) << c.text;
        EXPECT_EQ(VLKText::isIntegerAndGreaterThanZero(c.text, "en_US"), c.positive) << c.text;
    }
    // The locale decides the decimal separator.
    EXPECT_TRUE(VLKText::isFloat("1,5", "de_DE"));
}
