/*
 * Keeps an ordered list of segments, each with a title or an image and an enabled flag, plus one
 * selected index and one highlighted index, and draws them as equal slices of the bounds. Inserts
 * and removals keep the selected index pointing at the same segment. Touch tracking moves the
 * highlight as the finger moves and decides on lift whether to select and send a value change.
 * Drawing and sizing read the per-state title attributes and background images, and the divider
 * image. Any background image or a divider switches off the built-in outline look.
 */
#include "platform/ui/SegmentedControl.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

// Each title becomes an enabled segment with no image, and nothing is selected.
std::shared_ptr<SegmentedControl> SegmentedControl::create(std::vector<std::string> titles, const Rect& frame)
{
    auto c = std::shared_ptr<SegmentedControl>(new SegmentedControl(frame));
    for (auto& t : titles)
        c->m_segments.push_back({ t, nullptr, true });
    return c;
}

SegmentedControl::SegmentedControl(const Rect& frame) : Control(frame) { setContentMode(ContentMode::Redraw); }

void SegmentedControl::insertSegmentWithTitle(const std::string& title, std::size_t index)
{
    // An index past the end appends the segment.
    index = std::min(index, m_segments.size());
    m_segments.insert(m_segments.begin() + std::ptrdiff_t(index), { title, nullptr, true });
    // The selection stays on the same segment: with segment 2 selected, inserting at 1 moves it to
    // 3, while inserting at 3 leaves it at 2; NoSegment (-1) is never shifted.
    if (m_selected >= int(index))
        ++m_selected;
    setNeedsDisplay();
    // The intrinsic width is the widest segment times the count, so a new segment can change it.
    invalidateIntrinsicContentSize();
}

void SegmentedControl::insertSegmentWithImage(std::shared_ptr<const Image> image, std::size_t index)
{
    index = std::min(index, m_segments.size());
    m_segments.insert(m_segments.begin() + std::ptrdiff_t(index), { {}, std::move(image), true });
    if (m_selected >= int(index))
        ++m_selected;
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void SegmentedControl::removeSegment(std::size_t index)
{
    if (index >= m_segments.size())
        return;
    m_segments.erase(m_segments.begin() + std::ptrdiff_t(index));
    // With segment 2 selected, removing 1 moves the selection to 1, and removing 2 clears it.
    if (m_selected == int(index))
        m_selected = NoSegment;
    else if (m_selected > int(index))
        --m_selected;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments()
{
    m_segments.clear();
    m_selected = NoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitle(const std::string& title, std::size_t s)
{
    if (s >= m_segments.size())
        return;
    // A segment shows a title or an image, not both, so setting one clears the other.
    m_segments[s].title = title;
    m_segments[s].image = nullptr;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(std::size_t s) const { return s < m_segments.size() ? m_segments[s].title : ""; }

void SegmentedControl::setImage(std::shared_ptr<const Image> image, std::size_t s)
{
    if (s >= m_segments.size())
        return;
    m_segments[s].image = std::move(image);
    m_segments[s].title.clear();
    setNeedsDisplay();
}

std::shared_ptr<const Image> SegmentedControl::imageForSegment(std::size_t s) const
{
    return s < m_segments.size() ? m_segments[s].image : nullptr;
}

void SegmentedControl::setEnabledForSegment(bool e, std::size_t s)
{
    if (s < m_segments.size())
        m_segments[s].enabled = e;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegment(std::size_t s) const { return s < m_segments.size() && m_segments[s].enabled; }

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    // Any value below NoSegment or at or past the count clears the selection; no value-change
    // action is sent from here.
    if (index < NoSegment || index >= int(m_segments.size()))
        index = NoSegment;
    m_selected = index;
    setNeedsDisplay();
}

void SegmentedControl::setTitleTextAttributes(std::optional<TextAttributes> a, unsigned s)
{
    m_titleAttributes.set(s, std::move(a));
    setNeedsDisplay();
}

void SegmentedControl::setBackgroundImage(std::shared_ptr<const Image> image, unsigned s)
{
    // A null image is stored as no value for that state.
    m_backgrounds.set(s, image ? std::optional(std::move(image)) : std::nullopt);
    setNeedsDisplay();
}

std::shared_ptr<const Image> SegmentedControl::backgroundImageForState(unsigned s) const
{
    auto v = m_backgrounds.get(s);
    return v ? *v : nullptr;
}

void SegmentedControl::setDividerImage(std::shared_ptr<const Image> image, unsigned, unsigned)
{
    // Both states are ignored, so one divider is drawn between every pair of segments.
    m_divider = std::move(image);
    setNeedsDisplay();
}

Rect SegmentedControl::rectForSegment(std::size_t s) const
{
    if (m_segments.empty() || s >= m_segments.size())
        return Rect::null();
    // Segments share the width equally: bounds 300 wide with 3 segments gives 100 each, and
    // segment 2 starts 200 from the left edge.
    double w = bounds().width() / double(m_segments.size());
    return Rect(bounds().x() + w * double(s), bounds().y(), w, bounds().height());
}

int SegmentedControl::segmentAtPoint(Point p) const
{
    for (std::size_t i = 0; i < m_segments.size(); ++i)
        if (rectForSegment(i).contains(p))
            return int(i);
    return NoSegment;
}

bool SegmentedControl::beginTracking(const Touch& touch, const Event*)
{
    // Tracking is refused when the touch is outside every segment or on a disabled one.
    int s = segmentAtPoint(touch.locationInView(this));
    if (s == NoSegment || !m_segments[std::size_t(s)].enabled)
        return false;
    m_highlightedSegment = s;
    setNeedsDisplay();
    return true;
}

bool SegmentedControl::continueTracking(const Touch& touch, const Event*)
{
    int s = segmentAtPoint(touch.locationInView(this));
    // Dragging onto a gap or a disabled segment clears the highlight but keeps tracking, so moving
    // back onto a segment highlights it again.
    m_highlightedSegment = s != NoSegment && m_segments[std::size_t(s)].enabled ? s : NoSegment;
    setNeedsDisplay();
    return true;
}

void SegmentedControl::endTracking(const Touch* touch, const Event* event)
{
    // A null touch is treated like a lift outside the control, so nothing gets selected.
    int s = touch ? segmentAtPoint(touch->locationInView(this)) : NoSegment;
    m_highlightedSegment = NoSegment;
    setNeedsDisplay();
    if (s == NoSegment || !m_segments[std::size_t(s)].enabled)
        return;
    // In a non-momentary control, lifting on the already selected segment sends no action.
    if (!m_momentary && s == m_selected)
        return;
    // A momentary control shows the choice to its targets, then lets it go.
    m_selected = s;
    sendActionsForControlEvents(ControlEventValueChanged, event);
    if (m_momentary)
        m_selected = NoSegment;
}

void SegmentedControl::cancelTracking(const Event* event)
{
    // Only the highlight is reset here; the selection is left as it was.
    m_highlightedSegment = NoSegment;
    setNeedsDisplay();
    Control::cancelTracking(event);
}

Size SegmentedControl::intrinsicContentSize() const
{
    // Example: titles 40 and 60 wide become 60 and 80 with their 20 points of padding, so two
    // segments give 80 × 2 = 160 by 29.
    double widest = 0;
    auto attrs = m_titleAttributes.get(ControlStateNormal);
    // Sizing uses only the normal-state font, falling back to the 13-point system font.
    Font font = attrs && attrs->font ? *attrs->font : Font::systemFont(13);
    for (auto& s : m_segments) {
        double w = s.image ? s.image->size().width : TextLayout::measure(AttributedString(s.title), { font }).width;
        widest = std::max(widest, w + 20);
    }
    return { widest * double(m_segments.size()), 29 };
}

void SegmentedControl::drawRect(GraphicsContext& g, const Rect&)
{
    Color tint = *tintColor();
    // Setting any background image or a divider turns off the built-in outline, selection fill and
    // divider lines, and makes the default title colour black.
    bool styled = !m_backgrounds.empty() || m_divider;
    double alpha = isEnabled() ? 1 : 0.4;
    if (!styled) {
        g.setStrokeColor(tint.withAlpha(alpha));
        g.setLineWidth(1);
        g.strokePath(BezierPath::roundedRect(bounds().insetBy(0.5, 0.5), 4));
    }
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        Rect r = rectForSegment(i);
        // Selected, highlighted and disabled bits combine, so a pressed selected segment looks up
        // the selected|highlighted state.
        unsigned s = ControlStateNormal;
        if (int(i) == m_selected)
            s |= ControlStateSelected;
        if (int(i) == m_highlightedSegment)
            s |= ControlStateHighlighted;
        if (!isEnabled() || !m_segments[i].enabled)
            s |= ControlStateDisabled;
        if (auto bg = backgroundImageForState(s))
            g.drawImage(*bg, r);
        else if (!styled && (s & ControlStateSelected)) {
            g.save();
            // Clipping to the outline makes the fill of the first and last segments follow the
            // rounded corners.
            g.clipToPath(BezierPath::roundedRect(bounds().insetBy(0.5, 0.5), 4));
            g.setFillColor(tint.withAlpha(alpha));
            g.fillRect(r);
            g.restore();
        }
        if (i > 0) {
            if (m_divider) {
                // The divider is stretched over the control's height, as its background images are.
                double w = m_divider->size().width;
                // The divider is centred on the boundary with the previous segment, so half its
                // width overlaps each side.
                g.drawImage(*m_divider, Rect(r.x() - w / 2, r.y(), w, r.height()));
            } else if (!styled) {
                g.setFillColor(tint.withAlpha(alpha));
                // A 1-point line is centred on the boundary between the two segments.
                g.fillRect(Rect(r.x() - 0.5, r.y(), 1, r.height()));
            }
        }
        auto& seg = m_segments[i];
        if (seg.image) {
            Size sz = seg.image->size();
            // An image segment is drawn at its natural size, centred, at 0.4 opacity when
            // disabled, and gets no title.
            g.drawImage(*seg.image, Rect(r.midX() - sz.width / 2, r.midY() - sz.height / 2, sz.width, sz.height),
                (s & ControlStateDisabled) ? 0.4 : 1);
            continue;
        }
        auto attrs = m_titleAttributes.get(s);
        // When the highlighted state has no attributes of its own but the same state without
        // highlighting does (for example selected), those are used, so pressing a segment keeps
        // its look.
        if ((s & ControlStateHighlighted) && !m_titleAttributes.exact(s))
            if (auto sel = m_titleAttributes.exact(s & ~ControlStateHighlighted))
                attrs = sel;
        TextLayout::Options o;
        o.font = attrs && attrs->font ? *attrs->font : Font::systemFont(13);
        // Without an explicit colour, selected segments get white text on the tint fill and the
        // others get the tint; styled controls use black.
        Color defaultColor = styled ? Color::blackColor() : ((s & ControlStateSelected) ? Color::whiteColor() : tint);
        o.color = attrs && attrs->foregroundColor ? *attrs->foregroundColor : defaultColor;
        if (s & ControlStateDisabled)
            o.color = o.color.withAlpha(o.color.alpha * 0.4);
        o.alignment = TextAlignment::Center;
        if (attrs && attrs->shadow)
            o.shadow = attrs->shadow;
        // A 4-point side inset keeps titles off the dividers unless the segment is too narrow for
        // it.
        TextLayout::draw(g, AttributedString(seg.title), r.insetBy(4, 0).isNull() ? r : r.insetBy(4, 0), o);
    }
}
