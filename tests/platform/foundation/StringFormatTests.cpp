/*
 * Checks format, which fills printf-style conversions and %@ for objects of any kind. It also
 * checks formatSignature, which reduces a format to how it reads its arguments, so that two
 * formats can be compared.
 */
#include "platform/foundation/StringFormat.h"

#include <gtest/gtest.h>

TEST(StringFormat, FormatsLikePrintfWithObjects)
{
    struct Case {
        std::string got;
        std::string expected;
    };
    Error error("D", 7, "Broken");
    // Conversions follow printf: %1.0f rounds 29.97 to 30, %u shows -1 as its 32-bit unsigned
    // value, %d cuts 3.9 to 3, and a lone % at the end stays text.
    const Case cases[] = {
        { format("frame rate %1.0f out of sync: %1.0f", 30.0, 29.97), "frame rate 30 out of sync: 30" },
        { format("camera %li out of sync: %li", 1L, 2L), "camera 1 out of sync: 2" },
        { format("failed: %@", error), "failed: D (7): Broken" },
        { format("%@ and %@", Value(1.5), std::string("text")), "1.5 and text" },
        { format("%@", 44100), "44100" },
        { format("%lix%li on %@", 1920L, 1080L, "dev"), "1920x1080 on dev" },
        { format("100%% %s", "done"), "100% done" },
        { format("%2$@ %1$@", "a", "b"), "b a" },
        { format("%05.1f|%-4d|%x", 3.14159, 7, 255u), "003.1|7   |ff" },
        { format("%u", -1), "4294967295" },
        { format("%d", 3.9), "3" },
        { format("%d %d", 1), "1 " }, // a missing argument prints nothing
        { format("%n%d", 5), "%n5" }, // %n is never honoured; it stays text
        { format("50%"), "50%" },
        { format("%.3s", "abcdef"), "abc" },
        { format("%@", Date { 1.5 }), Value(Date { 1.5 }).description() },
        { format("%@ %@", true, false), "1 0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(StringFormat, SignatureComparesHowArgumentsAreRead)
{
    EXPECT_EQ(formatSignature("%d items in %@"), "i@");
    EXPECT_EQ(formatSignature("%i"), formatSignature("%d"));
    // Signatures follow argument order, not text order: argument 1 reads a long and argument 2 an
    // object.
    EXPECT_EQ(formatSignature("%2$@ has %1$ld"), "I@");
    EXPECT_EQ(formatSignature("100%% sure, 50%"), "");
    EXPECT_NE(formatSignature("%d"), formatSignature("%@"));
    EXPECT_NE(formatSignature("%d"), formatSignature("%s"));
    EXPECT_NE(formatSignature("%d"), formatSignature("%ld"));
    // One argument read in two ways puts '?' at the start of the signature.
    EXPECT_EQ(formatSignature("%1$d %1$@")[0], '?');
}
