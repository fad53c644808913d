#pragma once
// RealmSequenceStepMarker: the stored row of one slider mark of a saved
// sequence step.  `originY` is kept as a float.
//
// Threading: see StoredObject — a stored row belongs to its handle's thread.

#include "app/core/model/StoredSequenceStepRow.h"
#include "platform/store/StoredObject.h"

#include <memory>

class Marker;

class RealmSequenceStepMarker final : public StoredObject {
public:
    enum : size_t { SliderValue, OriginY };

    static const ObjectSchema& objectSchema();
    static std::shared_ptr<RealmSequenceStepMarker> create();
    // Not yet stored; `originY` is narrowed to a float.
    static std::shared_ptr<RealmSequenceStepMarker> createWithMarker(const Marker& marker);
    static std::shared_ptr<RealmSequenceStepMarker> createWithRow(const StoredSequenceStepMarkerRow& row);

    float sliderValue() const { return floatValue(SliderValue); }
    void setSliderValue(float value) { setFloat(SliderValue, value); }
    float originY() const { return floatValue(OriginY); }
    void setOriginY(float originY) { setFloat(OriginY, originY); }

    StoredSequenceStepMarkerRow row() const { return { sliderValue(), originY() }; }

private:
    RealmSequenceStepMarker();
};
