/*
 * The same false-colour filter with a cube of dimension 32, registered under its own name and with
 * its own attributes.
 */
#include "app/core/capture/FalseColorFilter32.h"

std::shared_ptr<FalseColorFilter32> FalseColorFilter32::create()
{
    return std::shared_ptr<FalseColorFilter32>(new FalseColorFilter32());
}

FalseColorFilter32::FalseColorFilter32()
    : FalseColorFilter("FalseColorFilter32", 32)
{
}

const FilterAttributes& FalseColorFilter32::customAttributes()
{
    // A function-local static, built once on first use, so the returned reference stays valid for
    // the program's lifetime.
    static const FilterAttributes attributes {
        "False color filter 32",
        { FilterCategory::Gradient, FilterCategory::Video, FilterCategory::Interlaced, FilterCategory::StillImage },
        {},
    };
    return attributes;
}
