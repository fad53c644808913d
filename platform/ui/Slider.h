#pragma once
// Slider: picks a value in a range by dragging a thumb along a track.  Thumb
// and track images can be set per state (falling back to the normal state);
// without images it draws a thin track, filled up to the thumb in the minimum
// track colour, and a round white thumb.  A drag starts only on the thumb
// (with 10 points of slack around it); continuous sliders report value
// changes while dragging, others once at the end.
// Threading: main thread only.

#include "platform/ui/Control.h"

class Slider : public Control {
public:
    static std::shared_ptr<Slider> create(const Rect& frame = {});

    double value() const { return m_value; }
    void setValue(double v, bool animated = false);
    double minimumValue() const { return m_minimum; }
    void setMinimumValue(double v);
    double maximumValue() const { return m_maximum; }
    void setMaximumValue(double v);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool c) { m_continuous = c; }

    void setThumbImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> thumbImageForState(unsigned state) const;
    void setMinimumTrackImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> minimumTrackImageForState(unsigned state) const;
    void setMaximumTrackImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> maximumTrackImageForState(unsigned state) const;
    std::shared_ptr<const Image> currentThumbImage() const { return thumbImageForState(state()); }
    Color minimumTrackTintColor() const { return m_minimumTint; }
    void setMinimumTrackTintColor(const Color& c);
    Color maximumTrackTintColor() const { return m_maximumTint; }
    void setMaximumTrackTintColor(const Color& c);

    virtual Rect trackRectForBounds(const Rect& bounds) const;
    virtual Rect thumbRectForBounds(const Rect& bounds, const Rect& trackRect, double value) const;

    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "Slider"; }

protected:
    explicit Slider(const Rect& frame);

private:
    Size thumbSize() const;
    double valueForX(double x) const;
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 1;
    bool m_continuous = true;
    double m_grabOffset = 0;
    double m_valueAtBegin = 0;
    StateValues<std::shared_ptr<const Image>> m_thumbs;
    StateValues<std::shared_ptr<const Image>> m_minimumTracks;
    StateValues<std::shared_ptr<const Image>> m_maximumTracks;
    Color m_minimumTint = Color::rgb(0, 0.478, 1);
    Color m_maximumTint = Color::white(0.72);
};
