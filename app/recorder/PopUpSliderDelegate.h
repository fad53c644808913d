#pragma once
// PopUpSliderDelegate: supplies the content of a pop-up slider's pop-up and
// the slider value a selected pop-up stands for.
//
// Threading: main thread only.

#include <memory>

class PopUpSlider;
class View;

class PopUpSliderDelegate {
public:
    virtual ~PopUpSliderDelegate() = default;

    // The content view for `value` while not selected; null shows no pop-up.
    virtual std::shared_ptr<View> viewForPopUpSlider(PopUpSlider& slider, float value) = 0;
    // The content view for `value` while selected.
    virtual std::shared_ptr<View> selectedViewForPopUpSlider(PopUpSlider& slider, float value) = 0;
    // The slider value the selected content view stands for.
    virtual float popUpSlider(PopUpSlider& slider, View& selectedPopUpView) = 0;
};
