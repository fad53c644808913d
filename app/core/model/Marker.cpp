/*
 * Writes and reads a marker's two base keys; subclasses call both from their own coding methods.
 */
#include "app/core/model/Marker.h"

#include "app/core/model/NumericConversions.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {
constexpr const char* OriginYKey = "OriginYKey";
constexpr const char* SliderValueKey = "SliderValueKey";
}

Marker::Marker(double originY, float sliderValue)
    : m_originY(originY)
    , m_sliderValue(sliderValue)
{
}

void Marker::encodeWithCoder(KeyedArchiver& coder) const
{
    // Only float precision of originY survives an archive round trip.
    coder.encodeFloat(narrowToFloat(m_originY), OriginYKey);
    coder.encodeFloat(m_sliderValue, SliderValueKey);
}

bool Marker::decodeBase(KeyedUnarchiver& coder, double& originY, float& sliderValue)
{
    originY = static_cast<double>(coder.decodeFloat(OriginYKey));
    sliderValue = coder.decodeFloat(SliderValueKey);
    // A failure on either key is reported once, after both reads.
    return !coder.hasFailed();
}
