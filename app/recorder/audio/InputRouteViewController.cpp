/*
 * Builds the input-route picker's view in code: a full-size background, a card holding the table,
 * and a separate cancel button below it, all placed by constraints. Everything shown comes from
 * the delegate. numberOfRows both returns the count and resizes the table and card, so every
 * reload or table query keeps the height in step with the rows. Cells are filled per row from
 * rowData, and taps on a row or on cancel go straight to the delegate. Views exist only once
 * loadView has run, so each outlet accessor loads the view first.
 */
#include "app/recorder/audio/InputRouteViewController.h"

#include "app/recorder/audio/InputRouteViewControllerDelegate.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

#include <algorithm>

namespace {

// Used for both the card and the cancel button so their edges line up.
constexpr double CardWidth = 320;
constexpr double CornerRadius = 10;
// Space between the card's bottom and the cancel button; it also enters the card's vertical offset
// in loadView.
constexpr double CancelGap = 8;

}

std::shared_ptr<InputRouteViewController> InputRouteViewController::create()
{
    // The constructor is private, so every controller is owned by a shared_ptr, which loadView and
    // viewDidLoad rely on when they call shared_from_this.
    auto controller = std::shared_ptr<InputRouteViewController>(new InputRouteViewController());
    controller->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    controller->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    return controller;
}

View* InputRouteViewController::backgroundView()
{
    // Each outlet accessor forces loadView first, so a caller never gets a view that was not yet
    // made.
    loadViewIfNeeded();
    return m_backgroundView.get();
}

TableView* InputRouteViewController::tableView()
{
    loadViewIfNeeded();
    return m_tableView.get();
}

Button* InputRouteViewController::cancelButton()
{
    loadViewIfNeeded();
    return m_cancelButton.get();
}

// numberOfRows goes through this accessor, so the view, and with it m_cardHeight, exists before
// either height constant is set.
LayoutConstraint* InputRouteViewController::tableHeight()
{
    loadViewIfNeeded();
    return m_tableHeight.get();
}

void InputRouteViewController::loadView()
{
    // This is only the root's starting frame. The background follows the root through its
    // autoresizing mask, while the card, table and button are placed by constraints.
    auto root = View::create(Rect(0, 0, 480, 320));
    m_backgroundView = View::create(root->bounds());
    m_backgroundView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_backgroundView->setBackgroundColor(AppearanceHelper::blackColor());
    root->addSubview(m_backgroundView);

    m_card = View::create();
    m_card->setBackgroundColor(AppearanceHelper::offWhiteColor());
    m_card->setClipsToBounds(true);
    root->addSubview(m_card);
    m_tableView = TableView::create();
    m_tableView->setAccessibilityIdentifier("audio.picker");
    m_tableView->registerCell(CellIdentifier, [] { return TableViewCell::create(CellIdentifier); });
    m_card->addSubview(m_tableView);

    m_cancelButton = Button::create(ButtonType::System);
    m_cancelButton->setAccessibilityIdentifier("audio.picker.cancel");
    m_cancelButton->setBackgroundColor(AppearanceHelper::offWhiteColor());
    m_cancelButton->setTitle(Strings::localized("Cancel"), ControlStateNormal);
    m_cancelButton->setTitleColor(AppearanceHelper::orangeTextColor(), ControlStateNormal);
    m_cancelButton->titleLabel().setFont(AppearanceHelper::medCondFontOfSize(18).value_or(Font::systemFont(18)));
    // Captured weakly so the button's stored action does not keep the controller alive; a tap
    // after the controller is gone does nothing.
    std::weak_ptr<ViewController> weak = shared_from_this();
    m_cancelButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            static_cast<InputRouteViewController&>(*self).cancel();
    });
    root->addSubview(m_cancelButton);

    for (auto view : std::initializer_list<std::shared_ptr<View>> { m_card, m_tableView, m_cancelButton })
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A view is never sized by its subviews' constraints: the card takes the list's height itself.
    m_tableHeight = m_tableView->heightAnchor().constraintEqualToConstant(RowHeight);
    // Both height constraints start at one row; numberOfRows replaces them with the real list
    // height on the first reload.
    m_cardHeight = m_card->heightAnchor().constraintEqualToConstant(RowHeight);
    // The card is raised by (52 + 8) / 2 = 30 points, half of the gap plus the button, so card,
    // gap and button are centred as one group. For example, a 156-point card makes a 216-point
    // group whose middle sits on the root's centre.
    LayoutConstraint::activate({ m_tableHeight, m_cardHeight, m_tableView->topAnchor().constraintEqualTo(m_card->topAnchor()),
        m_tableView->leadingAnchor().constraintEqualTo(m_card->leadingAnchor()),
        m_tableView->trailingAnchor().constraintEqualTo(m_card->trailingAnchor()),
        m_card->widthAnchor().constraintEqualToConstant(CardWidth),
        m_card->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        m_card->centerYAnchor().constraintEqualTo(root->centerYAnchor(), -(RowHeight + CancelGap) / 2),
        m_cancelButton->topAnchor().constraintEqualTo(m_card->bottomAnchor(), CancelGap),
        m_cancelButton->widthAnchor().constraintEqualToConstant(CardWidth),
        m_cancelButton->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        m_cancelButton->heightAnchor().constraintEqualToConstant(RowHeight) });
    setView(root);
}

void InputRouteViewController::viewDidLoad()
{
    assertMainThread();
    ViewController::viewDidLoad();
    // Rounded here; the card's clipping, set in loadView, also rounds the corners of the table
    // inside it.
    m_card->layer().setCornerRadius(CornerRadius);
    m_cancelButton->layer().setCornerRadius(CornerRadius);
    // The dimming comes from the hosting window's half-transparent background.
    m_backgroundView->setAlpha(0);
    // The controller serves as both data source and delegate of its own table.
    auto self = std::static_pointer_cast<InputRouteViewController>(shared_from_this());
    // Row height is set before the first reload so the rows match the height that numberOfRows
    // computes.
    m_tableView->setRowHeight(RowHeight);
    m_tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    m_tableView->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    reloadData();
}

void InputRouteViewController::reloadData()
{
    assertMainThread();
    // Loading first makes sure both height constraints exist before numberOfRows changes them.
    loadViewIfNeeded();
    // The list's height is set before the table lays out its rows, so they fit at once.
    numberOfRows();
    m_tableView->reloadData();
}

void InputRouteViewController::cancel()
{
    assertMainThread();
    // Without a delegate a cancel does nothing and the picker stays on screen.
    if (auto delegate = m_delegate.lock())
        delegate->inputRouteViewControllerDidCancel(*this);
}

std::size_t InputRouteViewController::numberOfRows()
{
    // The delegate is asked afresh on every call; nothing is cached. The height shows at most
    // VisibleRows rows: 5 inputs give 3 × 52 = 156 points and the rest scroll, 2 give 104, and
    // none, or no delegate, give 0.
    auto delegate = m_delegate.lock();
    std::size_t rows = delegate ? delegate->numberOfInputsForInputRouteViewController(*this) : 0;
    double height = RowHeight * double(std::min(rows, VisibleRows));
    tableHeight()->setConstant(height);
    m_cardHeight->setConstant(height);
    return rows;
}

InputRouteData InputRouteViewController::rowData(std::size_t row)
{
    auto delegate = m_delegate.lock();
    // Without a delegate a row comes back default-built: no image and not selected.
    return delegate ? delegate->inputRouteViewControllerInputRouteDataForIndex(*this, row) : InputRouteData {};
}

void InputRouteViewController::didSelectRow(std::size_t row)
{
    assertMainThread();
    if (auto delegate = m_delegate.lock())
        delegate->inputRouteViewControllerDidSelectInputAtIndex(*this, row);
}

std::int64_t InputRouteViewController::numberOfRowsInSection(TableView&, std::int64_t) { return std::int64_t(numberOfRows()); }

std::shared_ptr<TableViewCell> InputRouteViewController::cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath)
{
    // Cells come from the factory registered in loadView under CellIdentifier. A reused cell gets
    // every property set again, accessory included, so a checkmark never lingers from an earlier
    // row.
    auto cell = tableView.dequeueReusableCell(CellIdentifier, indexPath);
    auto data = rowData(std::size_t(indexPath.row));
    // Row index 0 gets the suffix 1.
    cell->setAccessibilityIdentifier("audio.picker.row." + std::to_string(indexPath.row + 1));
    cell->textLabel().setText(data.name);
    cell->textLabel().setFont(AppearanceHelper::medCondFontOfSize(18).value_or(Font::systemFont(18)));
    cell->textLabel().setTextColor(AppearanceHelper::darkTextColor());
    cell->imageView().setImage(data.image);
    cell->setAccessoryType(data.selected ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
    return cell;
}

void InputRouteViewController::didSelectRowAtIndexPath(TableView&, IndexPath indexPath)
{
    // Only the row is passed on; the section is ignored.
    didSelectRow(std::size_t(indexPath.row));
}
