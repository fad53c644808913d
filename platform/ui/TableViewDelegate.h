#pragma once
// The table's data source (its counts and cells) and delegate (header views,
// display and selection events; the scroll events too).  Every operation
// of the delegate is optional.
// Threading: main thread only.

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"

#include <memory>

class TableView;
class TableViewCell;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual std::int64_t numberOfSectionsInTableView(TableView&) { return 1; }
    virtual std::int64_t numberOfRowsInSection(TableView&, std::int64_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Negative: the table's section header height.
    virtual double heightForHeaderInSection(TableView&, std::int64_t) { return -1; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, std::int64_t) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) { }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) { }
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) { }
};
