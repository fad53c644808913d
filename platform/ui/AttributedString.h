#pragma once
// Text with runs of attributes (font, colour, underline, shadow): two fonts
// or colours in one string.  Text is always plain; nothing is parsed as markup.
// Ranges are byte offsets into the UTF-8 text.
//
// Threading: plain value.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/foundation/Geometry.h"

#include <optional>
#include <string>
#include <vector>

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct Shadow {
    Color color = Color::blackColor().withAlpha(1.0 / 3);
    Size offset { 0, -3 };
    double blurRadius = 0;
    bool operator==(const Shadow&) const = default;
};

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    bool underline = false;
    std::optional<Shadow> shadow;
    std::optional<double> kern;

    // Values set in `other` win.
    TextAttributes mergedWith(const TextAttributes& other) const;
    bool operator==(const TextAttributes&) const = default;
};

struct AttributedString {
    struct Run {
        std::size_t start = 0;
        std::size_t length = 0;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    std::string text;
    std::vector<Run> runs;

    AttributedString() = default;
    AttributedString(std::string t, TextAttributes a = {});

    AttributedString& append(const std::string& t, TextAttributes a = {});
    AttributedString& append(const AttributedString& other);
    void addAttributes(std::size_t start, std::size_t length, const TextAttributes& a);
    bool empty() const { return text.empty(); }
    bool operator==(const AttributedString&) const = default;
};
