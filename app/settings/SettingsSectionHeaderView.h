#pragma once
// SettingsSectionHeaderView: the tappable header of a settings section; a
// tap opens or closes the section.  It shows the selected (opaque) look
// while its section is open.
//
// Ownership: the table owns its headers; the section is weak.
// Threading: main thread only.

#include "platform/ui/TableViewHeaderFooterView.h"

#include <memory>

class Label;
class SettingsSectionInfo;
class TapGestureRecognizer;

class SettingsSectionHeaderView : public TableViewHeaderFooterView {
public:
    static constexpr const char* ReuseIdentifier = "SectionHeaderViewIdentifier";
    static std::shared_ptr<SettingsSectionHeaderView> create();

    View* background() const { return m_background.get(); }
    Label* settingCategoryLabel() const { return m_settingCategoryLabel.get(); }
    std::shared_ptr<SettingsSectionInfo> sectionInfo() const { return m_sectionInfo.lock(); }
    void setSectionInfo(const std::shared_ptr<SettingsSectionInfo>& section);

    void awakeFromNib();
    void prepareForReuse() override;
    void toggleOpen();
    void showAsSelected(bool selected);

    void layoutSubviews() override;
    std::string className() const override { return "SettingsSectionHeaderView"; }

private:
    SettingsSectionHeaderView();

    std::shared_ptr<View> m_background;
    std::shared_ptr<Label> m_settingCategoryLabel;
    std::shared_ptr<TapGestureRecognizer> m_tap;
    std::weak_ptr<SettingsSectionInfo> m_sectionInfo;
};
