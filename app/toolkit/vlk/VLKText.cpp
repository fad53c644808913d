/*
 * Works on UTF-8 one code point at a time: forEachCodePoint decodes with ICU and hands each code
 * point and its byte range to the splitting, trimming and set-building code, and character sets
 * are predicates over code points. Replacement and unique-word output is built by splitting into
 * views of the input and joining copies of them. The number tests pair an ICU number parser with a
 * byte scan of the leading sign.
 */
#include "app/toolkit/vlk/VLKText.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vector>

namespace {

// Calls `visit(start, end, codePoint)` for each code point; an invalid byte
// sequence reports U+FFFD over the bytes it spans so they survive untouched.
template <typename Visitor> void forEachCodePoint(std::string_view text, Visitor&& visit)
{
    auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past one sequence, or past the ill-formed bytes with c negative; passing
        // [start, i) lets callers keep or cut exactly those bytes.
        U8_NEXT(bytes, i, length, c);
        visit(static_cast<size_t>(start), static_cast<size_t>(i), c < 0 ? char32_t(0xFFFD) : char32_t(c));
    }
}

std::vector<std::string_view> componentsSeparatedByCharactersInSet(
    std::string_view text, const VLKText::CharacterSet& set)
{
    std::vector<std::string_view> pieces;
    size_t pieceStart = 0;
    forEachCodePoint(text, [&](size_t start, size_t end, char32_t c) {
        if (set(c)) {
            // Pieces are views into `text`, so it must outlive them; n separators give n+1 pieces,
            // so "a,,b" split at commas gives "a", "" and "b".
            pieces.push_back(text.substr(pieceStart, start - pieceStart));
            pieceStart = end;
        }
    });
    // The last piece is always pushed, so an empty text gives one empty piece and a trailing
    // separator leaves an empty last piece.
    pieces.push_back(text.substr(pieceStart));
    return pieces;
}

std::string join(const std::vector<std::string_view>& pieces, std::string_view separator)
{
    std::string result;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            result.append(separator);
        result.append(pieces[i]);
    }
    return result;
}

// The value of the leading integer, like a text's integer value: leading white
// space, an optional sign, then digits; no digits read as 0.  Only the sign matters.
int leadingIntegerSign(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    int sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    bool nonZero = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (text[i] != '0')
            nonZero = true;
        ++i;
    }
    // Zeros alone read as 0 whatever the sign: "-00" gives 0, "  -12abc" gives -1, and nothing
    // after the digits is looked at.
    return nonZero ? sign : 0;
}

}

VLKText::CharacterSet VLKText::whitespaceAndNewlineCharacterSet()
{
    return [](char32_t c) {
        // These control characters are not in the separator categories tested below, so they need
        // this explicit check.
        if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
            return true;
        int8_t type = u_charType(static_cast<UChar32>(c));
        return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
    };
}

VLKText::CharacterSet VLKText::letterCharacterSet()
{
    return [](char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; };
}

VLKText::CharacterSet VLKText::characterSetWithCharactersInString(std::string_view characters)
{
    std::u32string members;
    forEachCodePoint(characters, [&](size_t, size_t, char32_t c) { members.push_back(c); });
    // The members are captured by value, so the set outlives `characters`; lookup is a linear
    // search, and an ill-formed byte adds U+FFFD.
    return [members = std::move(members)](char32_t c) { return members.find(c) != std::u32string::npos; };
}

VLKText::CharacterSet VLKText::invertedSet(CharacterSet set)
{
    return [set = std::move(set)](char32_t c) { return !set(c); };
}

std::string VLKText::stringByTrimmingWhitespace(std::string_view text)
{
    auto isSpace = whitespaceAndNewlineCharacterSet();
    // first starts at text.size() as a "nothing kept yet" mark and last tracks the end of the
    // latest kept code point: "  ab c \n" gives first 2, last 6 and "ab c".
    size_t first = text.size();
    size_t last = 0;
    forEachCodePoint(text, [&](size_t start, size_t end, char32_t c) {
        if (isSpace(c))
            return;
        if (first == text.size())
            first = start;
        last = end;
    });
    if (first == text.size())
        return {};
    return std::string(text.substr(first, last - first));
}

std::string VLKText::stringByRemovingAllWhitespace(std::string_view text)
{
    return stringByRemovingCharactersInSet(text, whitespaceAndNewlineCharacterSet());
}

std::string VLKText::stringByRemovingCharactersInSet(std::string_view text, const CharacterSet& set)
{
    return stringByReplacingCharactersInSet(text, set, "");
}

std::string VLKText::stringByReplacingCharactersInSet(
    std::string_view text, const CharacterSet& set, std::string_view replacement)
{
    return stringByReplacingRangesOfCharactersInSet(text, set, replacement, false);
}

std::string VLKText::stringByTrimmingAndReplacingRangesOfCharactersInSet(
    std::string_view text, const CharacterSet& set, std::string_view replacement)
{
    return stringByReplacingRangesOfCharactersInSet(text, set, replacement, true);
}

std::string VLKText::stringByReplacingRangesOfCharactersInSet(
    std::string_view text, const CharacterSet& set, std::string_view replacement, bool replaceEmpties)
{
    auto pieces = componentsSeparatedByCharactersInSet(text, set);
    // With a space set and "-", "a  b" gives "a--b" when empties are kept and "a-b" when they are
    // dropped.
    if (replaceEmpties)
        std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
    return join(pieces, replacement);
}

std::string VLKText::stringOfUniqueSubstringsByTrimmingAndReplacingCharactersInSet(
    std::string_view text, const CharacterSet& set, std::string_view delimiter)
{
    // Each set character becomes a delimiter and the text is then split at the delimiter, so a
    // delimiter already in the text splits there too.
    std::string replaced = stringByReplacingCharactersInSet(text, set, delimiter);
    std::vector<std::string_view> pieces;
    std::string_view rest = replaced;
    // With no delimiter the set characters were removed outright, so the whole text is one piece.
    if (delimiter.empty()) {
        pieces.push_back(rest);
    } else {
        for (;;) {
            size_t at = rest.find(delimiter);
            pieces.push_back(rest.substr(0, at));
            if (at == std::string_view::npos)
                break;
            rest.remove_prefix(at + delimiter.size());
        }
    }
    std::vector<std::string_view> unique;
    for (auto piece : pieces) {
        // Comparison is byte for byte with a linear search; "a b a" with a space set and "," gives
        // "a,b".
        if (piece.empty() || std::find(unique.begin(), unique.end(), piece) != unique.end())
            continue;
        unique.push_back(piece);
    }
    return join(unique, delimiter);
}

std::string VLKText::stringByCommaSeparatingUniqueWords(std::string_view text)
{
    // Apostrophes are removed first so a contraction stays one word: "Don't" becomes "Dont", not
    // "Don" and "t".
    std::string withoutApostrophes
        = stringByRemovingCharactersInSet(text, characterSetWithCharactersInString("'\u2019"));
    return stringOfUniqueSubstringsByTrimmingAndReplacingCharactersInSet(
        withoutApostrophes, invertedSet(letterCharacterSet()), ",");
}

bool VLKText::isFloat(std::string_view text, const char* localeID)
{
    if (text.empty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = localeID ? icu::Locale(localeID) : icu::Locale::getDefault();
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !formatter)
        return false;
    formatter->setLenient(false);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::Formattable result;
    icu::ParsePosition position(0);
    formatter->parse(unicode, result, position);
    // An error index, or a parse that stops before the end, rejects the text, so "1.5x" is not a
    // float.
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length())
        return false;
    // Only a kDouble result passes; a value ICU returns with an integer type fails.
    return result.getType() == icu::Formattable::kDouble;
}

bool VLKText::isIntegerAndLessThanZero(std::string_view text, const char* localeID)
{
    // The sign comes from the leading digits alone, so "-3" gives true, while "-1.5" gives false
    // where the locale parses it as a float.
    return !isFloat(text, localeID) && leadingIntegerSign(text) < 0;
}

bool VLKText::isIntegerAndGreaterThanZero(std::string_view text, const char* localeID)
{
    return !isFloat(text, localeID) && leadingIntegerSign(text) > 0;
}
