/*
 * Turns a stored shutter-slider position into display text: the shared capture control maps the
 * position to seconds, and the toolkit formats those seconds.
 */
#include "app/recorder/ExposureSliderText.h"

#include "app/recorder/FunctionCaptureControl.h"
#include "app/toolkit/vlk/VLKCameraValueText.h"

std::string ExposureSliderText::stringFromExposureSliderValue(float value)
{
    auto control = FunctionCaptureControl::shared();
    double seconds = control ? control->exposureDurationSecondsFromSliderValue(value) : 0;
    return VLKCameraValueText::stringFromExposureDuration(seconds);
}
