#pragma once
// What a filter tells about itself: its display name, its categories and the
// ranges of its scalar inputs.  Plain values.

#include <optional>
#include <string>
#include <vector>

enum class FilterCategory { Gradient, Video, Interlaced, StillImage };

struct FilterScalarAttribute {
    std::string key; // "inputGain"
    double sliderMinimum = 0;
    double sliderMaximum = 1;
    double defaultValue = 0;
};

struct FilterAttributes {
    std::string displayName;
    std::vector<FilterCategory> categories;
    std::vector<FilterScalarAttribute> scalarInputs;

    const FilterScalarAttribute* scalarInput(const std::string& key) const
    {
        for (const auto& a : scalarInputs)
            if (a.key == key)
                return &a;
        return nullptr;
    }
};
