#pragma once
// CollectionViewCell: one item of a collection.  Its content view holds what
// the item shows; the collection recycles it by reuse identifier, running
// `prepareForReuse` before handing it out again, and sets its selection
// (subclasses override `setSelected` to restyle).
// Ownership: the collection owns the cells it shows and those waiting for reuse.
// Threading: main thread only.

#include "platform/ui/View.h"

class CollectionViewCell : public View {
public:
    static std::shared_ptr<CollectionViewCell> create(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string id) { m_reuseIdentifier = std::move(id); }
    View& contentView() const { return *m_contentView; }
    std::shared_ptr<View> contentViewShared() const { return m_contentView; }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    virtual void prepareForReuse();

    void layoutSubviews() override;
    std::string className() const override { return "CollectionViewCell"; }

protected:
    explicit CollectionViewCell(std::string reuseIdentifier, const Rect& frame = Rect(0, 0, 50, 50));

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    bool m_selected = false;
    bool m_highlighted = false;
};
