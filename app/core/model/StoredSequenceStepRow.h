#pragma once
// The values of a stored sequence step row and its slider-mark rows.  Plain values.

#include <vector>

struct StoredSequenceStepMarkerRow {
    float sliderValue = 0;
    float originY = 0;
};

struct StoredSequenceStepRow {
    long sequenceStepType = 0;
    long stepNumber = 0;
    double duration = 0;
    float value0 = 0;
    float value1 = 0;
    float value2 = 0;
    std::vector<StoredSequenceStepMarkerRow> realmMarkers;
};
