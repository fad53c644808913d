// Keyed archives the camera functions keep in the preferences: any bytes as each kind.
#include "fuzz/FuzzTargets.h"

#include "app/core/model/FunctionStateArchive.h"

int fuzzKeyedArchive(const std::uint8_t* data, std::size_t size)
{
    Data archive(data, data + size);
    (void)FunctionStateArchive::unarchiveSequenceSteps(archive);
    (void)FunctionStateArchive::unarchiveMemorySlotValues(archive);
    (void)FunctionStateArchive::unarchiveMemorySlotMarkers(archive);
    (void)FunctionStateArchive::unarchiveFunctionValues(archive);
    return 0;
}
