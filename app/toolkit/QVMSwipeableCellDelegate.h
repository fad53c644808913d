#pragma once
// QVMSwipeableCellDelegate: hears the stages of a swipeable cell's opening
// and closing.  Every operation is optional; `canSwipeableCellOpen` answers
// nothing unless overridden, leaving the decision to the cell.
// Threading: main thread only.

#include <optional>

class QVMSwipeableCell;

class QVMSwipeableCellDelegate {
public:
    virtual ~QVMSwipeableCellDelegate() = default;
    virtual std::optional<bool> canSwipeableCellOpen(QVMSwipeableCell&) { return std::nullopt; }
    virtual void swipeableCellWillOpen(QVMSwipeableCell&) { }
    virtual void swipeableCellDidOpen(QVMSwipeableCell&) { }
    virtual void swipeableCellWillClose(QVMSwipeableCell&, bool fromLeft) { }
    virtual void swipeableCellDidClose(QVMSwipeableCell&, bool fromLeft) { }
    virtual void swipeableCell(QVMSwipeableCell&, bool isPartOpenFromRight, double amount) { }
};
