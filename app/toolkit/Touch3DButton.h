#pragma once
// Touch3DButton: a button that also reports how hard it is pressed.  A light
// press is an ordinary tap; pressing past a fifth of the maximum force starts
// a pressure gesture that the delegate follows, and past seven tenths commits
// it.  A pressure gesture never also counts as a tap.  Devices that measure no
// force (force and maximum both 0) get an ordinary button.
//
// Threading: main thread only.

#include "app/toolkit/Touch3DButtonDelegate.h"
#include "platform/ui/Button.h"

class Touch3DButton : public Button {
public:
    static constexpr double beginThreshold = 0.2;
    static constexpr double commitThreshold = 0.7;

    static std::shared_ptr<Touch3DButton> create(const Rect& frame = {});

    bool isTracking3D() const { return m_tracking3D; }
    std::weak_ptr<Touch3DButtonDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<Touch3DButtonDelegate> delegate) { m_delegate = std::move(delegate); }

    // force / (maximum / 2), capped at 1; 0 when the device measures no force.
    static double normalizeForce(double force, double maximumForce);
    static double forceRatio(double force, double maximumForce);
    double normalizeForceForTouch(const Touch& touch) const;

    // Ends tracking without telling the delegate.
    void cancelTracking();
    using Button::cancelTracking;

    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;
    void sendAction(const Action& action, const Event* event) override;
    std::string className() const override { return "Touch3DButton"; }

protected:
    explicit Touch3DButton(const Rect& frame);

private:
    bool m_tracking3D = false;
    std::weak_ptr<Touch3DButtonDelegate> m_delegate;
};
