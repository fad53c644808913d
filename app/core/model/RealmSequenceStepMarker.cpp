/*
 * Stores one slider mark as two 32-bit floats and builds marks either from a Marker or from a
 * plain row. createWithMarker narrows originY to float and then calls createWithRow, so both paths
 * set the fields the same way.
 */
#include "app/core/model/RealmSequenceStepMarker.h"

#include "app/core/model/Marker.h"

const ObjectSchema& RealmSequenceStepMarker::objectSchema()
{
    // Built once, on the first call. The two properties' order matches the SliderValue and OriginY
    // indices.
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

std::shared_ptr<RealmSequenceStepMarker> RealmSequenceStepMarker::createWithMarker(const Marker& marker)
{
    return createWithRow({ marker.sliderValue(), static_cast<float>(marker.originY()) });
}

std::shared_ptr<RealmSequenceStepMarker> RealmSequenceStepMarker::createWithRow(const StoredSequenceStepMarkerRow& row)
{
    auto stored = create();
    stored->setSliderValue(row.sliderValue);
    stored->setOriginY(row.originY);
    return stored;
}
