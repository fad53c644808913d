#pragma once
// SettingsCell: a plain settings row: a name and a two- or three-segment
// control (or a value text), with the selected look and the flash of the
// settings rows.  The table configures it per row and hears the control.
//
// Ownership: the table owns its cells; the delegate is weak.
// Threading: main thread only.

#include "app/settings/SettingsCellDelegate.h"
#include "app/settings/SettingsCellProtocol.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

#include <memory>

class ImageView;
class Label;
class SegmentedControl;

class SettingsCell : public TableViewCell, public SettingsCellProtocol {
public:
    static constexpr const char* ReuseIdentifier = "SettingsCell";
    static std::shared_ptr<SettingsCell> create();

    Label* nameLabel() const { return m_nameLabel.get(); }
    Label* valueLabel() const { return m_valueLabel.get(); }
    ImageView* disclosureImageView() const { return m_disclosureImageView.get(); }
    SegmentedControl* doubleSegmentedControl() const { return m_doubleSegmentedControl.get(); }
    SegmentedControl* tripleSegmentedControl() const { return m_tripleSegmentedControl.get(); }
    // The control the row's style shows, or none.
    SegmentedControl* visibleSegmentedControl() const;
    const IndexPath& indexPath() const { return m_indexPath; }
    unsigned cellStyle() const { return m_cellStyle; }
    std::weak_ptr<SettingsCellDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<SettingsCellDelegate> delegate) { m_delegate = std::move(delegate); }

    void awakeFromNib();
    void configureWithStyle(unsigned style, IndexPath indexPath, bool disclosure);
    void segmentedControlDidChange(SegmentedControl& control);
    void selectedState();
    void unselectedState();
    void setSelectedSettingCell(bool selected, bool animated) override;
    void highlightCell() override;
    void highlightCellWithDuration(double duration);

    void layoutSubviews() override;
    std::string className() const override { return "SettingsCell"; }

private:
    SettingsCell();

    std::shared_ptr<Label> m_nameLabel;
    std::shared_ptr<Label> m_valueLabel;
    std::shared_ptr<ImageView> m_disclosureImageView;
    std::shared_ptr<SegmentedControl> m_doubleSegmentedControl;
    std::shared_ptr<SegmentedControl> m_tripleSegmentedControl;
    IndexPath m_indexPath;
    unsigned m_cellStyle = 0;
    std::weak_ptr<SettingsCellDelegate> m_delegate;
};
