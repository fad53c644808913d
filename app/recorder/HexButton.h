#pragma once
// HexButton: a button drawn as a hexagon, filled (style 0) or outlined,
// translucent white, or translucent red while selected.
// Threading: main thread only.

#include "platform/ui/Button.h"

class HexButton : public Button {
public:
    static std::shared_ptr<HexButton> create(const Rect& frame = {});

    long hexButtonStyle() const { return m_style; }
    void setHexButtonStyle(long style);

    // The hexagon for a rectangle: inset by 2, with the quarter points as fractions of maxX.
    static BezierPath hexagonPath(const Rect& rect);
    Color hexColor() const;

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "HexButton"; }

protected:
    explicit HexButton(const Rect& frame);

private:
    long m_style = 0;
};
