#pragma once
// Label: one or more lines of plain or attributed text, drawn with the label's
// font, colour, alignment and shadow, vertically centred.  With
// adjustsFontSizeToFitWidth a single line shrinks down to the minimum scale
// factor before it is truncated.  Text is never parsed as markup.
// Threading: main thread only.

#include "platform/ui/AttributedString.h"
#include "platform/ui/View.h"

class Label : public View {
public:
    static std::shared_ptr<Label> create(const Rect& frame = {});

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const std::optional<AttributedString>& attributedText() const { return m_attributedText; }
    void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& c);
    std::optional<Color> highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(std::optional<Color> c);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumScaleFactor() const { return m_minimumScaleFactor; }
    void setMinimumScaleFactor(double s);
    std::optional<Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<Color> c);
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size s);

    // The text as drawn: the attributed text, or the plain text in the label's font and colour.
    AttributedString effectiveText() const;
    // The font size the text is drawn at after shrinking to fit.
    double fittedFontScale() const;

    Size intrinsicContentSize() const override;
    // The text's size when wrapped to `size`'s width (for labels of several lines).
    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "Label"; }

protected:
    explicit Label(const Rect& frame);

private:
    void changed();
    std::string m_text;
    std::optional<AttributedString> m_attributedText;
    Font m_font = Font::systemFont(17);
    Color m_textColor = Color::blackColor();
    std::optional<Color> m_highlightedTextColor;
    bool m_highlighted = false;
    bool m_enabled = true;
    TextAlignment m_alignment = TextAlignment::Natural;
    int m_numberOfLines = 1;
    LineBreakMode m_lineBreakMode = LineBreakMode::TruncateTail;
    bool m_adjustsFontSize = false;
    double m_minimumScaleFactor = 0;
    std::optional<Color> m_shadowColor;
    Size m_shadowOffset { 0, -1 };
};
