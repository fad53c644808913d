#pragma once
// PanGestureRecognizer: fingers dragging.  It begins once the fingers have
// moved 10 points from where they landed (so a tap or a resting finger is no
// pan) and reports the translation from that start and the velocity, in
// points per second measured over the last 0.1 s of movement.
// Threading: main thread only.

#include "platform/ui/GestureRecognizer.h"

#include <deque>

class PanGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> create(Action action = nullptr);
    static constexpr double Hysteresis = 10;

    int minimumNumberOfTouches() const { return m_minTouches; }
    void setMinimumNumberOfTouches(int n) { m_minTouches = std::max(1, n); }
    int maximumNumberOfTouches() const { return m_maxTouches; }
    void setMaximumNumberOfTouches(int n) { m_maxTouches = std::max(1, n); }

    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityInView(const View* view) const;

    bool isDiscrete() const override { return false; }
    std::string className() const override { return "PanGestureRecognizer"; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

protected:
    PanGestureRecognizer() = default;

private:
    struct Sample {
        double time;
        Point location;
    };
    void record();
    int m_minTouches = 1;
    int m_maxTouches = 1 << 20;
    Point m_origin; // window coordinates where the translation is zero
    Point m_landing;
    std::deque<Sample> m_samples;
};
