#pragma once
// FineLineView: a line one device pixel wide along the top (or left) edge of
// the view, or centred on the last pixel row when it is not the top line.
// The path follows the view's size unless one was set explicitly.
// Threading: main thread only.

#include "platform/ui/BezierPath.h"
#include "platform/ui/View.h"

#include <optional>

class FineLineView : public View {
public:
    static std::shared_ptr<FineLineView> create(const Rect& frame = {});

    const BezierPath& strokePath();
    void setStrokePath(std::optional<BezierPath> path);
    bool isVertical() const { return m_isVertical; }
    void setIsVertical(bool v);
    bool isBlack() const { return m_isBlack; }
    void setIsBlack(bool b);
    bool isTop() const { return m_isTop; }
    void setIsTop(bool t);
    std::optional<Color> lineColor() const { return m_lineColor; }
    void setLineColor(std::optional<Color> c);
    std::optional<Color> strokeColor() const { return m_strokeColor; }
    void setStrokeColor(std::optional<Color> c);

    // What drawRect uses: the colour, the line width and the downward shift on a screen of `scale`.
    Color effectiveColor() const;
    static double lineWidth(double scale) { return 1 / scale; }
    double verticalShift(double scale) const { return m_isTop ? 0 : 1 - 0.5 / scale; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "FineLineView"; }

protected:
    explicit FineLineView(const Rect& frame);

private:
    std::optional<BezierPath> m_strokePath;
    bool m_pathIsOwn = false; // set explicitly: never rebuilt
    Size m_pathSize;
    bool m_isVertical = false;
    bool m_isBlack = false;
    bool m_isTop = false;
    std::optional<Color> m_lineColor;
    std::optional<Color> m_strokeColor;
};
