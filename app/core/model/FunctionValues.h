#pragma once
// Three numbers that describe a state of one camera function: the lens
// position (focus); the shutter, ISO and bias (exposure); temperature and tint
// (white balance); the zoom factor (zoom).  The named values are aliases of
// value0 to value2.  Memory slots and sequence steps store them; they are
// archived under the class name "FunctionValues".
//
// Threading: used by one thread at a time; hand another thread a `copy()`.

#include "platform/foundation/Coding.h"

#include <memory>
#include <string>

class KeyedUnarchiver;

class FunctionValues final : public Coding {
public:
    static constexpr const char* archivedClassName = "FunctionValues";

    static std::shared_ptr<FunctionValues> create(float value0 = 0, float value1 = 0, float value2 = 0);
    // Refuses (failing the archive) values that are not finite.
    static std::shared_ptr<FunctionValues> initWithCoder(KeyedUnarchiver& coder);
    std::shared_ptr<FunctionValues> copy() const;

    FunctionValues(const FunctionValues&) = delete;
    FunctionValues& operator=(const FunctionValues&) = delete;

    float value0() const { return m_value0; }
    void setValue0(float value) { m_value0 = value; }
    float value1() const { return m_value1; }
    void setValue1(float value) { m_value1 = value; }
    float value2() const { return m_value2; }
    void setValue2(float value) { m_value2 = value; }

    float lensPosition() const { return m_value0; }
    void setLensPosition(float value) { m_value0 = value; }
    float exposureDuration() const { return m_value0; }
    void setExposureDuration(float value) { m_value0 = value; }
    float exposureISO() const { return m_value1; }
    void setExposureISO(float value) { m_value1 = value; }
    float exposureBias() const { return m_value2; }
    void setExposureBias(float value) { m_value2 = value; }
    float temperature() const { return m_value0; }
    void setTemperature(float value) { m_value0 = value; }
    float tint() const { return m_value1; }
    void setTint(float value) { m_value1 = value; }
    float zoomFactor() const { return m_value0; }
    void setZoomFactor(float value) { m_value0 = value; }

    // The three values exactly equal.
    bool isEqual(const FunctionValues& other) const;
    std::string description() const;

    std::vector<std::string> archivedClassNames() const override { return { archivedClassName }; }
    void encodeWithCoder(KeyedArchiver& coder) const override;

private:
    FunctionValues(float value0, float value1, float value2);

    float m_value0;
    float m_value1;
    float m_value2;
};
