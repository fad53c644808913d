#include "app/recorder/audio/InputRouteViewController.h"

#include "app/recorder/audio/InputRouteViewControllerDelegate.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>

namespace {

constexpr double CardWidth = 320;
constexpr double CornerRadius = 10;
constexpr double CancelGap = 8;

}

std::shared_ptr<InputRouteViewController> InputRouteViewController::create()
{
    auto controller = std::shared_ptr<InputRouteViewController>(new InputRouteViewController());
    controller->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    controller->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    return controller;
}

View* InputRouteViewController::backgroundView()
{
    loadViewIfNeeded();
    return m_backgroundView.get();
}

View* InputRouteViewController::tableView()
{
    loadViewIfNeeded();
    return m_tableView.get();
}

Button* InputRouteViewController::cancelButton()
{
    loadViewIfNeeded();
    return m_cancelButton.get();
}

LayoutConstraint* InputRouteViewController::tableHeight()
{
    loadViewIfNeeded();
    return m_tableHeight.get();
}

void InputRouteViewController::loadView()
{
    auto root = View::create(Rect(0, 0, 480, 320));
    m_backgroundView = View::create(root->bounds());
    m_backgroundView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_backgroundView->setBackgroundColor(AppearanceHelper::blackColor());
    root->addSubview(m_backgroundView);

    m_card = View::create();
    m_card->setBackgroundColor(AppearanceHelper::offWhiteColor());
    m_card->setClipsToBounds(true);
    root->addSubview(m_card);
    m_tableView = View::create();
    m_tableView->setAccessibilityIdentifier("audio.picker");
    m_card->addSubview(m_tableView);

    m_cancelButton = Button::create(ButtonType::System);
    m_cancelButton->setAccessibilityIdentifier("audio.picker.cancel");
    m_cancelButton->setBackgroundColor(AppearanceHelper::offWhiteColor());
    m_cancelButton->setTitle(Strings::localized("Cancel"), ControlStateNormal);
    m_cancelButton->setTitleColor(AppearanceHelper::orangeTextColor(), ControlStateNormal);
    m_cancelButton->titleLabel().setFont(AppearanceHelper::medCondFontOfSize(18).value_or(Font::systemFont(18)));
    std::weak_ptr<ViewController> weak = shared_from_this();
    m_cancelButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            static_cast<InputRouteViewController&>(*self).cancel();
    });
    root->addSubview(m_cancelButton);

    for (auto& view : { m_card, m_tableView, std::static_pointer_cast<View>(m_cancelButton) })
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_tableHeight = m_tableView->heightAnchor().constraintEqualToConstant(RowHeight);
    LayoutConstraint::activate({ m_tableHeight, m_tableView->topAnchor().constraintEqualTo(m_card->topAnchor()),
        m_tableView->bottomAnchor().constraintEqualTo(m_card->bottomAnchor()),
        m_tableView->leadingAnchor().constraintEqualTo(m_card->leadingAnchor()),
        m_tableView->trailingAnchor().constraintEqualTo(m_card->trailingAnchor()),
        m_card->widthAnchor().constraintEqualToConstant(CardWidth),
        m_card->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        m_card->centerYAnchor().constraintEqualTo(root->centerYAnchor(), -(RowHeight + CancelGap) / 2),
        m_cancelButton->topAnchor().constraintEqualTo(m_card->bottomAnchor(), CancelGap),
        m_cancelButton->leadingAnchor().constraintEqualTo(m_card->leadingAnchor()),
        m_cancelButton->trailingAnchor().constraintEqualTo(m_card->trailingAnchor()),
        m_cancelButton->heightAnchor().constraintEqualToConstant(RowHeight) });
    setView(root);
}

void InputRouteViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_card->layer().setCornerRadius(CornerRadius);
    m_cancelButton->layer().setCornerRadius(CornerRadius);
    // The dimming comes from the hosting window's half-transparent background.
    m_backgroundView->setAlpha(0);
    reloadData();
}

void InputRouteViewController::reloadData()
{
    loadViewIfNeeded();
    numberOfRows();
}

void InputRouteViewController::cancel()
{
    if (auto delegate = m_delegate.lock())
        delegate->inputRouteViewControllerDidCancel(*this);
}

std::size_t InputRouteViewController::numberOfRows()
{
    auto delegate = m_delegate.lock();
    std::size_t rows = delegate ? delegate->numberOfInputsForInputRouteViewController(*this) : 0;
    tableHeight()->setConstant(RowHeight * double(std::min(rows, VisibleRows)));
    return rows;
}

InputRouteData InputRouteViewController::rowData(std::size_t row)
{
    auto delegate = m_delegate.lock();
    return delegate ? delegate->inputRouteViewControllerInputRouteDataForIndex(*this, row) : InputRouteData {};
}

void InputRouteViewController::didSelectRow(std::size_t row)
{
    if (auto delegate = m_delegate.lock())
        delegate->inputRouteViewControllerDidSelectInputAtIndex(*this, row);
}
