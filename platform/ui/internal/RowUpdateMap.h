#pragma once
// Where a row (or item) of a list goes when rows are deleted (numbered
// before the update) and inserted (numbered after it): survivors keep their
// order, the k-th surviving old row becoming the k-th row not inserted.
// Threading: plain functions, safe anywhere.

#include <cstdint>
#include <iterator>
#include <optional>
#include <set>

inline std::optional<std::int64_t> rowAfterUpdate(std::int64_t oldRow, const std::set<std::int64_t>& deleted,
    const std::set<std::int64_t>& inserted)
{
    if (deleted.count(oldRow))
        return std::nullopt;
    std::int64_t n = oldRow - std::int64_t(std::distance(deleted.begin(), deleted.lower_bound(oldRow)));
    for (std::int64_t row : inserted) {
        if (row > n)
            break;
        ++n;
    }
    return n;
}

// Whether the updates fit the counts before and after them.
inline bool updateFits(std::int64_t oldCount, std::int64_t newCount, const std::set<std::int64_t>& deleted,
    const std::set<std::int64_t>& inserted)
{
    bool inRange = (deleted.empty() || (*deleted.begin() >= 0 && *deleted.rbegin() < oldCount))
        && (inserted.empty() || (*inserted.begin() >= 0 && *inserted.rbegin() < newCount));
    return inRange && newCount == oldCount - std::int64_t(deleted.size()) + std::int64_t(inserted.size());
}
