/*
 * Builds sequence steps from a stored row or from an archive, and writes them back to an archive
 * under the same keys. Both builders start from create's defaults and then overwrite every field.
 * Decoding reads all five keys first. It returns null if the archive has already failed, then
 * applies range checks. A failing check marks the archive corrupt through refuse, giving a reason,
 * before returning null. Encoding clamps the unsigned step number so that the decoder's own checks
 * accept what was written.
 */
#include "app/core/model/SequenceStep.h"

#include "app/core/model/SequenceMarker.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Strings.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char* SequenceStepKey = "SequenceStepKey";
constexpr const char* SequenceStepTypeKey = "SequenceStepTypeKey";
constexpr const char* DurationKey = "DurationKey";
constexpr const char* FunctionValuesKey = "FunctionValuesKey";
constexpr const char* MarkersKey = "MarkersKey";

// Fails the whole archive with a read-corrupt error that names the reason; each caller still
// returns null itself after calling this.
void refuse(KeyedUnarchiver& coder, const std::string& why)
{
    coder.failWithError(Error(PlatformErrorDomain, KeyedUnarchiver::ReadCorrupt, "Unreadable sequence step: " + why));
}

}

std::shared_ptr<SequenceStep> SequenceStep::create()
{
    return std::shared_ptr<SequenceStep>(new SequenceStep());
}

std::shared_ptr<SequenceStep> SequenceStep::createWithRealmSequenceStep(const StoredSequenceStepRow& row)
{
    auto step = create();
    step->m_sequenceStepType = static_cast<SequenceStepType>(row.sequenceStepType);
    // A zero or negative stored number becomes 0, so the unsigned field never wraps; for example,
    // -3 gives 0 rather than a huge value.
    step->m_stepNumber = row.stepNumber > 0 ? static_cast<unsigned long>(row.stepNumber) : 0;
    step->m_duration = row.duration;
    step->m_functionValues = FunctionValues::create(row.value0, row.value1, row.value2);
    for (const auto& marker : row.realmMarkers)
        step->m_markers.push_back(SequenceMarker::create(static_cast<double>(marker.originY), marker.sliderValue));
    return step;
}

std::shared_ptr<SequenceStep> SequenceStep::initWithCoder(KeyedUnarchiver& coder)
{
    auto stepNumber = coder.decodeInteger(SequenceStepKey);
    auto type = coder.decodeInteger(SequenceStepTypeKey);
    double duration = coder.decodeDouble(DurationKey);
    auto values = coder.decodeObjectOfClass<FunctionValues>(FunctionValuesKey);
    auto markers = coder.decodeArrayOfObjectsOfClass<Marker>(MarkersKey);
    // Every key is decoded before any check, so a decoding failure such as values of another class
    // is caught here once.
    if (coder.hasFailed())
        return nullptr;
    if (stepNumber < 0) {
        refuse(coder, "negative step number");
        return nullptr;
    }
    // The allowed span runs from the enum's Focus member to its Wait member; any integer below or
    // above it fails the archive, and the number goes into the message.
    if (type < static_cast<long>(SequenceStepType::Focus) || type > static_cast<long>(SequenceStepType::Wait)) {
        refuse(coder, "step type " + std::to_string(type));
        return nullptr;
    }
    if (duration < 0) {
        refuse(coder, "negative duration");
        return nullptr;
    }
    // A missing marks array is accepted and leaves the step without marks; only a present array
    // longer than maximumMarkers is refused, so 100 marks pass and 101 fail.
    if (markers && markers->size() > maximumMarkers) {
        refuse(coder, "too many marks");
        return nullptr;
    }
    auto step = create();
    step->m_stepNumber = static_cast<unsigned long>(stepNumber);
    step->m_sequenceStepType = static_cast<SequenceStepType>(type);
    step->m_duration = duration;
    step->m_functionValues = std::move(values);
    if (markers)
        step->m_markers = std::move(*markers);
    return step;
}

void SequenceStep::setFunctionValues(const std::shared_ptr<FunctionValues>& values)
{
    // Copies the values so that later edits to the caller's object don't change this step; null
    // clears the values.
    m_functionValues = values ? values->copy() : nullptr;
}

std::string SequenceStep::sequenceStepTypeDisplayName() const
{
    switch (m_sequenceStepType) {
    case SequenceStepType::Focus:
        return Strings::localized("Focus");
    case SequenceStepType::Exposure:
        return Strings::localized("Exp");
    case SequenceStepType::WhiteBalance:
        return Strings::localized("WB");
    case SequenceStepType::Zoom:
        return Strings::localized("Zoom");
    case SequenceStepType::Wait:
        return Strings::localized("Wait");
    }
    // Reached when the type holds a value outside the five cases, which the cast from a stored
    // row's integer can produce.
    return "Unsupported";
}

void SequenceStep::encodeWithCoder(KeyedArchiver& coder) const
{
    // Clamps to INT64_MAX so that a step number above the signed range is written as the largest
    // value instead of turning negative, which initWithCoder would refuse.
    coder.encodeInteger(static_cast<std::int64_t>(std::min<unsigned long>(m_stepNumber, INT64_MAX)), SequenceStepKey);
    coder.encodeInteger(static_cast<std::int64_t>(m_sequenceStepType), SequenceStepTypeKey);
    coder.encodeDouble(m_duration, DurationKey);
    coder.encodeObject(m_functionValues, FunctionValuesKey);
    // The marks are written as one array object so that initWithCoder can read them back as an
    // array of Marker.
    coder.encodeObject(ArchiveObject::array(m_markers), MarkersKey);
}
