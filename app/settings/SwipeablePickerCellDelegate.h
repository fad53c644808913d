#pragma once
// SwipeablePickerCellDelegate: hears the item a swipeable picker row chose
// and gives the row's value texts and item width.
// Threading: main thread only.

#include <cstdint>
#include <optional>
#include <string>

class SwipeablePickerCell;

class SwipeablePickerCellDelegate {
public:
    virtual ~SwipeablePickerCellDelegate() = default;
    virtual void swipeablePickerCellDidSelectValueAtIndex(SwipeablePickerCell& cell, std::int64_t index) = 0;
    virtual std::string swipeablePickerCellTextForValueLabelAtSelectedIndex(SwipeablePickerCell& cell, std::int64_t index) = 0;
    // For a value that is not among the items; may be none.
    virtual std::optional<std::string> defaultTextForValueLabelOfSwipeablePickerCell(SwipeablePickerCell& cell) = 0;
    virtual double widthForSwipeablePickerCell(SwipeablePickerCell& cell) = 0;
};
