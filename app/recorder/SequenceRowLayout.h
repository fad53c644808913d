#pragma once
// SequenceRowLayout: what the sequence panel's two kinds of row share — the
// red "Delete" side under the row's left end, the sliding content over it
// (dark, so nothing beneath shows through while closed), and the row's
// labels in the light condensed face.  Both rows lay their labels out in the
// content's bounds.
// Threading: main thread only.

#include "app/toolkit/QVMSwipeableCell.h"
#include "platform/ui/AttributedString.h"

#include <memory>

class Label;

class SequenceRowLayout {
public:
    static constexpr double DeleteSideWidth = 120;

    struct Parts {
        std::shared_ptr<View> content;
        std::shared_ptr<View> leftView;
        std::shared_ptr<Label> deleteLabel;
    };

    SequenceRowLayout() = delete;
    // Adds the left side and the sliding content to the cell; `rightView`
    // (may be null) goes under the right end.  Call before awakeFromNib.
    static Parts build(QVMSwipeableCell& cell, const std::shared_ptr<View>& rightView);
    // A white label in the light condensed face at 15 points.
    static std::shared_ptr<Label> makeLabel(TextAlignment alignment);
    // The left side reddens as the row is pulled over it.
    static void showDeleteProgress(View& leftView, double amount);
};
