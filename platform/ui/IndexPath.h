#pragma once
// An index path (section and row, or item) into a table or collection; the
// not-found sentinel marks "no such index".
// Threading: plain value, safe anywhere.

#include <compare>
#include <cstdint>
#include <limits>

inline constexpr std::int64_t NotFound = std::numeric_limits<std::int64_t>::max();

struct IndexPath {
    std::int64_t section = 0;
    std::int64_t row = 0;

    std::int64_t item() const { return row; }
    static IndexPath forRow(std::int64_t row, std::int64_t section) { return { section, row }; }
    static IndexPath forItem(std::int64_t item, std::int64_t section) { return { section, item }; }
    auto operator<=>(const IndexPath&) const = default;
};
