/*
 * Works out, from the sequence parameter sets in an avcC or hvcC record, how many pictures a
 * decoder holds at once. The two public functions walk the record's length-prefixed units with
 * bounds checks and collect the sequence parameter sets. They hand each set to a per-codec parser
 * through largestOf, which keeps the largest count. Each parser reads through Bits, which strips
 * emulation prevention bytes, and skips every field except the few counts that size the buffer. A
 * set that runs off its end, or declares counts past 16, yields nothing, and so does the whole
 * record.
 */
#include "platform/media/movie/MovieParameterSets.h"

#include <algorithm>
#include <vector>

namespace {

// The bits of one unit's payload, its emulation prevention bytes taken out.
// Reading past the end marks it broken rather than reading on.
class Bits {
public:
    // After two zero bytes a 3 is dropped and the zero run restarts, so 00 00 03 01 reads as 00 00
    // 01; the 3 is dropped whatever follows it.
    Bits(const std::uint8_t* unit, std::size_t size)
    {
        m_bytes.reserve(size);
        int zeros = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (zeros >= 2 && unit[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = unit[i] == 0 ? zeros + 1 : 0;
            m_bytes.push_back(unit[i]);
        }
    }

    bool broken() const { return m_broken; }
    void breakOff() { m_broken = true; }

    std::uint32_t bits(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            // Once the bytes run out every read returns 0 and the reader stays broken; the parsers
            // mostly read on and test broken() once, at the end.
            if (m_at >= m_bytes.size() * 8) {
                m_broken = true;
                return 0;
            }
            value = value << 1 | ((m_bytes[m_at / 8] >> (7 - m_at % 8)) & 1);
            ++m_at;
        }
        return value;
    }
    bool flag() { return bits(1) != 0; }
    void skip(int count)
    {
        while (count > 0) {
            int step = std::min(count, 32);
            bits(step);
            count -= step;
        }
    }

    // Exp-Golomb; a value past 32 bits marks it broken.
    std::uint32_t ue()
    {
        int leading = 0;
        while (!m_broken && bits(1) == 0)
            if (++leading > 31)
                m_broken = true;
        if (m_broken)
            return 0;
        // The zeros before the first 1 give the suffix width: 00101 has two zeros, then suffix 01,
        // giving 3 + 1 = 4.
        return (std::uint32_t(1) << leading) - 1 + bits(leading);
    }
    void se() { ue(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_broken = false;
};

// Every unit of one kind in a configuration record, in turn.
struct Unit {
    const std::uint8_t* bytes;
    std::size_t size;
};

std::uint16_t be16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

// The H.264 levels' largest decoded picture buffer, in macroblocks (its Table A-1).
int maxDpbMacroblocks(int levelIdc, bool constraintSet3)
{
    struct Level {
        int idc, mbs;
    };
    static constexpr Level levels[] = { { 9, 396 }, { 10, 396 }, { 11, 900 }, { 12, 2376 }, { 13, 2376 }, { 20, 2376 },
        { 21, 4752 }, { 22, 8100 }, { 30, 8100 }, { 31, 18000 }, { 32, 20480 }, { 40, 32768 }, { 41, 32768 },
        { 42, 34816 }, { 50, 110400 }, { 51, 184320 }, { 52, 184320 }, { 60, 696320 }, { 61, 696320 }, { 62, 696320 } };
    // An unknown level yields 0, which the caller takes as the full 16 frames.
    if (levelIdc == 11 && constraintSet3)
        return 396; // level 1b
    for (const auto& level : levels)
        if (level.idc == levelIdc)
            return level.mbs;
    return 0;
}

void skipScalingList(Bits& bits, int size)
{
    int last = 8, next = 8;
    for (int i = 0; i < size && next != 0; ++i) {
        // Each delta moves the scale value modulo 256, code number 3 becoming +2 and 2 becoming
        // -1; a resulting zero ends the loop, so no further deltas are read.
        std::int64_t delta = std::int64_t(bits.ue());
        // se(v) from its code number, kept to the range the syntax allows.
        std::int64_t signedDelta = (delta & 1) ? (delta + 1) / 2 : -(delta / 2);
        next = int(((last + signedDelta) % 256 + 256) % 256);
        last = next == 0 ? last : next;
    }
}

void skipHrd(Bits& bits)
{
    // More than 32 schedules is taken as damage. The 8 skipped bits are the two scale fields, and
    // the final 20 are the four five-bit length fields.
    std::uint32_t count = bits.ue() + 1;
    if (count > 32) {
        bits.breakOff();
        return;
    }
    bits.skip(8);
    for (std::uint32_t i = 0; i < count; ++i) {
        bits.ue();
        bits.ue();
        bits.skip(1);
    }
    bits.skip(20);
}

std::optional<int> h264PicturesHeld(const Unit& unit)
{
    // The header byte is left out of the payload; its low five bits must give type 7, a sequence
    // parameter set.
    if (unit.size < 4 || (unit.bytes[0] & 0x1f) != 7)
        return std::nullopt;
    Bits bits(unit.bytes + 1, unit.size - 1);
    int profile = int(bits.bits(8));
    // 0x10 is constraint_set3_flag, needed only to tell level 1b from level 1.1.
    bool constraintSet3 = (bits.bits(8) & 0x10) != 0;
    int level = int(bits.bits(8));
    bits.ue(); // seq_parameter_set_id
    static constexpr int highProfiles[] = { 100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135 };
    // Only these profiles carry chroma, bit depth and scaling matrix fields; of the lists, the
    // first 6 are 4x4 (16 entries) and the rest 8x8 (64).
    if (std::find(std::begin(highProfiles), std::end(highProfiles), profile) != std::end(highProfiles)) {
        std::uint32_t chroma = bits.ue();
        if (chroma == 3)
            bits.skip(1);
        bits.ue();
        bits.ue();
        bits.skip(1);
        if (bits.flag())
            for (int i = 0; i < (chroma != 3 ? 8 : 12) && !bits.broken(); ++i)
                if (bits.flag())
                    skipScalingList(bits, i < 6 ? 16 : 64);
    }
    bits.ue(); // log2_max_frame_num_minus4
    std::uint32_t pocType = bits.ue();
    if (pocType == 0) {
        bits.ue();
    } else if (pocType == 1) {
        bits.skip(1);
        bits.se();
        bits.se();
        std::uint32_t cycle = bits.ue();
        if (cycle > 255)
            return std::nullopt;
        for (std::uint32_t i = 0; i < cycle; ++i)
            bits.se();
    }
    std::uint32_t references = bits.ue();
    bits.skip(1);
    std::uint64_t widthMbs = std::uint64_t(bits.ue()) + 1;
    std::uint64_t heightUnits = std::uint64_t(bits.ue()) + 1;
    // With the 65536 cap, frameMbs below stays nonzero and cannot overflow.
    if (widthMbs > 65536 || heightUnits > 65536)
        return std::nullopt;
    bool frameMbsOnly = bits.flag();
    if (!frameMbsOnly)
        bits.skip(1);
    bits.skip(1);
    if (bits.flag()) {
        for (int i = 0; i < 4; ++i)
            bits.ue();
    }
    // Without a word of its own, a stream may keep and reorder as many
    // pictures as its level's buffer holds.
    std::uint64_t frameMbs = widthMbs * heightUnits * (frameMbsOnly ? 1 : 2);
    // A stream that is not frame-only counts its map units twice. For 1920x1088 progressive at
    // level 40, 120 × 68 = 8160 macroblocks and 32768 / 8160 gives 4 frames, capped at 16.
    int levelFrames = int(std::min<std::uint64_t>(16, maxDpbMacroblocks(level, constraintSet3) / frameMbs));
    std::uint32_t buffered = levelFrames > 0 ? std::uint32_t(levelFrames) : 16;
    std::uint32_t reordered = buffered;
    if (bits.flag()) { // vui_parameters_present_flag
        // An aspect_ratio_idc of 255 is followed by an explicit 32-bit sample aspect ratio.
        if (bits.flag() && bits.bits(8) == 255)
            bits.skip(32);
        if (bits.flag())
            bits.skip(1);
        if (bits.flag()) {
            bits.skip(4);
            if (bits.flag())
                bits.skip(24);
        }
        if (bits.flag()) {
            bits.ue();
            bits.ue();
        }
        // 65 bits are the two 32-bit timing words and the fixed frame rate flag.
        if (bits.flag())
            bits.skip(65);
        bool nalHrd = bits.flag();
        if (nalHrd)
            skipHrd(bits);
        bool vclHrd = bits.flag();
        if (vclHrd)
            skipHrd(bits);
        if (nalHrd || vclHrd)
            bits.skip(1);
        bits.skip(1);
        if (bits.flag()) { // bitstream_restriction_flag
            bits.skip(1);
            for (int i = 0; i < 4; ++i)
                bits.ue();
            // When present, max_num_reorder_frames and max_dec_frame_buffering replace the
            // level-derived counts; a reorder count above the buffer is refused below.
            reordered = bits.ue();
            buffered = bits.ue();
        }
    }
    if (bits.broken() || references > 16 || buffered > 16 || reordered > buffered)
        return std::nullopt;
    // FFmpeg keeps its references and the pictures it holds back for order
    // apart, beside the one it decodes.
    return int(std::max(references, buffered) + reordered + 1);
}

void skipProfileTierLevel(Bits& bits, int subLayers)
{
    // 88 bits of general profile fields and 8 of general_level_idc; with any sub-layers, reserved
    // two-bit slots pad the flag pairs out to eight.
    bits.skip(88 + 8);
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = bits.flag();
        levelPresent[i] = bits.flag();
    }
    if (subLayers > 0)
        bits.skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i)
        bits.skip((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
}

std::optional<int> hevcPicturesHeld(const Unit& unit)
{
    if (unit.size < 3 || ((unit.bytes[0] >> 1) & 0x3f) != 33)
        return std::nullopt;
    Bits bits(unit.bytes + 2, unit.size - 2);
    // The 4 bits are sps_video_parameter_set_id; the next 3 give sps_max_sub_layers_minus1.
    bits.skip(4);
    int subLayers = int(bits.bits(3));
    if (subLayers > 6)
        return std::nullopt;
    bits.skip(1);
    skipProfileTierLevel(bits, subLayers);
    bits.ue(); // sps_seq_parameter_set_id
    if (bits.ue() == 3) // chroma_format_idc
        bits.skip(1);
    bits.ue();
    bits.ue();
    if (bits.flag()) {
        for (int i = 0; i < 4; ++i)
            bits.ue();
    }
    bits.ue();
    bits.ue();
    bits.ue(); // log2_max_pic_order_cnt_lsb_minus4
    bool eachSubLayer = bits.flag();
    std::uint32_t buffered = 0;
    // Without per-sub-layer ordering info only the highest sub-layer's entry is present. A
    // max_dec_pic_buffering_minus1 of 5 gives 6, and 7 pictures are returned.
    for (int i = eachSubLayer ? 0 : subLayers; i <= subLayers; ++i) {
        buffered = std::max(buffered, bits.ue() + 1);
        bits.ue();
        bits.ue();
    }
    if (bits.broken() || buffered > 16)
        return std::nullopt;
    // Its buffer holds the picture being decoded; FFmpeg holds one more it
    // has bumped out for showing.
    return int(buffered + 1);
}

// The largest of what each parameter set declares; nothing if there is none or one is unreadable.
template <typename Read> std::optional<int> largestOf(const std::vector<Unit>& units, Read read)
{
    std::optional<int> largest;
    for (const auto& unit : units) {
        auto held = read(unit);
        // One unreadable set voids the record; with no sets, largest stays empty and nothing is
        // returned too.
        if (!held)
            return std::nullopt;
        largest = std::max(largest.value_or(0), *held);
    }
    return largest;
}

} // namespace

std::optional<int> declaredH264PicturesHeld(const std::uint8_t* avcC, std::size_t size)
{
    // The low five bits of byte 5 count the sequence parameter sets, which follow from offset 6,
    // each behind a two-byte big-endian length; the sets after them are not read.
    if (!avcC || size < 7 || avcC[0] != 1)
        return std::nullopt;
    std::vector<Unit> units;
    std::size_t at = 6;
    for (int count = avcC[5] & 0x1f; count > 0; --count) {
        // Testing at + 2 first keeps the length read inside the record; a set of length 0 passes
        // here but h264PicturesHeld refuses it, voiding the record.
        if (at + 2 > size || at + 2 + be16(avcC + at) > size)
            return std::nullopt;
        units.push_back({ avcC + at + 2, be16(avcC + at) });
        at += 2 + be16(avcC + at);
    }
    return largestOf(units, h264PicturesHeld);
}

std::optional<int> declaredHEVCPicturesHeld(const std::uint8_t* hvcC, std::size_t size)
{
    if (!hvcC || size < 23 || hvcC[0] != 1)
        return std::nullopt;
    std::vector<Unit> units;
    std::size_t at = 23;
    // Byte 22 counts the arrays from offset 23; each has a type byte, a two-byte unit count and
    // length-prefixed units.
    for (int arrays = hvcC[22]; arrays > 0; --arrays) {
        if (at + 3 > size)
            return std::nullopt;
        // Arrays of other types are still bounds-checked and stepped over, but only their type 33
        // units are kept.
        bool parameterSets = (hvcC[at] & 0x3f) == 33;
        int count = be16(hvcC + at + 1);
        at += 3;
        for (; count > 0; --count) {
            if (at + 2 > size || at + 2 + be16(hvcC + at) > size)
                return std::nullopt;
            if (parameterSets)
                units.push_back({ hvcC + at + 2, be16(hvcC + at) });
            at += 2 + be16(hvcC + at);
        }
    }
    return largestOf(units, hevcPicturesHeld);
}
