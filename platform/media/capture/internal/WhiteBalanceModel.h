#pragma once
// WhiteBalanceModel: our conversion between device white-balance gains and a
// colour temperature with tint.  A light of temperature T sits on the
// Planckian locus (Krystek's approximation in CIE 1960 uv); tint moves it
// along the locus normal (one tint unit is 1/6000 of uv distance, positive
// towards green).  The camera's raw channels are the light's CIE XYZ
// (positive for every real light), so the gains
// that neutralise a light are the inverse of its RGB, scaled so the smallest
// gain is 1.  The inverse conversion solves for the locus point whose normal
// passes through the light, so the two round-trip (one-to-one from 3000 K up
// within ±150 tint; below that the locus bends too sharply for large tints).
//
// Threading: pure functions.

#include "platform/media/capture/CaptureTypes.h"

#include <array>

class WhiteBalanceModel {
public:
    // Linear RGB of the light, scaled so that green is 1.
    static std::array<double, 3> lightRGB(double temperature, double tint);
    static WhiteBalanceGains gainsForTemperatureAndTint(WhiteBalanceTemperatureAndTintValues values);
    static WhiteBalanceTemperatureAndTintValues temperatureAndTintForGains(WhiteBalanceGains gains);
};
