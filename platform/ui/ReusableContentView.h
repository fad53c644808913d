#pragma once
// ReusableContentView: what a table's rows and section headers share — a
// reuse identifier the table recycles them by, a content view that holds
// what they show, and a text label made on first use so custom views pay
// nothing for it.
// Ownership: the table owns the views it shows and those waiting for reuse.
// Threading: main thread only.

#include "platform/ui/View.h"

class Label;

class ReusableContentView : public View {
public:
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string id) { m_reuseIdentifier = std::move(id); }
    View& contentView() const { return *m_contentView; }
    std::shared_ptr<View> contentViewShared() const { return m_contentView; }
    Label& textLabel();
    bool hasTextLabel() const { return m_textLabel != nullptr; }

protected:
    ReusableContentView(std::string reuseIdentifier, const Rect& frame);
    Label* textLabelIfMade() const { return m_textLabel.get(); }

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
};
