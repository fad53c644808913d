/*
 * Attributed strings grow by appending text with a run per piece; addAttributes only adds runs, so
 * runs can overlap, and mergedWith combines two attribute sets field by field.
 */
#include "platform/ui/AttributedString.h"

TextAttributes TextAttributes::mergedWith(const TextAttributes& o) const
{
    TextAttributes r = *this;
    if (o.font)
        r.font = o.font;
    if (o.foregroundColor)
        r.foregroundColor = o.foregroundColor;
    if (o.backgroundColor)
        r.backgroundColor = o.backgroundColor;
    // A merge can only turn underline on; a false value in other leaves this one's value.
    if (o.underline)
        r.underline = true;
    if (o.shadow)
        r.shadow = o.shadow;
    if (o.kern)
        r.kern = o.kern;
    return r;
}

AttributedString::AttributedString(std::string t, TextAttributes a) : text(std::move(t))
{
    if (!text.empty())
        runs.push_back({ 0, text.size(), std::move(a) });
}

AttributedString& AttributedString::append(const std::string& t, TextAttributes a)
{
    if (t.empty())
        return *this;
    runs.push_back({ text.size(), t.size(), std::move(a) });
    text += t;
    return *this;
}

AttributedString& AttributedString::append(const AttributedString& other)
{
    std::size_t base = text.size();
    text += other.text;
    for (auto run : other.runs) {
        run.start += base;
        runs.push_back(std::move(run));
    }
    return *this;
}

void AttributedString::addAttributes(std::size_t start, std::size_t length, const TextAttributes& a)
{
    if (start >= text.size())
        return;
    // Example: with 10 bytes of text, start 8 and length 5 become a run of length 2; a start at or
    // past the end adds nothing.
    length = std::min(length, text.size() - start);
    runs.push_back({ start, length, a });
}
