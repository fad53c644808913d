#pragma once
// HexagonView: a regular hexagon filled in one colour, flat top and bottom,
// as large as fits the view's bounds.  The loading indicator grows and
// shrinks three of them.
// Threading: main thread only.

#include "platform/ui/BezierPath.h"
#include "platform/ui/View.h"

class HexagonView : public View {
public:
    static std::shared_ptr<HexagonView> create(const Color& fillColor, const Rect& frame = {});
    // The largest flat-topped regular hexagon centred in `rect`.
    static BezierPath hexagonInRect(const Rect& rect);

    Color fillColor() const { return m_fillColor; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "HexagonView"; }

protected:
    HexagonView(const Color& fillColor, const Rect& frame);

private:
    Color m_fillColor;
};
