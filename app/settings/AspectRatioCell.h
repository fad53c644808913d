#pragma once
// AspectRatioCell: an aspect-ratio row: its name, its ratio text and up to
// three small icons for mirroring, rotation and resizing, packed from the
// left.  Custom ratios are deleted by pulling the row fully to the right.
//
// Ownership: the table owns its cells.  Threading: main thread only.

#include "app/settings/SettingsSwipeableCell.h"

class AspectRatio;
class ImageView;

class AspectRatioCell : public SettingsSwipeableCell {
public:
    static constexpr const char* ReuseIdentifier = "AspectRatioCell";
    static std::shared_ptr<AspectRatioCell> create();

    Label* nameLabel() const { return m_nameLabel.get(); }
    Label* valueLabel() const { return m_valueLabel.get(); }
    Label* deleteLabel() const { return m_deleteLabel.get(); }
    ImageView* icon(int index) const { return m_icons[std::size_t(index)].get(); }
    ImageView* disclosureIcon() const { return m_disclosureIcon.get(); }

    void awakeFromNib() override;
    void prepareForReuse() override;
    void configureWithAspectRatio(const AspectRatio& aspectRatio);
    void selectedState() override;
    void unselectedState() override;

    void layoutSubviews() override;
    std::string className() const override { return "AspectRatioCell"; }

private:
    AspectRatioCell();
    void clearIcons();

    std::shared_ptr<Label> m_nameLabel;
    std::shared_ptr<Label> m_valueLabel;
    std::shared_ptr<Label> m_deleteLabel;
    std::shared_ptr<ImageView> m_icons[3];
    std::shared_ptr<ImageView> m_disclosureIcon;
};
