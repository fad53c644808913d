#pragma once
// PinchGestureRecognizer: two fingers moving apart or together.  It begins
// once their distance has changed by 8 points and reports the scale (current
// distance over the distance when it began) and its velocity in scale per
// second.
// Threading: main thread only.

#include "platform/ui/GestureRecognizer.h"

class PinchGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PinchGestureRecognizer> create(Action action = nullptr);
    static constexpr double Hysteresis = 8;

    double scale() const { return m_scale; }
    void setScale(double s);
    double velocity() const { return m_velocity; }

    bool isDiscrete() const override { return false; }
    std::string className() const override { return "PinchGestureRecognizer"; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

protected:
    PinchGestureRecognizer() = default;

private:
    double spread() const;
    double m_startSpread = 0;
    double m_beganSpread = 0;
    double m_scale = 1;
    double m_velocity = 0;
    double m_lastTime = 0;
    int m_down = 0;
};
