#pragma once
// FalseColorFilter32: FalseColorFilter with a cube of dimension 32 — the
// false-colour view of the inspection window.
// Threading: see Filter.

#include "app/core/capture/FalseColorFilter.h"

#include <memory>

class FalseColorFilter32 : public FalseColorFilter {
public:
    static std::shared_ptr<FalseColorFilter32> create();
    static const FilterAttributes& customAttributes();
    const FilterAttributes& attributes() const override { return customAttributes(); }

private:
    FalseColorFilter32();
};
