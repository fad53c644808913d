#pragma once
// ActivityIndicatorView: the spinning spokes that show work under way.  The
// spin is a layer animation repeating forever in twelve steps a second; it
// hides when stopped unless told otherwise.
// Threading: main thread only.

#include "platform/ui/View.h"

class ActivityIndicatorView : public View {
public:
    enum class Style { Medium, Large };
    static std::shared_ptr<ActivityIndicatorView> create(Style style = Style::Medium);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool h);
    Color color() const { return m_color; }
    void setColor(const Color& c);

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "ActivityIndicatorView"; }

protected:
    explicit ActivityIndicatorView(Style style);

private:
    Style m_style;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    Color m_color = Color::white(0.6);
};
