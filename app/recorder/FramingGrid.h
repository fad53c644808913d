#pragma once
// FramingGrid: the rule-of-thirds grid over the picture.  It lets every touch
// through to the views below.  The owner redraws it after changing darkGrid.
// Threading: main thread only.

#include "platform/ui/View.h"

class FramingGrid : public View {
public:
    static std::shared_ptr<FramingGrid> create(const Rect& frame = {});

    bool darkGrid() const { return m_darkGrid; }
    void setDarkGrid(bool dark) { m_darkGrid = dark; }

    // The two vertical and two horizontal lines for a view of `size`.
    static BezierPath gridPath(Size size);
    Color lineColor() const;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "FramingGrid"; }

protected:
    explicit FramingGrid(const Rect& frame);

private:
    bool m_darkGrid = false;
};
