/*
 * Builds the shared base of every sequence row. A left side of DeleteSideWidth points carries the
 * "Delete" label, an optional right view sits under the other end, and a dark content view covers
 * both. build hands these views to the swipeable cell and returns them, so each row can lay its
 * own labels out in `content`. showDeleteProgress then tints the left side as the row is pulled
 * over it.
 */
#include "app/recorder/SequenceRowLayout.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>

SequenceRowLayout::Parts SequenceRowLayout::build(QVMSwipeableCell& cell, const std::shared_ptr<View>& rightView)
{
    auto& container = cell.contentView();
    Rect bounds = container.bounds();
    Parts parts;
    // The left side takes the content's height at build time and follows later height changes
    // through its autoresizing mask.
    parts.leftView = View::create(Rect(0, 0, DeleteSideWidth, bounds.height()));
    parts.leftView->setAutoresizingMask(FlexibleHeight);
    // Starts as fully transparent red, so nothing shows until showDeleteProgress raises the alpha.
    parts.leftView->setBackgroundColor(AppearanceHelper::redColor().withAlpha(0));
    parts.deleteLabel = makeLabel(TextAlignment::Left);
    parts.deleteLabel->setText(Strings::localized("Delete"));
    parts.deleteLabel->setFrame(Rect(16, 0, DeleteSideWidth - 16, bounds.height()));
    parts.deleteLabel->setAutoresizingMask(FlexibleHeight);
    parts.leftView->addSubview(parts.deleteLabel);
    container.addSubview(parts.leftView);
    if (rightView)
        container.addSubview(rightView);

    // Added after the left and right views, so it sits on top of them and hides them while the row
    // is closed.
    parts.content = View::create(bounds);
    parts.content->setBackgroundColor(AppearanceHelper::offBlackColor());
    container.addSubview(parts.content);
    // Only top and bottom are constrained here. The horizontal frame stays as set from `bounds`.
    parts.content->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({ parts.content->topAnchor().constraintEqualTo(container.topAnchor()),
        parts.content->bottomAnchor().constraintEqualTo(container.bottomAnchor()) });
    cell.setSwipeableContentView(parts.content);
    cell.setUnderlyingLeftView(parts.leftView);
    cell.setUnderlyingRightView(rightView);
    cell.setBackgroundColor(AppearanceHelper::offBlackColor());
    return parts;
}

std::shared_ptr<Label> SequenceRowLayout::makeLabel(TextAlignment alignment)
{
    auto label = Label::create();
    label->setFont(AppearanceHelper::lightCondFontOfSize(15).value_or(Font::systemFont(15)));
    label->setTextColor(AppearanceHelper::whiteTextColor());
    label->setTextAlignment(alignment);
    return label;
}

void SequenceRowLayout::showDeleteProgress(View& leftView, double amount)
{
    // Clamping keeps the alpha in range. A pull past the side, say an amount of 1.4, gives full
    // red, and a negative amount gives none.
    leftView.setBackgroundColor(AppearanceHelper::redColor().withAlpha(std::clamp(amount, 0.0, 1.0)));
}
