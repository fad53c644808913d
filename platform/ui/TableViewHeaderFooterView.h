#pragma once
// TableViewHeaderFooterView: the view above a section's rows, recycled by
// reuse identifier like cells.  It has a content view and, on first use, a
// text label.
// Ownership: the table owns the headers it shows and those waiting for reuse.
// Threading: main thread only.

#include "platform/ui/View.h"

class Label;

class TableViewHeaderFooterView : public View {
public:
    static std::shared_ptr<TableViewHeaderFooterView> create(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string id) { m_reuseIdentifier = std::move(id); }
    View& contentView() const { return *m_contentView; }
    Label& textLabel();
    virtual void prepareForReuse() { }

    void layoutSubviews() override;
    std::string className() const override { return "TableViewHeaderFooterView"; }

protected:
    explicit TableViewHeaderFooterView(std::string reuseIdentifier, const Rect& frame = Rect(0, 0, 320, 30));

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
};
