/*
 * Builds the pickers' item cell in code. The constructor adds a centred label that resizes with
 * the content view, and create then runs awakeFromNib to set the label's thin font and white
 * colour, so a cell from create or from the registered builder arrives ready. setSelected swaps
 * the face on each change of selection.
 */
#include "app/toolkit/SwipeablePickerUnderlyingCollectionViewCell.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewBuilders.h"

std::shared_ptr<SwipeablePickerUnderlyingCollectionViewCell> SwipeablePickerUnderlyingCollectionViewCell::create()
{
    // Built with new because the constructor is protected, where make_shared cannot reach it.
    auto cell = std::shared_ptr<SwipeablePickerUnderlyingCollectionViewCell>(new SwipeablePickerUnderlyingCollectionViewCell());
    cell->awakeFromNib();
    return cell;
}

void SwipeablePickerUnderlyingCollectionViewCell::registerBuilder()
{
    // The builder is keyed by ReuseIdentifier, the same string pickers dequeue with.
    ViewBuilders::registerBuilder(ReuseIdentifier, [] { return create(); });
}

SwipeablePickerUnderlyingCollectionViewCell::SwipeablePickerUnderlyingCollectionViewCell()
    : CollectionViewCell(ReuseIdentifier, Rect(0, 0, 40, 44)), m_valueLabel(Label::create(Rect(0, 0, 40, 44)))
{
    m_valueLabel->setTextAlignment(TextAlignment::Center);
    m_valueLabel->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    contentView().addSubview(m_valueLabel);
}

void SwipeablePickerUnderlyingCollectionViewCell::awakeFromNib()
{
    // When the thin font cannot be had, the label keeps the font it already has.
    if (auto font = AppearanceHelper::thinCondFontOfSize(13))
        m_valueLabel->setFont(*font);
    m_valueLabel->setTextColor(AppearanceHelper::whiteTextColor());
}

void SwipeablePickerUnderlyingCollectionViewCell::setSelected(bool selected)
{
    // The base class records the selection first; when the font lookup gives nothing, the label
    // keeps its current face.
    CollectionViewCell::setSelected(selected);
    auto font = selected ? AppearanceHelper::medCondFontOfSize(13) : AppearanceHelper::thinCondFontOfSize(13);
    if (font)
        m_valueLabel->setFont(*font);
}
