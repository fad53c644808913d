/*
 * Draws a label's text with TextLayout and measures it for layout. Setters that change the text's
 * size call changed, which both redraws and invalidates the intrinsic size; setters that only
 * change appearance just redraw. optionsFor and scaled apply one font scale to the label's font
 * and to the fonts of attributed runs, so measuring, shrinking and drawing share one path.
 */
#include "platform/ui/Label.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <cmath>

std::shared_ptr<Label> Label::create(const Rect& frame) { return std::shared_ptr<Label>(new Label(frame)); }

Label::Label(const Rect& frame) : View(frame)
{
    setUserInteractionEnabled(false);
    setContentMode(ContentMode::Redraw);
}

void Label::changed()
{
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void Label::setText(std::string text)
{
    m_text = std::move(text);
    // Plain text replaces any attributed text, so effectiveText falls back to the label's own font
    // and colour.
    m_attributedText.reset();
    changed();
}

void Label::setAttributedText(std::optional<AttributedString> text)
{
    m_attributedText = std::move(text);
    // The plain text mirrors the attributed string; clearing the attributed text leaves an empty
    // string.
    m_text = m_attributedText ? m_attributedText->text : std::string();
    changed();
}

void Label::setFont(const Font& f)
{
    m_font = f;
    changed();
}
void Label::setTextColor(const Color& c)
{
    m_textColor = c;
    setNeedsDisplay();
}
void Label::setHighlightedTextColor(std::optional<Color> c)
{
    m_highlightedTextColor = c;
    setNeedsDisplay();
}
void Label::setHighlighted(bool h)
{
    m_highlighted = h;
    setNeedsDisplay();
}
void Label::setEnabled(bool e)
{
    m_enabled = e;
    setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a)
{
    m_alignment = a;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int n)
{
    m_numberOfLines = std::max(0, n);
    changed();
}
void Label::setLineBreakMode(LineBreakMode m)
{
    m_lineBreakMode = m;
    changed();
}
void Label::setAdjustsFontSizeToFitWidth(bool a)
{
    m_adjustsFontSize = a;
    setNeedsDisplay();
}
void Label::setMinimumScaleFactor(double s)
{
    m_minimumScaleFactor = std::clamp(s, 0.0, 1.0);
    setNeedsDisplay();
}
void Label::setShadowColor(std::optional<Color> c)
{
    m_shadowColor = c;
    setNeedsDisplay();
}
void Label::setShadowOffset(Size s)
{
    m_shadowOffset = s;
    setNeedsDisplay();
}

AttributedString Label::effectiveText() const
{
    if (m_attributedText)
        return *m_attributedText;
    return AttributedString(m_text);
}

static TextLayout::Options optionsFor(const Label& l, double scale)
{
    TextLayout::Options o;
    o.font = l.font().withSize(l.font().pointSize * scale);
    o.color = l.isHighlighted() && l.highlightedTextColor() ? *l.highlightedTextColor() : l.textColor();
    // Disabled text keeps its colour at 45% of its alpha; opaque black, for example, is drawn at
    // alpha 0.45.
    if (!l.isEnabled())
        o.color = o.color.withAlpha(o.color.alpha * 0.45);
    o.alignment = l.textAlignment();
    o.numberOfLines = l.numberOfLines();
    o.lineBreakMode = l.lineBreakMode();
    if (l.shadowColor())
        o.shadow = Shadow { *l.shadowColor(), l.shadowOffset(), 0 };
    return o;
}

static AttributedString scaled(AttributedString s, double scale)
{
    // Only runs with their own font are resized; runs without one use the options' font, which
    // optionsFor has already scaled.
    if (scale != 1)
        for (auto& run : s.runs)
            if (run.attributes.font)
                run.attributes.font = run.attributes.font->withSize(run.attributes.font->pointSize * scale);
    return s;
}

double Label::fittedFontScale() const
{
    // Shrinking applies only to single-line labels with a positive width. The natural width is
    // measured with width 0, the same setting sizeThatFits uses for one line.
    if (!m_adjustsFontSize || m_numberOfLines != 1 || bounds().width() <= 0)
        return 1;
    auto o = optionsFor(*this, 1);
    o.width = 0;
    double natural = TextLayout::measure(effectiveText(), o).width;
    if (natural <= bounds().width())
        return 1;
    // Example: bounds 100 wide and a natural width of 125 give a first guess of 0.8, or the
    // minimum factor if that is larger (0.01 when the factor is 0). If the text still measures
    // over 100 at 0.8, the loop retries at 0.776 and so on, at most 8 times, and the result never
    // falls below the minimum factor.
    double s = std::max(m_minimumScaleFactor > 0 ? m_minimumScaleFactor : 0.01, bounds().width() / natural);
    // Shrinking is not exactly linear (kerning, rounding): step down until it fits.
    for (int i = 0; i < 8 && s > m_minimumScaleFactor; ++i) {
        auto os = optionsFor(*this, s);
        os.width = 0;
        if (TextLayout::measure(scaled(effectiveText(), s), os).width <= bounds().width())
            break;
        s *= 0.97;
    }
    return std::max(s, m_minimumScaleFactor);
}

Size Label::intrinsicContentSize() const
{
    auto o = optionsFor(*this, 1);
    o.width = 0;
    if (effectiveText().empty())
        return { 0, 0 };
    return TextLayout::measure(effectiveText(), o);
}

Size Label::sizeThatFits(Size size) const
{
    if (effectiveText().empty())
        return { 0, 0 };
    auto o = optionsFor(*this, 1);
    // Only labels whose numberOfLines is not 1 wrap to the given width; a single line reports its
    // unwrapped size.
    o.width = size.width > 0 && m_numberOfLines != 1 ? size.width : 0;
    return TextLayout::measure(effectiveText(), o);
}

void Label::drawRect(GraphicsContext& g, const Rect& rect)
{
    // The same scale goes to both the text and the options, so attributed runs with their own font
    // shrink along with the label's font.
    double s = fittedFontScale();
    TextLayout::draw(g, scaled(effectiveText(), s), bounds(), optionsFor(*this, s));
}
