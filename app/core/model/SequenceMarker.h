#pragma once
// The mark of a sequence step on a function's slider.  Archived as "SequenceMarker".
//
// Threading: used by one thread at a time.

#include "app/core/model/Marker.h"

class SequenceMarker final : public Marker {
public:
    static constexpr const char* archivedClassName = "SequenceMarker";

    static std::shared_ptr<SequenceMarker> create(double originY, float sliderValue);
    static std::shared_ptr<SequenceMarker> initWithCoder(KeyedUnarchiver& coder);

    std::vector<std::string> archivedClassNames() const override
    {
        return { archivedClassName, Marker::archivedClassName };
    }

private:
    SequenceMarker(double originY, float sliderValue);
};
