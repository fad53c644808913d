/*
 * Implements a one-line editable text field on top of Control. Each setter stores its property and
 * schedules a redraw, and editing is tied to first-responder status. Every text change passes
 * through the private replace, where the delegate may veto it and targets then receive
 * ControlEventEditingChanged. A tap ending inside the field starts editing; insertText appends
 * filtered text, keyDown handles Backspace, Return and Escape, and drawRect paints the border, the
 * text or placeholder and, while editing, a caret.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

// Construction goes through this factory so the field is owned by a shared_ptr, which
// shared_from_this in keyDown needs.
std::shared_ptr<TextField> TextField::create(const Rect& frame) { return std::shared_ptr<TextField>(new TextField(frame)); }

TextField::TextField(const Rect& frame) : Control(frame) { setContentMode(ContentMode::Redraw); }

void TextField::setText(std::string t)
{
    m_text = std::move(t);
    setNeedsDisplay();
}
void TextField::setPlaceholder(std::string p)
{
    m_placeholder = std::move(p);
    setNeedsDisplay();
}
void TextField::setFont(const Font& f)
{
    m_font = f;
    setNeedsDisplay();
}
void TextField::setTextColor(const Color& c)
{
    m_textColor = c;
    setNeedsDisplay();
}
void TextField::setTextAlignment(TextAlignment a)
{
    m_alignment = a;
    setNeedsDisplay();
}
void TextField::setBorderStyle(TextBorderStyle s)
{
    m_borderStyle = s;
    setNeedsDisplay();
}

bool TextField::becomeFirstResponder()
{
    // Already editing: succeed without asking the delegate again or resending the begin events.
    if (m_editing)
        return true;
    auto d = m_delegate.lock();
    // A refusal here comes before Control is asked, so the current first responder is left as it
    // is.
    if (d && !d->textFieldShouldBeginEditing(*this))
        return false;
    if (!Control::becomeFirstResponder())
        return false;
    // The flag is set only after Control agrees, so it tracks first-responder status; the delegate
    // and targets hear of it afterwards.
    m_editing = true;
    setNeedsDisplay();
    if (d)
        d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder()
{
    // Not editing: no delegate questions, only the base class.
    if (!m_editing)
        return Control::resignFirstResponder();
    auto d = m_delegate.lock();
    // A refusing delegate keeps the field editing and first responder.
    if (d && !d->textFieldShouldEndEditing(*this))
        return false;
    // Its result is ignored; once the delegate allows it, editing ends.
    Control::resignFirstResponder();
    m_editing = false;
    setNeedsDisplay();
    if (d)
        d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

void TextField::replace(std::size_t start, std::size_t length, const std::string& text)
{
    // start and length are byte offsets into m_text; a veto leaves the text unchanged, schedules
    // no redraw and sends no event.
    if (auto d = m_delegate.lock(); d && !d->textFieldShouldChangeCharacters(*this, start, length, text))
        return;
    // Callers pass start no greater than m_text.size(); std::string::replace throws
    // std::out_of_range otherwise.
    m_text.replace(start, length, text);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::insertText(const std::string& text)
{
    // Typing counts only while editing; empty input is ignored.
    if (!m_editing || text.empty())
        return;
    // Control characters are not text; Return arrives as a key.
    std::string clean;
    // Bytes below 0x20 and DEL are dropped, while bytes 0x80 and above pass, so multi-byte UTF-8
    // characters survive; "a\tb" becomes "ab".
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            clean += c;
    if (!clean.empty())
        replace(m_text.size(), 0, clean);
}

bool TextField::keyDown(KeyCode key)
{
    if (!m_editing)
        return Control::keyDown(key);
    switch (key) {
    case KeyCode::Backspace: {
        // Backspace on empty text is still consumed.
        if (m_text.empty())
            return true;
        // Remove one whole UTF-8 character.
        std::size_t start = m_text.size() - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: for "aé" (61 C3
        // A9) start goes from 2 to 1, and two bytes are removed.
        while (start > 0 && (static_cast<unsigned char>(m_text[start]) & 0xc0) == 0x80)
            --start;
        replace(start, m_text.size() - start, "");
        return true;
    }
    case KeyCode::Return: {
        // Keeps the field alive while the delegate and targets run, in case one of them drops the
        // other references to it.
        auto keep = shared_from_this();
        if (auto d = m_delegate.lock())
            d->textFieldShouldReturn(*this);
        sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
        return true;
    }
    // Escape ends editing if the delegate allows it; the key is consumed either way.
    case KeyCode::Escape: resignFirstResponder(); return true;
    // Other keys are reported as unhandled.
    default: return false;
    }
}

void TextField::endTracking(const Touch* touch, const Event*)
{
    // Only a touch that ends inside the field starts editing; a null touch does nothing.
    if (touch && isTouchInside())
        becomeFirstResponder();
}

// Height is the font size times 1.3 rounded up, plus 10: a 17 pt font gives ceil(22.1) + 10 = 33.
Size TextField::intrinsicContentSize() const { return { NoIntrinsicMetric, std::ceil(m_font.pointSize * 1.3) + 10 }; }

void TextField::drawRect(GraphicsContext& g, const Rect&)
{
    Rect b = bounds();
    if (m_borderStyle == TextBorderStyle::RoundedRect) {
        g.setFillColor(Color::whiteColor());
        // The half-point inset puts the 1-point stroke on whole pixels.
        g.fillPath(BezierPath::roundedRect(b.insetBy(0.5, 0.5), 5));
        g.setStrokeColor(Color::white(0.8));
        g.setLineWidth(1);
        g.strokePath(BezierPath::roundedRect(b.insetBy(0.5, 0.5), 5));
    } else if (m_borderStyle == TextBorderStyle::Line) {
        g.setStrokeColor(Color::white(0.3));
        g.setLineWidth(1);
        g.strokeRect(b.insetBy(0.5, 0.5));
    }
    // With a border, the text is inset 7 points on each side horizontally; without one, it uses
    // the full bounds.
    Rect textRect = b.insetBy(m_borderStyle == TextBorderStyle::None ? 0 : 7, 0);
    if (textRect.isNull())
        return;
    TextLayout::Options o;
    o.font = m_font;
    o.alignment = m_alignment;
    // TruncateHead elides the start, so the end of a long text, where typing happens, stays
    // visible.
    o.lineBreakMode = LineBreakMode::TruncateHead;
    bool showPlaceholder = m_text.empty();
    o.color = showPlaceholder ? Color::white(0.7) : m_textColor;
    if (!isEnabled())
        o.color = o.color.withAlpha(o.color.alpha * 0.5);
    TextLayout::draw(g, AttributedString(showPlaceholder ? m_placeholder : m_text), textRect, o);
    if (m_editing) {
        TextLayout::Options m = o;
        double w = m_text.empty() ? 0 : TextLayout::measure(AttributedString(m_text), m).width;
        // For left alignment the caret follows the text but stays 2 points short of the right
        // edge: text 50 wide in a 200-wide rect puts it at x + 50. Centred text puts it half the
        // text width right of the middle, and right alignment pins it to the edge.
        double x = textRect.x() + std::min(w, textRect.width() - 2);
        if (m_alignment == TextAlignment::Center)
            x = textRect.midX() + w / 2;
        else if (m_alignment == TextAlignment::Right)
            x = textRect.maxX() - 2;
        // The caret is 2 points wide and 1.2 font sizes tall, centred vertically in the bounds.
        double h = m_font.pointSize * 1.2;
        g.setFillColor(*tintColor());
        g.fillRect(Rect(x, b.midY() - h / 2, 2, h));
    }
}
