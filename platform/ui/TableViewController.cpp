/*
 * Makes the controller's view a table with the controller as its data source and delegate.
 */
#include "platform/ui/TableViewController.h"

std::shared_ptr<TableViewController> TableViewController::create()
{
    return std::shared_ptr<TableViewController>(new TableViewController());
}

std::shared_ptr<TableView> TableViewController::tableView() { return std::static_pointer_cast<TableView>(view()); }

void TableViewController::loadView()
{
    auto table = TableView::create();
    auto self = shared_from_this();
    // The aliasing pointer shares the controller's ownership while pointing at the interface. The
    // table keeps it weakly, so there is no cycle.
    table->setDataSource(std::shared_ptr<TableViewDataSource>(self, static_cast<TableViewDataSource*>(this)));
    table->setTableDelegate(std::shared_ptr<TableViewDelegate>(self, static_cast<TableViewDelegate*>(this)));
    setView(table);
}
