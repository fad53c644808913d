#pragma once
// SwipeablePickerGeometry: where the items of a horizontal value picker
// (equal-width items in a strip whose centre slot marks the chosen one) sit
// and come to rest.  Shared by every picker under a swipeable cell.  A strip
// without items has no item anywhere: callers select and report nothing.
// Threading: plain functions, safe anywhere.

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <optional>

class SwipeablePickerGeometry {
public:
    // The horizontal offset that centres item `index`.
    static double offsetForSelectedCellIndex(std::int64_t index, double itemWidth, double stripWidth)
    {
        return itemWidth * double(index) + itemWidth / 2 - stripWidth / 2;
    }
    // Insets that let the first and the last item reach the centre.
    static EdgeInsets contentInsets(double itemWidth, double stripWidth)
    {
        double side = stripWidth / 2 - itemWidth / 2;
        return { 0, side, 0, side };
    }
    // The item under the centre at offset `x`, limited to the items.
    static std::optional<std::int64_t> itemAtOffset(double x, double itemWidth, double stripWidth, std::int64_t count);
    // The offset a drag released towards `proposedX` rests at: the centre of the item under the centre there.
    static std::optional<double> restingOffset(double proposedX, double itemWidth, double stripWidth, std::int64_t count);
};
