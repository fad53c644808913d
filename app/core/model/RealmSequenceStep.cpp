/*
 * Describes a sequence step to the store and converts between three shapes: the stored record, the
 * plain StoredSequenceStepRow, and the app's SequenceStep. Every conversion passes through the
 * row. createWithSequenceStep fills a row and hands it to createWithSequenceStepRow, and
 * sequenceStep() takes row() and hands it to SequenceStep. The marks travel in the row's list and
 * become RealmSequenceStepMarker records in the same order.
 */
#include "app/core/model/RealmSequenceStep.h"

#include "app/core/model/SequenceStep.h"

const ObjectSchema& RealmSequenceStep::objectSchema()
{
    // Built once, on the first call. The property order must match the header's index enum.
    // duration is a double, while value0 to value2 are 32-bit floats.
    static const ObjectSchema schema = ObjectSchema::make<RealmSequenceStep>("RealmSequenceStep",
        {
            PropertySchema::int64("sequenceStepType"),
            PropertySchema::int64("stepNumber"),
            PropertySchema::float64("duration"),
            PropertySchema::float32("value0"),
            PropertySchema::float32("value1"),
            PropertySchema::float32("value2"),
            PropertySchema::list("realmMarkers", "RealmSequenceStepMarker"),
        });
    return schema;
}

RealmSequenceStep::RealmSequenceStep()
    : StoredObject(objectSchema())
{
}

std::shared_ptr<RealmSequenceStep> RealmSequenceStep::create()
{
    return std::shared_ptr<RealmSequenceStep>(new RealmSequenceStep);
}

std::shared_ptr<RealmSequenceStep> RealmSequenceStep::createWithSequenceStepRow(const StoredSequenceStepRow& row)
{
    // The record is not yet stored, so setting its fields and appending its marks needs no
    // transaction.
    auto stored = create();
    stored->setSequenceStepType(row.sequenceStepType);
    stored->setStepNumber(row.stepNumber);
    stored->setDuration(row.duration);
    stored->setValue0(row.value0);
    stored->setValue1(row.value1);
    stored->setValue2(row.value2);
    auto markers = stored->realmMarkers();
    for (const auto& marker : row.realmMarkers) {
        // A record not yet stored keeps its list in memory; adding cannot fail.
        static_cast<void>(markers.addObject(RealmSequenceStepMarker::createWithRow(marker)));
    }
    return stored;
}

StoredSequenceStepRow RealmSequenceStep::row() const
{
    StoredSequenceStepRow row;
    // The stored 64-bit integers are narrowed to long for the row.
    row.sequenceStepType = static_cast<long>(sequenceStepType());
    row.stepNumber = static_cast<long>(stepNumber());
    row.duration = duration();
    row.value0 = value0();
    row.value1 = value1();
    row.value2 = value2();
    // The list view needs a non-const owner; reading does not change the record.
    auto markers = const_cast<RealmSequenceStep*>(this)->realmMarkers();
    // Marks are copied one by one through their own row(), keeping list order.
    for (const auto& marker : markers)
        row.realmMarkers.push_back(marker->row());
    return row;
}

std::shared_ptr<RealmSequenceStep> RealmSequenceStep::createWithSequenceStep(const SequenceStep& step)
{
    StoredSequenceStepRow row;
    row.sequenceStepType = static_cast<long>(step.sequenceStepType());
    row.stepNumber = static_cast<long>(step.stepNumber());
    row.duration = step.duration();
    // A step without function values leaves value0 to value2 as a default-constructed row has
    // them.
    if (const auto& values = step.functionValues()) {
        row.value0 = values->value0();
        row.value1 = values->value1();
        row.value2 = values->value2();
    }
    for (const auto& marker : step.markers()) {
        // Null entries in step.markers() are skipped, so the stored list can be shorter than the
        // step's. originY is narrowed to float here.
        if (marker)
            row.realmMarkers.push_back({ marker->sliderValue(), static_cast<float>(marker->originY()) });
    }
    return createWithSequenceStepRow(row);
}

std::shared_ptr<SequenceStep> RealmSequenceStep::sequenceStep() const
{
    // Each call builds a new SequenceStep from a copy of the row, so the result is not tied to
    // this record.
    return SequenceStep::createWithRealmSequenceStep(row());
}
