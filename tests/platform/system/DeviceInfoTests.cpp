/*
 * Checks that osReleaseValue unquotes double- and single-quoted values, unescapes backslashed
 * quotes, and gives nullopt for an empty value or a missing key.
 */
#include "platform/system/DeviceInfo.h"

#include <gtest/gtest.h>

TEST(DeviceInfo, ReadsOsReleaseEntriesAsTheFormatWritesThem)
{
    std::string text = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                       "NAME=\"Debian \\\"GNU\\\"/Linux\"\n"
                       "VERSION_ID='12'\n"
                       "ID=debian\n"
                       "EMPTY=\"\"\n";
    EXPECT_EQ(DeviceInfo::osReleaseValue(text, "NAME"), "Debian \"GNU\"/Linux");
    EXPECT_EQ(DeviceInfo::osReleaseValue(text, "VERSION_ID"), "12");
    EXPECT_EQ(DeviceInfo::osReleaseValue(text, "ID"), "debian");
    EXPECT_EQ(DeviceInfo::osReleaseValue(text, "EMPTY"), std::nullopt);
    // VERSION is absent even though VERSION_ID is present, so a key must match whole, not as a
    // prefix.
    EXPECT_EQ(DeviceInfo::osReleaseValue(text, "VERSION"), std::nullopt);
    EXPECT_FALSE(DeviceInfo::modelIdentifier().empty());
    EXPECT_FALSE(DeviceInfo::systemName().empty());
}
