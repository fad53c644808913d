#pragma once
// HexView: a translucent grey hexagon behind a hexagonal button, as high as
// a regular hexagon of the view's width.
// Threading: main thread only.

#include "platform/ui/View.h"

class HexView : public View {
public:
    static std::shared_ptr<HexView> create(const Rect& frame = {});
    static BezierPath hexagonPath(const Rect& rect);
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "HexView"; }

protected:
    explicit HexView(const Rect& frame);
};
