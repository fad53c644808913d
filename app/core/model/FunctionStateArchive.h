#pragma once
// The keyed archives a camera function keeps in the preferences store: its
// sequence (an array of steps), its memory-slot values (slot key to values),
// its memory-slot marks (slot key to an array of marks) and its current values.
//
// Archives read back from the preferences file are outside input: only the
// classes FunctionValues, SequenceStep, SequenceMarker and MemoryMarker are
// made, every key is type-checked, values must be finite, step types 1 to 5,
// slot keys non-negative decimal numbers, and the numbers of steps, slots and
// marks are bounded.  A malformed archive gives an Error and no object; the
// caller treats it as absent.
//
// Threading: stateless; any thread (the objects follow their own rules).

#include "app/core/model/FunctionValues.h"
#include "app/core/model/MemoryMarker.h"
#include "app/core/model/SequenceStep.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class FunctionStateArchive {
public:
    using Steps = std::vector<std::shared_ptr<SequenceStep>>;
    using SlotValues = std::map<std::string, std::shared_ptr<FunctionValues>>;
    using SlotMarkers = std::map<std::string, std::vector<std::shared_ptr<MemoryMarker>>>;

    static constexpr size_t maximumSequenceSteps = 1000;
    static constexpr size_t maximumMemorySlots = 100;
    static constexpr size_t maximumMarkersPerSlot = 100;

    static ErrorOr<Data> archiveSequenceSteps(const Steps& steps);
    static ErrorOr<Data> archiveMemorySlotValues(const SlotValues& values);
    static ErrorOr<Data> archiveMemorySlotMarkers(const SlotMarkers& markers);
    static ErrorOr<Data> archiveFunctionValues(const std::shared_ptr<FunctionValues>& values);

    static ErrorOr<Steps> unarchiveSequenceSteps(const Data& archive);
    static ErrorOr<SlotValues> unarchiveMemorySlotValues(const Data& archive);
    static ErrorOr<SlotMarkers> unarchiveMemorySlotMarkers(const Data& archive);
    static ErrorOr<std::shared_ptr<FunctionValues>> unarchiveFunctionValues(const Data& archive);
};
