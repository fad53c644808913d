#pragma once
// RecordedClipInfoCell: one full-size page of the info side — the chosen
// clip's thumbnail, or, for the review placeholder, the review prompt's
// message and its icon (by the prompt's state: 1 asking, 2 after a yes, 3
// after a no; 0 clears them).
//
// Threading: main thread only.

#include "platform/ui/CollectionViewCell.h"

class ImageView;
class Label;
class RecordedClip;
class VLKCancelableOperation;

class RecordedClipInfoCell final : public CollectionViewCell {
public:
    static constexpr const char* ReuseIdentifier = "RecordedClipInfoCell";
    static std::shared_ptr<RecordedClipInfoCell> create();

    ImageView* thumbImageView() const { return m_thumbImageView.get(); }
    Label* ctrMessageLabel() const { return m_ctrMessageLabel.get(); }
    ImageView* ctrFlashIcon() const { return m_ctrFlashIcon.get(); }
    const std::shared_ptr<RecordedClip>& clip() const { return m_clip; }

    void configureWithRecordedClip(std::shared_ptr<RecordedClip> clip);
    void setCallToReviewState(unsigned state);
    void prepareForReuse() override;
    void layoutSubviews() override;
    std::string className() const override { return "RecordedClipInfoCell"; }

private:
    RecordedClipInfoCell();
    void awakeFromNib();
    void configureWithCallToReviewPlaceholderClip();

    std::shared_ptr<ImageView> m_thumbImageView;
    std::shared_ptr<Label> m_ctrMessageLabel;
    std::shared_ptr<ImageView> m_ctrFlashIcon;
    std::shared_ptr<RecordedClip> m_clip;
    std::shared_ptr<VLKCancelableOperation> m_thumbnailOperation;
};
