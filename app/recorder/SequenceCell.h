#pragma once
// SequenceCell: the sequence panel's row of one step — its number, the
// function and target values, and the duration.  The duration button slides
// the row aside to reveal a picker of whole seconds (0 to 180) that always
// comes to rest on an item; the chosen second is written straight into the
// step, so a play under way or a later one uses it.  Pulling the row to the
// right reveals its red "Delete" side (the panel deletes on a full pull).
// Configured with no step (the gap of a row being dragged) it shows nothing.
//
// Ownership: the step is shared with the function controller's list.
// Threading: main thread only.

#include "app/core/model/SequenceStep.h"
#include "app/toolkit/QVMSwipeableCell.h"
#include "platform/ui/CollectionViewDelegate.h"

#include <cstdint>
#include <memory>
#include <vector>

class Button;
class CollectionView;
class Label;

class SequenceCell : public QVMSwipeableCell, public CollectionViewDataSource, public CollectionViewDelegate {
public:
    static constexpr const char* ReuseIdentifier = "SequenceCell";
    static constexpr double cellWidth = 40;
    static constexpr std::int64_t MaximumDuration = 180;
    static constexpr double PickerWidth = 280;

    // Made and awoken, as its nib would give it.
    static std::shared_ptr<SequenceCell> create();

    Label& stepLabel() const { return *m_stepLabel; }
    Label& functionLabel() const { return *m_functionLabel; }
    Label& durationLabel() const { return *m_durationLabel; }
    CollectionView& durationCollectionView() const { return *m_durationCollectionView; }
    Button& durationButton() const { return *m_durationButton; }
    Label& deleteLabel() const { return *m_deleteLabel; }
    const std::shared_ptr<SequenceStep>& sequenceStep() const { return m_sequenceStep; }

    void awakeFromNib() override;
    void prepareForReuse() override;
    // Null: the gap left by a row being dragged.
    void configureWithSequenceStep(std::shared_ptr<SequenceStep> step);
    // Names the row and its parts for automation ("sequence.row.N", rows from 1).
    void setRowIdentifier(const std::string& identifier);
    void updateView();
    std::string textForFunctionValues() const;
    void updateDurationLabel();
    void updateDurationPicker();
    void durationTapped();

    // The picker.
    static double offsetForSelectedCellIndex(std::int64_t index, double stripWidth);
    // The item under the centre at offset `x`, clamped to the items.
    static std::int64_t itemIndexAtOffset(double x, double stripWidth);
    void selectItemAtIndex(std::int64_t index, bool forceScroll);
    std::int64_t selectedItemIndex() const { return m_selectedIndex; }

    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return MaximumDuration + 1; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath indexPath) override;
    void didSelectItemAtIndexPath(CollectionView&, IndexPath indexPath) override;
    void scrollViewDidScroll(ScrollView&) override;
    void scrollViewWillEndDragging(ScrollView&, Point velocity, Point& targetContentOffset) override;

    void layoutSubviews() override;
    std::string className() const override { return "SequenceCell"; }

protected:
    SequenceCell();
    void isPartOpenFromRight(bool fromRight, double amount) override;

private:
    void setPickerItemSelected(std::int64_t index);
    void build();

    std::shared_ptr<Label> m_stepLabel;
    std::shared_ptr<Label> m_functionLabel;
    std::shared_ptr<Label> m_durationLabel;
    std::shared_ptr<CollectionView> m_durationCollectionView;
    std::shared_ptr<Button> m_durationButton;
    std::shared_ptr<Label> m_deleteLabel;
    std::vector<std::shared_ptr<Label>> m_labels;
    std::shared_ptr<View> m_content;
    std::shared_ptr<View> m_leftView;
    std::shared_ptr<View> m_rightView;
    std::shared_ptr<View> m_centreMark;
    std::shared_ptr<SequenceStep> m_sequenceStep;
    std::int64_t m_selectedIndex = -1;
};
