/*
 * Builds sequence marks, either directly or from an archive, where the shared fields are read
 * through the base Marker decoder.
 */
#include "app/core/model/SequenceMarker.h"

SequenceMarker::SequenceMarker(double originY, float sliderValue)
    : Marker(originY, sliderValue)
{
}

std::shared_ptr<SequenceMarker> SequenceMarker::create(double originY, float sliderValue)
{
    return std::shared_ptr<SequenceMarker>(new SequenceMarker(originY, sliderValue));
}

std::shared_ptr<SequenceMarker> SequenceMarker::initWithCoder(KeyedUnarchiver& coder)
{
    double originY;
    float sliderValue;
    // When the base fields can't be read, no mark is made and null is returned.
    if (!decodeBase(coder, originY, sliderValue))
        return nullptr;
    return create(originY, sliderValue);
}
