#pragma once
// LongPressGestureRecognizer: fingers held still for a minimum duration
// (0.5 s by default), moving no more than an allowable distance (10 points)
// before it begins; afterwards it follows the fingers (Changed) until they
// lift (Ended) or are cancelled.
// Threading: main thread only.

#include "platform/ui/GestureRecognizer.h"

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<LongPressGestureRecognizer> create(Action action = nullptr);

    double minimumPressDuration() const { return m_minimumDuration; }
    void setMinimumPressDuration(double s) { m_minimumDuration = std::max(0.0, s); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int n) { m_touchesRequired = std::max(1, n); }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double d) { m_allowableMovement = d; }

    bool isDiscrete() const override { return false; }
    std::string className() const override { return "LongPressGestureRecognizer"; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

protected:
    LongPressGestureRecognizer() = default;

private:
    double m_minimumDuration = 0.5;
    int m_touchesRequired = 1;
    double m_allowableMovement = 10;
    int m_down = 0;
    Point m_start;
};
