#pragma once
// InputRouteViewController: the small modal list from which the user picks
// one of the external audio inputs.  It holds no audio state: the delegate
// (the audio panel) supplies the rows, hears the choice or the cancel, and
// dismisses it.  Rows are 52 points high and at most three show at once;
// more rows scroll.  Each time the row count is asked for, the list's
// height follows it.
//
// Threading: main thread only.

#include "app/recorder/audio/InputRouteData.h"

#include "platform/ui/ViewController.h"

#include <cstddef>
#include <memory>

class Button;
class InputRouteViewControllerDelegate;
class LayoutConstraint;

class InputRouteViewController : public ViewController {
public:
    static constexpr double RowHeight = 52;
    static constexpr std::size_t VisibleRows = 3;

    static std::shared_ptr<InputRouteViewController> create();

    void setDelegate(std::weak_ptr<InputRouteViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Outlets.
    View* backgroundView();
    View* tableView();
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

    void loadView() override;
    void viewDidLoad() override;
    std::string className() const override { return "InputRouteViewController"; }

private:
    InputRouteViewController() = default;

    std::weak_ptr<InputRouteViewControllerDelegate> m_delegate;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_card;
    std::shared_ptr<View> m_tableView;
    std::shared_ptr<Button> m_cancelButton;
    std::shared_ptr<LayoutConstraint> m_tableHeight;
};
