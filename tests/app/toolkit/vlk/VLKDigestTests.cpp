/*
 * Checks the digest helpers, which give lowercase hex text for text or bytes, and the check that
 * tells picture data by its first byte.
 */
#include "app/toolkit/vlk/VLKDigest.h"

#include <gtest/gtest.h>

TEST(VLKDigest, PublishedDigestsOfTextAndData)
{
    EXPECT_EQ(VLKDigest::SHA2("abc"), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
    EXPECT_EQ(VLKDigest::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    Data abc { 'a', 'b', 'c' };
    // Text and the same bytes passed as data give the same digest.
    EXPECT_EQ(VLKDigest::SHA2(abc), VLKDigest::SHA2("abc"));
    EXPECT_EQ(VLKDigest::MD5(abc), VLKDigest::MD5("abc"));
}

TEST(VLKDigest, EmptyOrNonASCIIInputGivesNothing)
{
    EXPECT_FALSE(VLKDigest::MD5(Data {}));
    EXPECT_FALSE(VLKDigest::SHA2(Data {}));
    EXPECT_FALSE(VLKDigest::MD5(std::string_view("")));
    // Text with non-ASCII bytes gets no digest, though the identical bytes passed as data do.
    // Empty input gets none either way.
    EXPECT_FALSE(VLKDigest::SHA2("caf\xC3\xA9"));
    // The same bytes as data do have a digest.
    EXPECT_TRUE(VLKDigest::SHA2(Data { 'c', 'a', 'f', 0xC3, 0xA9 }));
}

TEST(VLKDigest, ImageDataByFirstByte)
{
    struct Case {
        Data data;
        bool image;
    } cases[] = {
        { { 0x89, 0x50, 0x4E, 0x47 }, true },
        { { 0xFF, 0xD8 }, true },
        { { 'G', 'I', 'F' }, true },
        { { 'I', 'I', '*' }, true },
        { { 'M', 'M', 0 }, true },
        { { 'B', 'M' }, false },
        { {}, false },
    };
    // Only the first byte decides; B and an empty buffer are refused.
    for (const auto& c : cases)
        EXPECT_EQ(VLKDigest::isImageData(c.data), c.image) << int(c.data.empty() ? -1 : c.data[0]);
}
