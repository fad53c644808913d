#pragma once
// A mark on a camera function's slider: the slider value it marks and the
// vertical centre of the slider it belongs to.  Its kinds, `MemoryMarker` and
// `SequenceMarker`, are what memory slots and sequence steps keep and what the
// archives record; the marks' views are made by the function controllers.
//
// Threading: used by one thread at a time.

#include "platform/foundation/Coding.h"

#include <memory>
#include <string>
#include <vector>

class KeyedUnarchiver;

class Marker : public Coding {
public:
    static constexpr const char* archivedClassName = "Marker";

    double originY() const { return m_originY; }
    void setOriginY(double originY) { m_originY = originY; }
    float sliderValue() const { return m_sliderValue; }
    void setSliderValue(float sliderValue) { m_sliderValue = sliderValue; }

    std::vector<std::string> archivedClassNames() const override { return { archivedClassName }; }
    // `originY` is archived as a float.
    void encodeWithCoder(KeyedArchiver& coder) const override;

    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;

protected:
    Marker(double originY, float sliderValue);
    // Reads the base keys; false (with the archive failed) when they are unusable.
    static bool decodeBase(KeyedUnarchiver& coder, double& originY, float& sliderValue);

private:
    double m_originY;
    float m_sliderValue;
};
