#pragma once
// Text clean-up and validation shared by the in-house library: trimming,
// removing and replacing characters of a set, unique words and number tests.
// Texts are UTF-8; sets test whole code points,
// and bytes that are not valid UTF-8 are kept as they are.
//
// Threading: any thread; stateless.

#include <functional>
#include <string>
#include <string_view>

class VLKText {
public:
    using CharacterSet = std::function<bool(char32_t)>;

    // White space and line breaks (Unicode separators, tab, CR, LF, VT, FF, NEL).
    static CharacterSet whitespaceAndNewlineCharacterSet();
    // Letters and combining marks.
    static CharacterSet letterCharacterSet();
    // The code points of a UTF-8 text.
    static CharacterSet characterSetWithCharactersInString(std::string_view characters);
    static CharacterSet invertedSet(CharacterSet set);

    static std::string stringByTrimmingWhitespace(std::string_view text);
    static std::string stringByRemovingAllWhitespace(std::string_view text);
    static std::string stringByRemovingCharactersInSet(std::string_view text, const CharacterSet& set);
    static std::string stringByReplacingCharactersInSet(
        std::string_view text, const CharacterSet& set, std::string_view replacement);
    static std::string stringByTrimmingAndReplacingRangesOfCharactersInSet(
        std::string_view text, const CharacterSet& set, std::string_view replacement);
    // Splits at every character of the set and joins the pieces with `replacement`;
    // `replaceEmpties` drops the empty pieces first, so runs become one copy and
    // runs at either end disappear.
    static std::string stringByReplacingRangesOfCharactersInSet(
        std::string_view text, const CharacterSet& set, std::string_view replacement, bool replaceEmpties);
    // Each piece between characters of the set (or delimiters) once, in order of
    // first appearance, case-sensitive, without the empty piece, joined by the delimiter.
    static std::string stringOfUniqueSubstringsByTrimmingAndReplacingCharactersInSet(
        std::string_view text, const CharacterSet& set, std::string_view delimiter);
    // Don't stop, don't! gives Dont,stop,dont.
    static std::string stringByCommaSeparatingUniqueWords(std::string_view text);

    // YES when a number parser of the locale (the default locale when empty)
    // reads the whole text as a number that is not whole.
    static bool isFloat(std::string_view text, const char* localeID = nullptr);
    static bool isIntegerAndLessThanZero(std::string_view text, const char* localeID = nullptr);
    static bool isIntegerAndGreaterThanZero(std::string_view text, const char* localeID = nullptr);
};
