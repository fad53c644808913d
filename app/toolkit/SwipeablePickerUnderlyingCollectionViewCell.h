#pragma once
// SwipeablePickerUnderlyingCollectionViewCell: one value of the horizontal
// pickers under the swipeable cells, a white condensed label that turns
// from the thin to the medium face at 13 points when its item is chosen.
// Pickers dequeue it by its class name as reuse identifier.
// Threading: main thread only.

#include "platform/ui/CollectionViewCell.h"

class Label;

class SwipeablePickerUnderlyingCollectionViewCell : public CollectionViewCell {
public:
    static constexpr const char* ReuseIdentifier = "SwipeablePickerUnderlyingCollectionViewCell";
    // Made and awoken, as its nib would give it; the builder registered under its name.
    static std::shared_ptr<SwipeablePickerUnderlyingCollectionViewCell> create();
    static void registerBuilder();

    Label& valueLabel() const { return *m_valueLabel; }
    void awakeFromNib();
    void setSelected(bool selected) override;
    std::string className() const override { return "SwipeablePickerUnderlyingCollectionViewCell"; }

protected:
    SwipeablePickerUnderlyingCollectionViewCell();

private:
    std::shared_ptr<Label> m_valueLabel;
};
