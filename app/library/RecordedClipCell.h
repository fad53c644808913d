#pragma once
// RecordedClipCell: one thumbnail of the clip grid.  It shows the clip's
// thumbnail (a 16:9 box 90 % of the cell wide) and, in edit mode, a
// selection tick; outside edit mode a selected cell turns orange.  A cell
// reused for another clip first cancels its pending thumbnail.
//
// Threading: main thread only.

#include "platform/ui/CollectionViewCell.h"

class ImageView;
class RecordedClip;
class VLKCancelableOperation;

class RecordedClipCell final : public CollectionViewCell {
public:
    static constexpr const char* ReuseIdentifier = "RecordedClipCell";
    static std::shared_ptr<RecordedClipCell> create();

    ImageView* thumbImageView() const { return m_thumbImageView.get(); }
    ImageView* editSelectionImageView() const { return m_editSelectionImageView.get(); }
    const std::shared_ptr<RecordedClip>& clip() const { return m_clip; }
    bool editMode() const { return m_editMode; }

    void configureWithRecordedClip(std::shared_ptr<RecordedClip> clip, bool editMode);
    void setSelected(bool selected) override;
    void prepareForReuse() override;
    void layoutSubviews() override;
    std::string className() const override { return "RecordedClipCell"; }

private:
    RecordedClipCell();
    void awakeFromNib();
    void updateView();

    std::shared_ptr<ImageView> m_thumbImageView;
    std::shared_ptr<ImageView> m_editSelectionImageView;
    std::shared_ptr<RecordedClip> m_clip;
    std::shared_ptr<VLKCancelableOperation> m_thumbnailOperation;
    bool m_editMode = false;
};
