#pragma once
// SegmentedControl: a row of equal segments with titles or images, one of
// them selected.  A tap on a segment selects it and sends a value change;
// setting the selected index in code does not (the caller sends the event if
// it wants one).  Looks per state: title attributes (font, colour),
// background images (stretched over each segment) and a divider image;
// without them a rounded outline in the tint colour with a filled selection.
// Threading: main thread only.

#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"

class SegmentedControl : public Control {
public:
    static constexpr int NoSegment = -1;
    static std::shared_ptr<SegmentedControl> create(std::vector<std::string> titles = {}, const Rect& frame = {});

    std::size_t numberOfSegments() const { return m_segments.size(); }
    void insertSegmentWithTitle(const std::string& title, std::size_t index);
    void insertSegmentWithImage(std::shared_ptr<const Image> image, std::size_t index);
    void removeSegment(std::size_t index);
    void removeAllSegments();
    void setTitle(const std::string& title, std::size_t segment);
    std::string titleForSegment(std::size_t segment) const;
    void setImage(std::shared_ptr<const Image> image, std::size_t segment);
    std::shared_ptr<const Image> imageForSegment(std::size_t segment) const;
    void setEnabledForSegment(bool enabled, std::size_t segment);
    bool isEnabledForSegment(std::size_t segment) const;

    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return m_momentary; }
    void setMomentary(bool m) { m_momentary = m; }

    void setTitleTextAttributes(std::optional<TextAttributes> attributes, unsigned state);
    std::optional<TextAttributes> titleTextAttributesForState(unsigned state) const { return m_titleAttributes.get(state); }
    void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> backgroundImageForState(unsigned state) const;
    // The divider between two segments in the given states (stored for normal/normal and used everywhere).
    void setDividerImage(std::shared_ptr<const Image> image, unsigned leftState = ControlStateNormal,
        unsigned rightState = ControlStateNormal);
    std::shared_ptr<const Image> dividerImage() const { return m_divider; }

    Rect rectForSegment(std::size_t segment) const;
    int segmentAtPoint(Point p) const;

    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "SegmentedControl"; }

protected:
    explicit SegmentedControl(const Rect& frame);

private:
    struct Segment {
        std::string title;
        std::shared_ptr<const Image> image;
        bool enabled = true;
    };
    std::vector<Segment> m_segments;
    int m_selected = NoSegment;
    int m_highlightedSegment = NoSegment;
    bool m_momentary = false;
    StateValues<TextAttributes> m_titleAttributes;
    StateValues<std::shared_ptr<const Image>> m_backgrounds;
    std::shared_ptr<const Image> m_divider;
};
