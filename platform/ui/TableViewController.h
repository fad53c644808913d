#pragma once
// TableViewController: a screen whose view is a table and which is that
// table's data source and delegate; subclasses answer the rows.
// Ownership: the controller owns its table; the table refers back weakly.
// Threading: main thread only.

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static std::shared_ptr<TableViewController> create();

    std::shared_ptr<TableView> tableView();
    void loadView() override;

    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override { return nullptr; }
    std::string className() const override { return "TableViewController"; }

protected:
    TableViewController() = default;
};
