/*
 * Checks the property-list reader and writer. Every value type must survive a write and a read in
 * both binary and XML, and UIDs must read back whichever way they were written. Values a list
 * cannot hold are refused on writing. Malformed, deep, cyclic, exponentially shared or truncated
 * input must give an error, and damaged input must at least not crash. Binary input for the limit
 * cases is built by hand with chainOfArrays, so each test sets the exact object graph the reader
 * sees.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using Format = PropertyList::Format;

// Holds one value of each kind a list stores, with extremes: the smallest 64-bit integer, a value
// needing more than 32 bits, non-ASCII and empty text, empty containers and negative dates. With
// wholeSecondDates false, the dates carry fractions of a second.
Value sample(bool wholeSecondDates)
{
    return ValueDictionary {
        { "bool", true },
        { "negative", -5 },
        { "large", std::int64_t(1) << 40 },
        { "minimum", std::numeric_limits<std::int64_t>::min() },
        { "double", 29.97 },
        { "text", "Zoom ½ — 日本" },
        { "empty", "" },
        { "data", Data { 0, 1, 2, 255 } },
        { "date", Date { wholeSecondDates ? 600000000.0 : 600000000.25 } },
        { "before2001", Date { wholeSecondDates ? -100.0 : -100.5 } },
        { "justBefore2001", Date { wholeSecondDates ? -1.0 : -1.25 } },
        { "array", ValueArray { 1, "two", ValueArray {}, ValueDictionary {} } },
        { "nested", ValueDictionary { { "inner", ValueArray { 1.5, false } } } },
    };
}

TEST(PropertyList, RoundTripsEveryTypeInBothFormats)
{
    for (auto format : { Format::Binary, Format::Xml }) {
        // XML dates carry whole seconds only.
        Value original = sample(format == Format::Xml);
        auto bytes = PropertyList::write(original, format);
        ASSERT_FALSE(bytes.isError()) << bytes.error().description();
        auto read = PropertyList::read(*bytes);
        ASSERT_FALSE(read.isError()) << read.error().description();
        EXPECT_EQ(*read, original) << read->description();
    }
}

TEST(PropertyList, UIDsTravelAsDictionariesOnlyWhenAsked)
{
    Value withUID = ValueDictionary { { "ref", PropertyList::uid(7) } };
    auto asUID = PropertyList::write(withUID, { Format::Binary, true });
    auto asDictionary = PropertyList::write(withUID, { Format::Binary, false });
    ASSERT_FALSE(asUID.isError());
    ASSERT_FALSE(asDictionary.isError());
    // The two options must give different bytes, yet both read back to index 7, so the reader
    // accepts either form.
    EXPECT_NE(*asUID, *asDictionary);
    for (auto* bytes : { &*asUID, &*asDictionary }) {
        auto read = PropertyList::read(*bytes);
        ASSERT_FALSE(read.isError());
        EXPECT_EQ(PropertyList::uidIndex((*read)["ref"]), 7u);
    }
}

TEST(PropertyList, RefusesWhatAPropertyListCannotHold)
{
    // Each case breaks one rule: a null value alone or inside an array, text that is not valid
    // UTF-8, text with an embedded NUL (the length-10 constructor keeps it), a key that is not
    // valid UTF-8, and a date that is out of range or NaN.
    const Value cases[] = {
        Value(),
        ValueArray { 1, Value() },
        Value(std::string("bad \xff utf-8")),
        Value(std::string("nul\0inside", 10)),
        ValueDictionary { { std::string("\xc0\x80"), 1 } },
        Value(Date { 1e12 }),
        Value(Date { NAN }),
    };
    for (auto& value : cases) {
        auto bytes = PropertyList::write(value);
        EXPECT_TRUE(bytes.isError()) << value.description();
    }
}

Data bytesOf(const std::string& s)
{
    return Data(s.begin(), s.end());
}

// A binary list built by hand: object 0 is the string "x", object i an array
// holding object i-1 `fanOut` times (object 1 may point at `cycleTo` instead, to close a loop).
Data chainOfArrays(int levels, int fanOut, int cycleTo = -1)
{
    Data out = bytesOf("bplist00");
    std::vector<std::uint16_t> offsets;
    offsets.push_back(static_cast<std::uint16_t>(out.size()));
    // Object 0 sits right after the 8-byte header, so its offset is 8. The array marker holds
    // fanOut in its low four bits, so fanOut must stay below 15.
    out.push_back(0x51);
    out.push_back('x');
    // Each level points only at the level below, so objects are shared rather than copied;
    // expanding every reference yields fanOut^levels leaves.
    for (int i = 1; i <= levels; ++i) {
        offsets.push_back(static_cast<std::uint16_t>(out.size()));
        out.push_back(static_cast<std::uint8_t>(0xA0 | fanOut));
        for (int k = 0; k < fanOut; ++k)
            out.push_back(static_cast<std::uint8_t>(i == 1 && cycleTo >= 0 ? cycleTo : i - 1));
    }
    size_t tableOffset = out.size();
    // Offsets go out as two big-endian bytes, matching the offset size set in the trailer;
    // references are single bytes, so levels may not pass 255.
    for (auto offset : offsets) {
        out.push_back(offset >> 8);
        out.push_back(offset & 0xFF);
    }
    std::uint8_t trailer[32] = {};
    trailer[6] = 2; // offset size
    trailer[7] = 1; // reference size
    trailer[14] = static_cast<std::uint8_t>(offsets.size() >> 8);
    trailer[15] = static_cast<std::uint8_t>(offsets.size() & 0xFF);
    // The top object is the last array built, so reading starts from the outermost level.
    trailer[23] = static_cast<std::uint8_t>(levels);
    trailer[30] = static_cast<std::uint8_t>(tableOffset >> 8);
    trailer[31] = static_cast<std::uint8_t>(tableOffset & 0xFF);
    out.insert(out.end(), trailer, trailer + 32);
    return out;
}

TEST(PropertyList, ReadsSharedObjectsWithinLimits)
{
    auto read = PropertyList::read(chainOfArrays(3, 2));
    ASSERT_FALSE(read.isError()) << read.error().description();
    // For chainOfArrays(3, 2) the objects sit at offsets 8, 10, 13 and 16, with the table at 19.
    // Object 3 is [2, 2], so [1][0][1] walks 3, 2, 1 and then 0, which is "x".
    EXPECT_EQ((*read)[1][0][1].toString(), "x");
}

TEST(PropertyList, MalformedInputGivesAnError)
{
    std::string deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 5000; ++i)
        deepXml += "<array>";
    for (int i = 0; i < 5000; ++i)
        deepXml += "</array>";
    deepXml += "</plist>";

    struct Case {
        const char* name;
        Data bytes;
    } cases[] = {
        { "empty", {} },
        { "text", bytesOf("hello, world") },
        { "binary header only", bytesOf("bplist00") },
        { "binary with a bad trailer", bytesOf("bplist00" + std::string(40, '\xff')) },
        { "unclosed xml", bytesOf("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>") },
        { "xml nested too deeply", bytesOf(deepXml) },
        // 2^40 nodes once every shared reference is expanded.
        { "exponential sharing", chainOfArrays(40, 2) },
        { "binary nested too deeply", chainOfArrays(200, 1) },
        { "binary cycle", chainOfArrays(5, 1, 5) },
    };
    // Each case must fail with ReadCorrupt specifically. The cycle case links 1 to 5, then 5, 4, 3
    // and 2 each link back down to 1.
    for (auto& c : cases) {
        auto read = PropertyList::read(c.bytes);
        EXPECT_TRUE(read.isError()) << c.name;
        if (read.isError()) {
            EXPECT_EQ(read.error().code, PropertyList::ReadCorrupt) << c.name;
        }
    }
}

TEST(PropertyList, EveryTruncationAndByteFlipIsHandled)
{
    for (auto format : { Format::Binary, Format::Xml }) {
        auto bytes = PropertyList::write(sample(true), format);
        ASSERT_FALSE(bytes.isError());
        // A truncated binary list loses its trailer.  An XML list cut after its
        // last value still reads: only the closing tags are missing.
        std::string text(bytes->begin(), bytes->end());
        // Binary prefixes are checked at every length below the full size, zero included. The XML
        // loop stops at the start of the last "</dict>" in the text.
        size_t intact = format == Format::Xml ? text.rfind("</dict>") + 1 : bytes->size();
        for (size_t length = 0; length < intact; ++length) {
            Data prefix(bytes->begin(), bytes->begin() + length);
            EXPECT_TRUE(PropertyList::read(prefix).isError()) << "length " << length;
        }
        // Damaged bytes may still parse; what matters is that nothing crashes.
        for (size_t i = 0; i < bytes->size(); ++i) {
            Data damaged = *bytes;
            // The bytes are copied afresh on each pass, so exactly one byte differs per read.
            damaged[i] ^= 0xFF;
            (void)PropertyList::read(damaged);
        }
    }
}

}
