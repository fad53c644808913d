#pragma once
// TapGestureRecognizer: a number of taps with a number of fingers.
// A tap is a touch that lifts within 0.75 s and 10 points of where it landed
// (a finger rolls a little); taps of a multi-tap must follow each other within
// 0.35 s and land within 45 points of the first.  These match what people
// expect of a phone.
// Threading: main thread only.

#include "platform/ui/GestureRecognizer.h"

class TapGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> create(Action action = nullptr);

    static constexpr double MaximumTapDuration = 0.75;
    static constexpr double MaximumTapInterval = 0.35;
    static constexpr double AllowableMovement = 10;
    static constexpr double MultiTapRadius = 45;

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int n) { m_tapsRequired = std::max(1, n); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int n) { m_touchesRequired = std::max(1, n); }

    bool isDiscrete() const override { return true; }
    std::string className() const override { return "TapGestureRecognizer"; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    bool isAwaitingMoreTouches() const override { return m_tapsDone > 0 && state() == GestureRecognizerState::Possible; }

protected:
    TapGestureRecognizer() = default;

private:
    int m_tapsRequired = 1;
    int m_touchesRequired = 1;
    int m_tapsDone = 0;
    int m_maxTouches = 0;
    int m_down = 0;
    Point m_firstLocation;
    Point m_tapStart;
    double m_tapStartTime = 0;
    Point m_lastLocation;
};
