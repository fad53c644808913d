#pragma once
// PartnerCollectionViewCell: one partner tile — logo, name, description and
// a "more" line on a white card.  The logo loads through the shared
// resource cache; a reused tile cancels the load it had and clears its
// picture and texts, so it never shows the partner it showed before.
//
// Ownership: the collection holds the tile.  Threading: main thread only.

#include "app/help/PartnerWidgetInfo.h"
#include "app/toolkit/vlk/VLKCancelableOperation.h"
#include "platform/ui/CollectionViewCell.h"

#include <memory>

class ImageView;
class Label;

class PartnerCollectionViewCell : public CollectionViewCell {
public:
    static constexpr const char* ReuseIdentifier = "PartnerCollectionViewCell";
    static std::shared_ptr<PartnerCollectionViewCell> create();

    ImageView* thumbnailImageView() const { return m_thumbnailImageView.get(); }
    Label* titleLabel() const { return m_titleLabel.get(); }
    Label* descriptionLabel() const { return m_descriptionLabel.get(); }
    Label* moreLabel() const { return m_moreLabel.get(); }
    const std::shared_ptr<VLKCancelableOperation>& cancelableOperation() const { return m_cancelableOperation; }

    void configureWithPartnerWidgetInfo(const PartnerWidgetInfo& info);
    void prepareForReuse() override;
    void setSelected(bool selected) override;
    std::string className() const override { return "PartnerCollectionViewCell"; }

private:
    PartnerCollectionViewCell();
    void configureView();

    std::shared_ptr<ImageView> m_thumbnailImageView;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Label> m_descriptionLabel;
    std::shared_ptr<Label> m_moreLabel;
    std::shared_ptr<VLKCancelableOperation> m_cancelableOperation;
};
