#pragma once
// ValueRange: the limits of a device control — its minimum, its maximum and
// the value it takes when nothing has set it — and the one way to bring a
// value into them.  A range whose minimum is above its maximum (or not a
// number) holds nothing; clamping into it leaves a value as it is.
//
// Threading: a plain value; safe from any thread.

#include <algorithm>

template<typename T> struct ValueRange {
    T minimum {};
    T maximum {};
    T defaultValue {};

    bool isEmpty() const { return !(minimum <= maximum); }
    bool contains(T value) const { return minimum <= value && value <= maximum; }
    T clamp(T value) const { return isEmpty() ? value : std::clamp(value, minimum, maximum); }
    bool operator==(const ValueRange&) const = default;
};
