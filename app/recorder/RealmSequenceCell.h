#pragma once
// RealmSequenceCell: the sequence panel's row of one saved sequence — its
// number, title and total duration.  Pulling it to the right reveals its red
// "Delete" side; it does not open to the left.  Configured with no sequence
// (the gap of a row being dragged) it shows nothing.
// Threading: main thread only.

#include "app/toolkit/QVMSwipeableCell.h"

#include <memory>
#include <vector>

class Label;
class RealmSequence;

class RealmSequenceCell : public QVMSwipeableCell {
public:
    static constexpr const char* ReuseIdentifier = "RealmSequenceCell";
    static std::shared_ptr<RealmSequenceCell> create();

    Label& indexLabel() const { return *m_indexLabel; }
    Label& titleLabel() const { return *m_titleLabel; }
    Label& durationLabel() const { return *m_durationLabel; }
    Label& deleteLabel() const { return *m_deleteLabel; }

    void awakeFromNib() override;
    void configureWithRealmSequence(const std::shared_ptr<RealmSequence>& sequence);
    void layoutSubviews() override;
    std::string className() const override { return "RealmSequenceCell"; }

protected:
    RealmSequenceCell();
    void isPartOpenFromRight(bool fromRight, double amount) override;

private:
    std::shared_ptr<Label> m_indexLabel;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Label> m_durationLabel;
    std::shared_ptr<Label> m_deleteLabel;
    std::vector<std::shared_ptr<Label>> m_labels;
    std::shared_ptr<View> m_content;
    std::shared_ptr<View> m_leftView;
};
