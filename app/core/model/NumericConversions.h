#pragma once
// Narrowing that stays defined: a double beyond float's range becomes an
// infinity (which later checks refuse) rather than an undefined conversion.

#include <cfloat>
#include <limits>

inline float narrowToFloat(double value)
{
    if (value > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}
