#pragma once
// One step of an automation sequence: which function it moves (or a wait),
// its place in the sequence, how long it takes, the values it moves to and its
// marks on the function's sliders.  Archived as "SequenceStep"; saved
// sequences store it as a row too.
//
// Threading: used by one thread at a time.

#include "app/core/model/FunctionTypes.h"
#include "app/core/model/FunctionValues.h"
#include "app/core/model/Marker.h"
#include "app/core/model/StoredSequenceStepRow.h"
#include "platform/foundation/Coding.h"

#include <memory>
#include <string>
#include <vector>

class KeyedUnarchiver;

class SequenceStep final : public Coding {
public:
    static constexpr const char* archivedClassName = "SequenceStep";
    // More marks than this make an archived step unreadable.
    static constexpr size_t maximumMarkers = 100;

    static std::shared_ptr<SequenceStep> create();
    static std::shared_ptr<SequenceStep> createWithRealmSequenceStep(const StoredSequenceStepRow& row);
    // Refuses (failing the archive) a type other than 1 to 5, a negative step
    // number or duration, values of another class and too many marks.
    static std::shared_ptr<SequenceStep> initWithCoder(KeyedUnarchiver& coder);

    SequenceStep(const SequenceStep&) = delete;
    SequenceStep& operator=(const SequenceStep&) = delete;

    SequenceStepType sequenceStepType() const { return m_sequenceStepType; }
    void setSequenceStepType(SequenceStepType type) { m_sequenceStepType = type; }
    unsigned long stepNumber() const { return m_stepNumber; }
    void setStepNumber(unsigned long stepNumber) { m_stepNumber = stepNumber; }
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }
    const std::shared_ptr<FunctionValues>& functionValues() const { return m_functionValues; }
    // Keeps a copy.
    void setFunctionValues(const std::shared_ptr<FunctionValues>& values);
    const std::vector<std::shared_ptr<Marker>>& markers() const { return m_markers; }
    void setMarkers(std::vector<std::shared_ptr<Marker>> markers) { m_markers = std::move(markers); }

    // "Focus", "Exp", "WB", "Zoom", "Wait"; "Unsupported" for any other type.
    std::string sequenceStepTypeDisplayName() const;

    std::vector<std::string> archivedClassNames() const override { return { archivedClassName }; }
    void encodeWithCoder(KeyedArchiver& coder) const override;

private:
    SequenceStep() = default;

    SequenceStepType m_sequenceStepType = SequenceStepType::Focus;
    unsigned long m_stepNumber = 0;
    double m_duration = 0;
    std::shared_ptr<FunctionValues> m_functionValues;
    std::vector<std::shared_ptr<Marker>> m_markers;
};
