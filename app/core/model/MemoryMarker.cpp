/*
 * Adds an optional slot number to a marker, written after the base keys and read back after them.
 */
#include "app/core/model/MemoryMarker.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {
constexpr const char* SlotNumberKey = "SlotNumberKey";
}

MemoryMarker::MemoryMarker(double originY, float sliderValue, std::optional<std::string> slotNumber)
    : Marker(originY, sliderValue)
    , m_slotNumber(std::move(slotNumber))
{
}

std::shared_ptr<MemoryMarker> MemoryMarker::create(
    double originY, float sliderValue, std::optional<std::string> slotNumber)
{
    return std::shared_ptr<MemoryMarker>(new MemoryMarker(originY, sliderValue, std::move(slotNumber)));
}

std::shared_ptr<MemoryMarker> MemoryMarker::initWithCoder(KeyedUnarchiver& coder)
{
    double originY;
    float sliderValue;
    // Stops before reading the slot number when the base keys have already failed.
    if (!decodeBase(coder, originY, sliderValue))
        return nullptr;
    auto slotNumber = coder.decodeString(SlotNumberKey);
    // A failed string read also discards the base values decoded above.
    if (coder.hasFailed())
        return nullptr;
    return create(originY, sliderValue, std::move(slotNumber));
}

void MemoryMarker::encodeWithCoder(KeyedArchiver& coder) const
{
    Marker::encodeWithCoder(coder);
    // No key is written without a number, so the archive carries nothing for an unnumbered mark.
    if (m_slotNumber)
        coder.encodeString(*m_slotNumber, SlotNumberKey);
}
