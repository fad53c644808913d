#pragma once
// InfoCategoryView: one row of the help overlay's list — the category's
// number, a divider and its title, or a heading in capitals.  A tap on a
// category (never a heading) asks the delegate, shrinks the row towards its
// top-right corner and back, and then reports the selection.
//
// Ownership: the list's container holds the row; the delegate is weak.
// Threading: main thread only.

#include "app/help/InfoCategoryItem.h"
#include "app/help/InfoCategoryViewDelegate.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

class Label;
class LayoutConstraint;

class InfoCategoryView : public View {
public:
    static constexpr double RowWidth = 440;
    static constexpr double RowHeight = 46;
    static constexpr double HeadingHeight = 40;
    static constexpr double PressDuration = 0.15;
    static constexpr double PressScale = 0.85;

    // infoCategoryViewWithInfoItem:delegate:
    static std::shared_ptr<InfoCategoryView> infoCategoryViewWithInfoItem(
        std::shared_ptr<InfoCategoryItem> item, std::weak_ptr<InfoCategoryViewDelegate> delegate);

    Label* indexLabel() const { return m_indexLabel.get(); }
    Label* titleLabel() const { return m_titleLabel.get(); }
    View* divider() const { return m_divider.get(); }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    long index() const { return m_index; }
    void setIndex(long index);
    std::weak_ptr<InfoCategoryViewDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<InfoCategoryViewDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<InfoCategoryItem>& infoItem() const { return m_infoItem; }
    void setInfoItem(std::shared_ptr<InfoCategoryItem> item);
    const std::shared_ptr<LayoutConstraint>& leftConstraint() const { return m_leftConstraint; }
    void setLeftConstraint(std::shared_ptr<LayoutConstraint> constraint) { m_leftConstraint = std::move(constraint); }
    bool isHeading() const;

    // The row's tap (the design spells it so).
    void tapGesuture();
    // setAnchorPoint:forView: — moves the anchor without moving the view.
    static void setAnchorPoint(Point anchor, View& view);

    std::string className() const override { return "InfoCategoryView"; }

private:
    InfoCategoryView();
    void build();

    std::shared_ptr<Label> m_indexLabel;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<View> m_divider;
    std::shared_ptr<LayoutConstraint> m_heightConstraint;
    std::string m_title;
    long m_index = 0;
    std::weak_ptr<InfoCategoryViewDelegate> m_delegate;
    std::shared_ptr<InfoCategoryItem> m_infoItem;
    std::shared_ptr<LayoutConstraint> m_leftConstraint;
};
