#pragma once
// RealmSequenceStep: the stored row of one step of a saved sequence — type,
// position, duration, the three function values and its slider marks in order.
//
// Threading: see StoredObject — a stored row belongs to its handle's thread.

#include "app/core/model/RealmSequenceStepMarker.h"
#include "app/core/model/StoredSequenceStepRow.h"
#include "platform/store/StoredObject.h"

#include <memory>

class SequenceStep;

class RealmSequenceStep final : public StoredObject {
public:
    enum : size_t { SequenceStepType_, StepNumber, Duration, Value0, Value1, Value2, RealmMarkers };

    static const ObjectSchema& objectSchema();
    static std::shared_ptr<RealmSequenceStep> create();
    // Not yet stored; its marks are stored with it.
    static std::shared_ptr<RealmSequenceStep> createWithSequenceStepRow(const StoredSequenceStepRow& row);
    static std::shared_ptr<RealmSequenceStep> createWithSequenceStep(const SequenceStep& step);

    std::int64_t sequenceStepType() const { return integerValue(SequenceStepType_); }
    void setSequenceStepType(std::int64_t type) { setInteger(SequenceStepType_, type); }
    std::int64_t stepNumber() const { return integerValue(StepNumber); }
    void setStepNumber(std::int64_t number) { setInteger(StepNumber, number); }
    double duration() const { return doubleValue(Duration); }
    void setDuration(double duration) { setDouble(Duration, duration); }
    float value0() const { return floatValue(Value0); }
    void setValue0(float value) { setFloat(Value0, value); }
    float value1() const { return floatValue(Value1); }
    void setValue1(float value) { setFloat(Value1, value); }
    float value2() const { return floatValue(Value2); }
    void setValue2(float value) { setFloat(Value2, value); }
    StoredList<RealmSequenceStepMarker> realmMarkers() { return listValue<RealmSequenceStepMarker>(RealmMarkers); }

    StoredSequenceStepRow row() const;
    std::shared_ptr<SequenceStep> sequenceStep() const;

private:
    RealmSequenceStep();
};
