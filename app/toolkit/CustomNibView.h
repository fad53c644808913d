#pragma once
// CustomNibView: a view that takes its content from the builder registered
// under its class name (what its own nib would hold), pinned to its four
// edges and kept as `contentView`.  Without a builder it stays empty.
// Threading: main thread only.

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

class CustomNibView : public View {
public:
    static std::shared_ptr<CustomNibView> create(const std::string& className, const Rect& frame = {});

    std::shared_ptr<View> contentView() const { return m_contentView; }
    // This view's attribute equal to the same attribute of `view`; the caller adds it.
    std::shared_ptr<LayoutConstraint> pin(const std::shared_ptr<View>& view, LayoutAttribute attribute);
    std::string className() const override { return m_className; }

protected:
    CustomNibView(std::string className, const Rect& frame);
    // Loads the content; subclasses call it once made (the design does it on decoding).
    void loadContentFromNib();

private:
    std::string m_className;
    std::shared_ptr<View> m_contentView;
};
