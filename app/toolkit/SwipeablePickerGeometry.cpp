/*
 * Maps a horizontal offset to the item under the strip's centre. restingOffset finds that item
 * with itemAtOffset, then turns it back into the offset that centres it with the header's
 * offsetForSelectedCellIndex.
 */
#include "app/toolkit/SwipeablePickerGeometry.h"

#include <algorithm>
#include <cmath>

std::optional<std::int64_t> SwipeablePickerGeometry::itemAtOffset(double x, double itemWidth, double stripWidth, std::int64_t count)
{
    // A count of zero or less, or an item width that is not positive (NaN included), gives no
    // item.
    if (count <= 0 || !(itemWidth > 0))
        return std::nullopt;
    // Single precision, as the pickers have always computed it, so items change at the same places.
    float position = (float(x) + float(stripWidth) / 2) / float(itemWidth);
    // An infinite or NaN offset or strip width gives no item.
    if (!std::isfinite(position))
        return std::nullopt;
    double item = std::floor(double(position));
    // Example: itemWidth 40, stripWidth 200, x 150 gives (150 + 100) / 40 = 6.25, floored to 6;
    // with count 5 it is capped at 4, and a negative position is raised to 0.
    item = std::min(item, double(count - 1));
    return std::int64_t(std::max(item, 0.0));
}

std::optional<double> SwipeablePickerGeometry::restingOffset(double proposedX, double itemWidth, double stripWidth, std::int64_t count)
{
    auto item = itemAtOffset(proposedX, itemWidth, stripWidth, count);
    if (!item)
        return std::nullopt;
    return offsetForSelectedCellIndex(*item, itemWidth, stripWidth);
}
