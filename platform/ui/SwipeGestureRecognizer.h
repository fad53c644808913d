#pragma once
// SwipeGestureRecognizer: a quick stroke in one of the allowed directions.
// It recognises once the fingers have travelled 40 points along a direction
// within 0.5 s of landing, while straying sideways by no more than half of
// that travel; slower or crooked strokes fail (and are left to pans and long
// presses).  Direction values are those of the platform: right 1, left 2,
// up 4, down 8.
// Threading: main thread only.

#include "platform/ui/GestureRecognizer.h"

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<SwipeGestureRecognizer> create(unsigned direction = SwipeRight, Action action = nullptr);
    static constexpr double MinimumDistance = 40;
    static constexpr double MaximumDuration = 0.5;

    unsigned direction() const { return m_direction; }
    void setDirection(unsigned d) { m_direction = d; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int n) { m_touchesRequired = std::max(1, n); }

    bool isDiscrete() const override { return true; }
    std::string className() const override { return "SwipeGestureRecognizer"; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

protected:
    SwipeGestureRecognizer() = default;

private:
    unsigned m_direction = SwipeRight;
    int m_touchesRequired = 1;
    Point m_start;
    double m_startTime = 0;
    int m_down = 0;
};
