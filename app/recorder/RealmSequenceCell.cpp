/*
 * Builds, lays out and fills a swipeable row that shows one sequence's number, title and total
 * duration. create() gets the row's frame from SequenceRowLayout, adds the three labels to its
 * content view, then runs awakeFromNib. Each layout pass puts the labels into fixed-width columns.
 * configureWithRealmSequence writes their texts, and isPartOpenFromRight passes a left-side pull
 * on to the delete view.
 */
#include "app/recorder/RealmSequenceCell.h"

#include "app/core/model/RealmSequence.h"
#include "app/recorder/SequenceRowLayout.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace {

constexpr double IndexWidth = 40;
constexpr double DurationWidth = 76;
constexpr double Inset = 14;

}

// awakeFromNib runs last because it sets the duration label's colour, so the labels must exist by
// then.
std::shared_ptr<RealmSequenceCell> RealmSequenceCell::create()
{
    auto cell = std::shared_ptr<RealmSequenceCell>(new RealmSequenceCell());
    auto parts = SequenceRowLayout::build(*cell, nullptr);
    cell->m_content = parts.content;
    cell->m_leftView = parts.leftView;
    cell->m_deleteLabel = parts.deleteLabel;
    cell->m_indexLabel = SequenceRowLayout::makeLabel(TextAlignment::Right);
    cell->m_titleLabel = SequenceRowLayout::makeLabel(TextAlignment::Left);
    cell->m_durationLabel = SequenceRowLayout::makeLabel(TextAlignment::Right);
    cell->m_labels = { cell->m_indexLabel, cell->m_titleLabel, cell->m_durationLabel };
    for (auto& label : cell->m_labels)
        cell->m_content->addSubview(label);
    cell->awakeFromNib();
    return cell;
}

RealmSequenceCell::RealmSequenceCell()
    : QVMSwipeableCell(ReuseIdentifier)
{
}

void RealmSequenceCell::awakeFromNib()
{
    QVMSwipeableCell::awakeFromNib();
    setCannotOpenFromRight(true);
    m_durationLabel->setTextColor(AppearanceHelper::orangeTextColor());
}

void RealmSequenceCell::layoutSubviews()
{
    QVMSwipeableCell::layoutSubviews();
    // The content's own frame comes from constraints solved later in the pass; it is always as wide as the row.
    Rect b = contentView().bounds();
    m_indexLabel->setFrame(Rect(0, 0, IndexWidth, b.height()));
    // The title takes the width left between the two fixed columns and their insets: a 375-point
    // row gives 375 - 40 - 76 - 28 = 231. std::max keeps a very narrow row from getting a negative
    // width.
    m_titleLabel->setFrame(
        Rect(IndexWidth + Inset, 0, std::max(0.0, b.width() - IndexWidth - DurationWidth - 2 * Inset), b.height()));
    m_durationLabel->setFrame(Rect(b.width() - DurationWidth - Inset, 0, DurationWidth, b.height()));
}

void RealmSequenceCell::configureWithRealmSequence(const std::shared_ptr<RealmSequence>& sequence)
{
    // With no sequence the content is hidden rather than cleared, and the early return leaves the
    // old texts in place behind alpha 0.
    m_content->setAlpha(sequence ? 1 : 0);
    if (!sequence)
        return;
    m_indexLabel->setText(format("%ld", static_cast<long>(sequence->displayNumber())));
    m_titleLabel->setText(sequence->userCreatedTitle().value_or(""));
    // The total is rounded to whole seconds, so 12.6 shows as "13s".
    m_durationLabel->setText(format("%1.0fs", sequence->totalDuration()));
}

void RealmSequenceCell::isPartOpenFromRight(bool fromRight, double amount)
{
    // Only a pull from the left side moves the delete view, because awakeFromNib stops the row
    // from opening from the right.
    if (!fromRight)
        SequenceRowLayout::showDeleteProgress(*m_leftView, amount);
}
