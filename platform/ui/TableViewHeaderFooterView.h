#pragma once
// TableViewHeaderFooterView: the view above a section's rows, recycled by
// reuse identifier like cells.  It has a content view and, on first use, a
// text label.
// Ownership: the table owns the headers it shows and those waiting for reuse.
// Threading: main thread only.

#include "platform/ui/ReusableContentView.h"

class TableViewHeaderFooterView : public ReusableContentView {
public:
    static std::shared_ptr<TableViewHeaderFooterView> create(std::string reuseIdentifier = {});

    virtual void prepareForReuse() { }

    void layoutSubviews() override;
    std::string className() const override { return "TableViewHeaderFooterView"; }

protected:
    explicit TableViewHeaderFooterView(std::string reuseIdentifier, const Rect& frame = Rect(0, 0, 320, 30));
};
