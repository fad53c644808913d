#pragma once
// Switch: an on/off control; a tap toggles it and sends a value change.
// Its size is fixed (51 x 31 points).
// Threading: main thread only.

#include "platform/ui/Control.h"

class Switch : public Control {
public:
    static std::shared_ptr<Switch> create(const Rect& frame = {});

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    Color onTintColor() const { return m_onTint; }
    void setOnTintColor(const Color& c);
    Color thumbTintColor() const { return m_thumbTint; }
    void setThumbTintColor(const Color& c);

    void endTracking(const Touch* touch, const Event* event) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size intrinsicContentSize() const override { return { 51, 31 }; }
    std::string className() const override { return "Switch"; }

protected:
    explicit Switch(const Rect& frame);

private:
    bool m_on = false;
    Color m_onTint = Color::rgb(0.298, 0.851, 0.392);
    Color m_thumbTint = Color::whiteColor();
};
