/*
 * Marks pure white in red and pure black in green over the unchanged picture. `makeCubeData`
 * builds a lookup table that is transparent everywhere except those two corners, `sharedCube`
 * builds it once per dimension and keeps it in a shared map, and `outputImage` looks the input up
 * in that table and composites the result source-over onto the input.
 */
#include "app/core/capture/FalseColorFilter.h"

#include <map>
#include <mutex>

std::shared_ptr<FalseColorFilter> FalseColorFilter::create()
{
    return std::shared_ptr<FalseColorFilter>(new FalseColorFilter("FalseColorFilter", 64));
}

FalseColorFilter::FalseColorFilter(std::string name, int dimension)
    : Filter(std::move(name), {})
    , m_dimension(dimension)
{
}

const FilterAttributes& FalseColorFilter::customAttributes()
{
    static const FilterAttributes attributes {
        "False color filter",
        { FilterCategory::Gradient, FilterCategory::Video, FilterCategory::Interlaced, FilterCategory::StillImage },
        {},
    };
    return attributes;
}

std::vector<float> FalseColorFilter::makeCubeData(int dimension)
{
    const int n = dimension;
    // Four floats per entry (red, green, blue, alpha), all zero to start, so every colour except
    // the two corners stays transparent.
    std::vector<float> data(std::size_t(n) * n * n * 4, 0.f);
    const float last = float(n - 1);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float red = float(r) / last, green = float(g) / last, blue = float(b) / last;
                // Red is the fastest index: for n = 64, the entry r = 1, g = 0, b = 0 starts at
                // float 4, and r = 0, g = 1 starts at float 256.
                float* e = &data[(std::size_t(r) + std::size_t(n) * (g + std::size_t(n) * b)) * 4];
                // Only the corner r = g = b = n - 1 reaches exactly 1 on all three channels and
                // becomes opaque red; the corner at 0 becomes opaque green.
                if (red == 1.f && green == 1.f && blue == 1.f) {
                    e[0] = 1, e[3] = 1;
                } else if (red == 0.f && green == 0.f && blue == 0.f) {
                    e[1] = 1, e[3] = 1;
                }
            }
    return data;
}

std::shared_ptr<const ColorCube> FalseColorFilter::sharedCube(int dimension)
{
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const ColorCube>> cubes;
    std::lock_guard lock(mutex);
    // `operator[]` inserts an empty entry on first use. If `ColorCube::create` fails, the entry
    // stays null, null is returned, and the next call tries again.
    auto& cube = cubes[dimension];
    if (!cube) {
        auto made = ColorCube::create(dimension, makeCubeData(dimension));
        if (made)
            cube = made.value();
    }
    return cube;
}

std::optional<FilterImage> FalseColorFilter::outputImage() const
{
    // Without an input there is nothing to look up or to composite onto.
    if (!inputImage())
        return std::nullopt;
    return inputImage()->colorCube(sharedCube(m_dimension)).compositedOver(*inputImage());
}
