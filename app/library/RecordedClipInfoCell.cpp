/*
 * Draws one full-size page of the info side: a clip's thumbnail filling the cell, or, for the
 * review placeholder, a white page with a centred icon above a multi-line message.
 * configureWithRecordedClip either starts the thumbnail load, keeping the operation so
 * prepareForReuse can cancel it, or hands over to the placeholder setup. setCallToReviewState is
 * also called from outside as the prompt advances, and it shows text only while the bound clip is
 * a placeholder.
 */
#include "app/library/RecordedClipInfoCell.h"

#include "app/library/RecordedClip.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKCancelableOperation.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

std::shared_ptr<RecordedClipInfoCell> RecordedClipInfoCell::create()
{
    auto cell = std::shared_ptr<RecordedClipInfoCell>(new RecordedClipInfoCell);
    cell->awakeFromNib();
    return cell;
}

RecordedClipInfoCell::RecordedClipInfoCell()
    : CollectionViewCell(ReuseIdentifier)
{
}

void RecordedClipInfoCell::awakeFromNib()
{
    m_thumbImageView = ImageView::create(Rect {});
    m_thumbImageView->setContentMode(ContentMode::ScaleAspectFit);
    m_ctrMessageLabel = Label::create();
    m_ctrMessageLabel->setTextColor(AppearanceHelper::grayTextColor());
    // The font is set only when AppearanceHelper can supply one; otherwise the label keeps its
    // default.
    if (auto font = AppearanceHelper::boldFontOfSize(20))
        m_ctrMessageLabel->setFont(*font);
    // Zero lines lets the message wrap over as many lines as its frame holds.
    m_ctrMessageLabel->setNumberOfLines(0);
    m_ctrMessageLabel->setTextAlignment(TextAlignment::Center);
    m_ctrFlashIcon = ImageView::create(Rect {});
    m_ctrFlashIcon->setContentMode(ContentMode::ScaleAspectFit);
    contentView().addSubview(m_thumbImageView);
    contentView().addSubview(m_ctrFlashIcon);
    contentView().addSubview(m_ctrMessageLabel);
}

void RecordedClipInfoCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    Rect b = contentView().bounds();
    m_thumbImageView->setFrame(b);
    // The icon is a quarter of the height, at most 64 points, centred 10% down. The message fills
    // what is left beneath it, with a 12-point gap and 20-point side margins. For a 300-point-tall
    // cell the icon is 64, and the message starts at 106 and is 182 tall.
    double icon = std::min(64.0, b.size.height * 0.25);
    m_ctrFlashIcon->setFrame(Rect((b.size.width - icon) / 2, b.size.height * 0.1, icon, icon));
    double top = b.size.height * 0.1 + icon + 12;
    // The max(0) calls keep the message frame from taking a negative size in a very small cell.
    m_ctrMessageLabel->setFrame(Rect(20, top, std::max(0.0, b.size.width - 40), std::max(0.0, b.size.height - top - 12)));
}

void RecordedClipInfoCell::prepareForReuse()
{
    CollectionViewCell::prepareForReuse();
    // A load still running for the previous clip is cancelled so its thumbnail cannot land on this
    // page.
    if (m_thumbnailOperation)
        m_thumbnailOperation->cancel();
    m_thumbnailOperation = nullptr;
    m_thumbImageView->setImage(nullptr);
    m_ctrMessageLabel->setText("");
    m_ctrFlashIcon->setImage(nullptr);
    m_clip = nullptr;
    // A placeholder page turns the background white; reuse returns it to clear for a thumbnail
    // page.
    setBackgroundColor(Color::clearColor());
}

void RecordedClipInfoCell::configureWithRecordedClip(std::shared_ptr<RecordedClip> clip)
{
    assertMainThread();
    m_clip = std::move(clip);
    if (!m_clip)
        return;
    // A placeholder has no thumbnail to load; it gets the prompt's first message instead.
    if (m_clip->isPlaceholder()) {
        configureWithCallToReviewPlaceholderClip();
        return;
    }
    m_thumbnailOperation = m_clip->applyThumbnailToImageView(m_thumbImageView);
}

void RecordedClipInfoCell::configureWithCallToReviewPlaceholderClip()
{
    setBackgroundColor(AppearanceHelper::whiteColor());
    // A placeholder page always starts at state 1, the first row of the table in
    // setCallToReviewState.
    setCallToReviewState(1);
}

void RecordedClipInfoCell::setCallToReviewState(unsigned state)
{
    assertMainThread();
    // With no clip, a clip that is not the placeholder, or state 0, the message and icon are
    // cleared.
    if (!m_clip || !m_clip->isPlaceholder() || state == 0) {
        m_ctrMessageLabel->setText("");
        m_ctrFlashIcon->setImage(nullptr);
        return;
    }
    // States 1 to 3 pick row state − 1; each row holds a localization key for the message and an
    // image name for the icon.
    static const struct {
        const char* message;
        const char* icon;
    } states[] = {
        { "A big thank you from the makers of Skelliper. \n\nAre you enjoying using the app?", "initialFlash" },
        { "Glad to hear it, \nplease help us spread the word by adding a review on the App Store.", "positiveFlash" },
        { "Sorry to hear that, \nplease let us know how we could improve the experience for you.", "negativeFlash" },
    };
    // Above 3 nothing changes: the label and icon keep whatever they showed.
    if (state > 3)
        return;
    m_ctrMessageLabel->setText(Strings::localized(states[state - 1].message));
    m_ctrFlashIcon->setImage(Image::named(states[state - 1].icon));
}
