/*
 * Stores three floats per function state, creates instances only through shared pointers, and
 * writes or reads them under three fixed archive keys.
 */
#include "app/core/model/FunctionValues.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/StringFormat.h"

#include <cmath>

namespace {
constexpr const char* FunctionValue0Key = "FunctionValue0Key";
constexpr const char* FunctionValue1Key = "FunctionValue1Key";
constexpr const char* FunctionValue2Key = "FunctionValue2Key";
}

FunctionValues::FunctionValues(float value0, float value1, float value2)
    : m_value0(value0)
    , m_value1(value1)
    , m_value2(value2)
{
}

std::shared_ptr<FunctionValues> FunctionValues::create(float value0, float value1, float value2)
{
    // Calls new directly because the constructor is private, which make_shared could not reach.
    return std::shared_ptr<FunctionValues>(new FunctionValues(value0, value1, value2));
}

std::shared_ptr<FunctionValues> FunctionValues::initWithCoder(KeyedUnarchiver& coder)
{
    float value0 = coder.decodeFloat(FunctionValue0Key);
    float value1 = coder.decodeFloat(FunctionValue1Key);
    float value2 = coder.decodeFloat(FunctionValue2Key);
    // Checked once after all three reads, so a failure on any key yields null instead of partly
    // read values.
    if (coder.hasFailed())
        return nullptr;
    return create(value0, value1, value2);
}

std::shared_ptr<FunctionValues> FunctionValues::copy() const
{
    return create(m_value0, m_value1, m_value2);
}

bool FunctionValues::isEqual(const FunctionValues& other) const
{
    // Comparison is exact, so a NaN value equals only the same object, because the pointer test
    // comes first.
    return this == &other || (m_value0 == other.m_value0 && m_value1 == other.m_value1 && m_value2 == other.m_value2);
}

std::string FunctionValues::description() const
{
    return ::format(
        "<%p>; value0 = %f; value1 = %f; value2 = %f", static_cast<const void*>(this), m_value0, m_value1, m_value2);
}

void FunctionValues::encodeWithCoder(KeyedArchiver& coder) const
{
    // These keys must match the ones initWithCoder reads; renaming one leaves stored archives
    // unreadable.
    coder.encodeFloat(m_value0, FunctionValue0Key);
    coder.encodeFloat(m_value1, FunctionValue1Key);
    coder.encodeFloat(m_value2, FunctionValue2Key);
}
