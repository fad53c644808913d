#pragma once
// SettingsSwipeableCell: the base of the swipeable settings rows (pickers,
// aspect ratios, presets): a swipe-to-reveal cell with the selected look,
// the flash that draws the eye to a row, and colour feedback while the row
// is pulled (the delete area reddens; the row greys towards its right view).
//
// Layout: the sliding content covers the row; the delete area lies under
// its left end and the right view (picker strip, shortcut switch) under its
// right end, `rightViewWidth()` wide.
//
// Ownership: the table owns its cells.  Threading: main thread only.

#include "app/settings/SettingsCellProtocol.h"
#include "app/toolkit/QVMSwipeableCell.h"

class Label;

class SettingsSwipeableCell : public QVMSwipeableCell, public SettingsCellProtocol {
public:
    static constexpr double DeleteAreaWidth = 110;

    bool settingCellSelected() const { return m_settingCellSelected; }
    View& slidingContent() const { return *m_content; }
    View& leftView() const { return *m_leftView; }
    View& rightView() const { return *m_rightView; }

    void awakeFromNib() override;
    virtual void selectedState();
    virtual void unselectedState();
    void setSelectedSettingCell(bool selected, bool animated) override;
    void highlightCell() override;
    void highlightCellWithDuration(double duration);

    void layoutSubviews() override;
    std::string className() const override { return "SettingsSwipeableCell"; }

protected:
    explicit SettingsSwipeableCell(std::string reuseIdentifier);
    void isPartOpenFromRight(bool fromRight, double amount) override;
    // The width of the view under the right end for a row `rowWidth` wide.
    virtual double rightViewWidth(double rowWidth) const { return 160; }

private:
    std::shared_ptr<View> m_content;
    std::shared_ptr<View> m_highlight;
    std::shared_ptr<View> m_leftView;
    std::shared_ptr<View> m_rightView;
    bool m_settingCellSelected = false;
};
