#pragma once
// The mark of a memory slot on a function's slider, labelled with the slot's
// number.  Archived as "MemoryMarker".
//
// Threading: used by one thread at a time.

#include "app/core/model/Marker.h"

#include <optional>

class MemoryMarker final : public Marker {
public:
    static constexpr const char* archivedClassName = "MemoryMarker";

    static std::shared_ptr<MemoryMarker> create(
        double originY, float sliderValue, std::optional<std::string> slotNumber);
    static std::shared_ptr<MemoryMarker> initWithCoder(KeyedUnarchiver& coder);

    const std::optional<std::string>& slotNumber() const { return m_slotNumber; }
    void setSlotNumber(std::optional<std::string> slotNumber) { m_slotNumber = std::move(slotNumber); }

    std::vector<std::string> archivedClassNames() const override
    {
        return { archivedClassName, Marker::archivedClassName };
    }
    void encodeWithCoder(KeyedArchiver& coder) const override;

private:
    MemoryMarker(double originY, float sliderValue, std::optional<std::string> slotNumber);

    std::optional<std::string> m_slotNumber;
};
