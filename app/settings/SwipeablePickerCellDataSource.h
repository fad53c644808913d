#pragma once
// SwipeablePickerCellDataSource: the items of a swipeable picker row.
// `selectedIndexForSwipeablePickerCell` answers NotFound when the current
// value is not among the items.
// Threading: main thread only.

#include <cstdint>
#include <string>

class SwipeablePickerCell;

class SwipeablePickerCellDataSource {
public:
    virtual ~SwipeablePickerCellDataSource() = default;
    virtual std::int64_t numberOfItemsForSwipeablePickerCell(SwipeablePickerCell& cell) = 0;
    virtual std::int64_t selectedIndexForSwipeablePickerCell(SwipeablePickerCell& cell) = 0;
    virtual std::string swipeablePickerCellTextForPickerItemAtIndex(SwipeablePickerCell& cell, std::int64_t index) = 0;
};
