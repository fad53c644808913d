#pragma once
// ExposureSliderText: the shutter text of a stored exposure-slider position,
// as the capture engine maps that position to a duration for the camera in
// use ("0.00" while there is no camera).  It lives beside the recorder because
// the toolkit's text helpers cannot reach the capture engine.
// Threading: main thread (it asks the shared capture control).

#include <string>

class ExposureSliderText {
public:
    ExposureSliderText() = delete;
    static std::string stringFromExposureSliderValue(float value);
};
