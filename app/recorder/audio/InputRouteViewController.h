#pragma once
// InputRouteViewController: the small modal list from which the user picks
// one of the external audio inputs.  It holds no audio state: the delegate
// (the audio panel) supplies the rows, hears the choice or the cancel, and
// dismisses it.  Rows ("audio.picker.row.N", from 1) are 52 points high and at most three show at once;
// more rows scroll.  Each time the row count is asked for, the list's
// height follows it.
//
// Threading: main thread only.

#include "app/recorder/audio/InputRouteData.h"

#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <cstddef>
#include <memory>

class Button;
class InputRouteViewControllerDelegate;
class LayoutConstraint;
class TableView;

class InputRouteViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static constexpr double RowHeight = 52;
    static constexpr std::size_t VisibleRows = 3;
    static constexpr const char* CellIdentifier = "InputRouteCell";

    static std::shared_ptr<InputRouteViewController> create();

    void setDelegate(std::weak_ptr<InputRouteViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Outlets.
    View* backgroundView();
    TableView* tableView();
    Button* cancelButton();
    LayoutConstraint* tableHeight();

    // Reads the rows from the delegate again.
    void reloadData();
    // The cancel button's action.
    void cancel();

    // The list's data source and delegate.
    std::size_t numberOfRows();
    InputRouteData rowData(std::size_t row);
    void didSelectRow(std::size_t row);
    std::int64_t numberOfRowsInSection(TableView& tableView, std::int64_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) override;

    void loadView() override;
    void viewDidLoad() override;
    std::string className() const override { return "InputRouteViewController"; }

private:
    InputRouteViewController() = default;

    std::weak_ptr<InputRouteViewControllerDelegate> m_delegate;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_card;
    std::shared_ptr<TableView> m_tableView;
    std::shared_ptr<Button> m_cancelButton;
    std::shared_ptr<LayoutConstraint> m_tableHeight;
    std::shared_ptr<LayoutConstraint> m_cardHeight;
};
