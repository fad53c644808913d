/*
 * Draws one entry of the clip grid: a black-matted thumbnail box and, in edit mode, a selection
 * icon drawn over its top-right corner. create builds the cell and its two image views.
 * configureWithRecordedClip binds a clip and starts its thumbnail load, keeping the returned
 * operation so prepareForReuse can cancel it before the cell shows another clip. The background
 * and the icon depend on both the edit flag and the selection state, so updateView runs after
 * configuration and again on every setSelected. The review placeholder shows its own picture and
 * starts no load.
 */
#include "app/library/RecordedClipCell.h"

#include "app/library/CallToReviewPlaceholderClip.h"
#include "app/library/RecordedClip.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKCancelableOperation.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

std::shared_ptr<RecordedClipCell> RecordedClipCell::create()
{
    // The constructor is private, so create is the way to get a cell; the views exist only once
    // awakeFromNib has run, and every other method assumes they do.
    auto cell = std::shared_ptr<RecordedClipCell>(new RecordedClipCell);
    cell->awakeFromNib();
    return cell;
}

RecordedClipCell::RecordedClipCell()
    : CollectionViewCell(ReuseIdentifier)
{
}

void RecordedClipCell::awakeFromNib()
{
    m_thumbImageView = ImageView::create(Rect {});
    // The whole frame, matted in black: a portrait or 4:3 clip is not cropped to the box.
    m_thumbImageView->setContentMode(ContentMode::ScaleAspectFit);
    m_thumbImageView->setClipsToBounds(true);
    m_thumbImageView->setBackgroundColor(AppearanceHelper::blackColor());
    m_editSelectionImageView = ImageView::create(Rect {});
    m_editSelectionImageView->setContentMode(ContentMode::ScaleAspectFit);
    // The selection icon is added after the thumbnail, so it is drawn on top of it.
    contentView().addSubview(m_thumbImageView);
    contentView().addSubview(m_editSelectionImageView);
    setBackgroundColor(AppearanceHelper::whiteColor());
}

void RecordedClipCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    Rect b = contentView().bounds();
    // The thumbnail is a 16:9 box 90 % of the cell wide, centred.
    double width = b.size.width * 0.9;
    double height = width * 9.0 / 16.0;
    m_thumbImageView->setFrame(
        Rect((b.size.width - width) / 2, (b.size.height - height) / 2, width, height));
    // The icon is 16% of the cell height, never under 16 points, and sits 6 points inside the
    // thumbnail's top-right corner, since the box starts at 5% of the width. For a 200 × 120 cell
    // the box is 180 × 101.25 at (10, 9.375), and the 19.2-point icon goes to (164.8, 15.375).
    double tick = std::max(16.0, b.size.height * 0.16);
    m_editSelectionImageView->setFrame(
        Rect(b.size.width * 0.05 + width - tick - 6, (b.size.height - height) / 2 + 6, tick, tick));
}

void RecordedClipCell::prepareForReuse()
{
    CollectionViewCell::prepareForReuse();
    // Cancelling the pending thumbnail stops a load started for the previous clip from landing on
    // this cell once it shows another.
    if (m_thumbnailOperation)
        m_thumbnailOperation->cancel();
    m_thumbnailOperation = nullptr;
    m_thumbImageView->setImage(nullptr);
    // Edit mode and the icon are reset; the background is left for the next configure or selection
    // change to set.
    m_editMode = false;
    m_editSelectionImageView->setImage(nullptr);
}

void RecordedClipCell::configureWithRecordedClip(std::shared_ptr<RecordedClip> clip, bool editMode)
{
    assertMainThread();
    m_clip = std::move(clip);
    m_editMode = editMode;
    // A null clip leaves the cell as prepareForReuse cleared it.
    if (!m_clip)
        return;
    // The placeholder shows its own picture with no thumbnail load, and the method returns before
    // updateView, so the background and icon keep what they had.
    if (auto placeholder = std::dynamic_pointer_cast<CallToReviewPlaceholderClip>(m_clip)) {
        m_thumbImageView->setImage(placeholder->thumbImage());
        return;
    }
    m_thumbnailOperation = m_clip->applyThumbnailToImageView(m_thumbImageView);
    // Edit mode may have changed with this call, so the background and icon are worked out again.
    updateView();
}

void RecordedClipCell::setSelected(bool selected)
{
    assertMainThread();
    // The base records the new state first, because updateView reads isSelected.
    CollectionViewCell::setSelected(selected);
    updateView();
}

void RecordedClipCell::updateView()
{
    // In edit mode selection shows as the icon on a white background; otherwise as an orange
    // background with no icon.
    if (m_editMode) {
        setBackgroundColor(AppearanceHelper::whiteColor());
        m_editSelectionImageView->setImage(Image::named(isSelected() ? "selectedClipIcon" : "unselectedClipIcon"));
    } else {
        setBackgroundColor(isSelected() ? AppearanceHelper::orangeColor() : AppearanceHelper::whiteColor());
        m_editSelectionImageView->setImage(nullptr);
    }
}
