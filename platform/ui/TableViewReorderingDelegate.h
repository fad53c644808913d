#pragma once
// TableViewReorderingDelegate: the owner of a table whose rows are reordered
// by a long press.  For each drag the table calls, in this order:
// `saveObjectAndInsertBlankRowAtIndexPath` once (the owner takes the row's
// object out, leaves a placeholder and returns the object), then
// `moveRowAtIndexPath` at each crossing of another row (the placeholder
// moves), then `finishReorderingWithObject` exactly once, also when the touch
// is cancelled.  After the owner's `cancelReordering` nothing more is called.
// While a row is lifted the table delivers no taps, selections or cell swipes.
// Threading: main thread only.

#include "platform/ui/IndexPath.h"

#include <any>

class TableView;

class TableViewReorderingDelegate {
public:
    virtual ~TableViewReorderingDelegate() = default;
    virtual std::any saveObjectAndInsertBlankRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
    virtual void moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) = 0;
    virtual void finishReorderingWithObject(TableView&, std::any object, IndexPath indexPath) = 0;
};
