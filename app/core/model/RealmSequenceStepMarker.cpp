#include "app/core/model/RealmSequenceStepMarker.h"

const ObjectSchema& RealmSequenceStepMarker::objectSchema()
{
    static const ObjectSchema schema = ObjectSchema::make<RealmSequenceStepMarker>(
        "RealmSequenceStepMarker", { PropertySchema::float32("sliderValue"), PropertySchema::float32("originY") });
    return schema;
}

RealmSequenceStepMarker::RealmSequenceStepMarker()
    : StoredObject(objectSchema())
{
}

std::shared_ptr<RealmSequenceStepMarker> RealmSequenceStepMarker::create()
{
    return std::shared_ptr<RealmSequenceStepMarker>(new RealmSequenceStepMarker);
}

std::shared_ptr<RealmSequenceStepMarker> RealmSequenceStepMarker::createWithMarker(float sliderValue, double originY)
{
    auto stored = create();
    stored->setSliderValue(sliderValue);
    stored->setOriginY(static_cast<float>(originY));
    return stored;
}
