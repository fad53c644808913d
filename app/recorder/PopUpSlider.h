#pragma once
// PopUpSlider: a slider that, while its thumb is dragged, shows a small
// pop-up above the thumb with content chosen by its delegate.  Moving the
// finger more than 25 points above where the touch began selects the pop-up;
// lifting the finger then jumps the slider to the value the delegate gives for
// the pop-up and sends one value-changed event.
//
// Threading: main thread only.

#include "app/recorder/PopUpSliderDelegate.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"

class PopUpSlider : public Slider {
public:
    static std::shared_ptr<PopUpSlider> create(const Rect& frame = {});

    static constexpr Size popUpViewContentSize() { return { 40, 35 }; }
    static constexpr Size popUpViewSize() { return { 40, 40 }; }
    static constexpr Size selectedPopUpViewSize() { return { 44, 44 }; }
    // How far above its start the finger must be to select the pop-up.
    static constexpr double SelectionDistance = 25;

    std::weak_ptr<PopUpSliderDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<PopUpSliderDelegate> delegate) { m_delegate = std::move(delegate); }

    // The pop-up container, made on first use.
    const std::shared_ptr<View>& popUpView();
    const std::shared_ptr<ImageView>& popUpBackground();
    const std::shared_ptr<View>& currentView() const { return m_currentView; }
    void setCurrentView(std::shared_ptr<View> view);
    bool isPopUpSelected() const { return m_popUpSelected; }
    void setPopUpSelected(bool selected);
    double startTouchPointY() const { return m_startTouchPointY; }
    // Places the pop-up above the thumb for a touch at `point` (slider coordinates).
    void alignPopUpView(Point point);

    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;
    std::string className() const override { return "PopUpSlider"; }

protected:
    explicit PopUpSlider(const Rect& frame);

private:
    std::shared_ptr<View> m_popUpView;
    std::shared_ptr<ImageView> m_popUpBackground;
    std::shared_ptr<View> m_currentView;
    bool m_popUpSelected = false;
    double m_startTouchPointY = 0;
    std::weak_ptr<PopUpSliderDelegate> m_delegate;
};
