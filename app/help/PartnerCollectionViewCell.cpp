/*
 * Builds a partner tile in code: a white card with a logo on the left and, in a column to its
 * right, a title, a two-line description and a localized "More" line, all placed by fixed
 * constraints. The constructor is private, so create() is the way to get a tile, and it runs
 * configureView before returning, so the subviews exist before any configure or reuse call.
 * configureWithPartnerWidgetInfo fills the texts and starts a cached logo load, keeping its
 * cancelable handle. prepareForReuse cancels that handle and clears the picture and texts.
 * setSelected switches the card between white and a very light gray.
 */
#include "app/help/PartnerCollectionViewCell.h"

#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKImageViewCaching.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"

namespace {
constexpr double LogoSize = 128;
constexpr double Margin = 16;
// The text column starts after the left margin, the logo and a 24-point gap: 16 + 128 + 24 = 168
// points from the leading edge.
constexpr double TextX = Margin + LogoSize + 24;
}

// The starting frame is 600 × 160. The partner list later sizes each tile to the collection's
// width and a height of 160.
PartnerCollectionViewCell::PartnerCollectionViewCell()
    : CollectionViewCell(ReuseIdentifier, Rect(0, 0, 600, 160))
{
}

std::shared_ptr<PartnerCollectionViewCell> PartnerCollectionViewCell::create()
{
    // std::make_shared cannot reach the private constructor, so the shared_ptr is built from a
    // plain new.
    auto cell = std::shared_ptr<PartnerCollectionViewCell>(new PartnerCollectionViewCell());
    cell->configureView();
    return cell;
}

// The tile's nib.
void PartnerCollectionViewCell::configureView()
{
    auto& content = contentView();
    setBackgroundColor(AppearanceHelper::whiteColor());
    m_thumbnailImageView = ImageView::create();
    m_thumbnailImageView->setContentMode(ContentMode::ScaleAspectFit);
    m_titleLabel = Label::create();
    m_titleLabel->setFont(AppearanceHelper::lightExtFontOfSize(20).value_or(Font::systemFont(20)));
    m_titleLabel->setTextColor(AppearanceHelper::orangeTextColor());
    m_descriptionLabel = Label::create();
    // The description may shrink to as little as half its size (15 → 7.5 points) to fit its two
    // lines.
    m_descriptionLabel->setFont(AppearanceHelper::lightExtFontOfSize(15).value_or(Font::systemFont(15)));
    m_descriptionLabel->setTextColor(AppearanceHelper::darkTextColor());
    m_descriptionLabel->setNumberOfLines(2);
    m_descriptionLabel->setAdjustsFontSizeToFitWidth(true);
    m_descriptionLabel->setMinimumScaleFactor(0.5);
    m_moreLabel = Label::create();
    m_moreLabel->setFont(AppearanceHelper::regularExtFontOfSize(13).value_or(Font::systemFont(13)));
    m_moreLabel->setTextColor(AppearanceHelper::orangeTextColor());
    m_moreLabel->setText(Strings::localized("More"));
    for (auto view : { std::static_pointer_cast<View>(m_thumbnailImageView), std::static_pointer_cast<View>(m_titleLabel),
             std::static_pointer_cast<View>(m_descriptionLabel), std::static_pointer_cast<View>(m_moreLabel) }) {
        // Placement is done only by the constraints below, so autoresizing masks are turned off
        // before adding each view; otherwise their implied constraints would conflict with these.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        content.addSubview(view);
    }
    // In a 160-point tile, the 128-point logo is centred vertically (16 to 144). The title spans
    // 26–54, the description 60–104, and the "More" line sits 22 above the bottom (120–138).
    LayoutConstraint::activate({ m_thumbnailImageView->leadingAnchor().constraintEqualTo(content.leadingAnchor(), Margin),
        m_thumbnailImageView->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        m_thumbnailImageView->widthAnchor().constraintEqualToConstant(LogoSize),
        m_thumbnailImageView->heightAnchor().constraintEqualToConstant(LogoSize),
        m_titleLabel->leadingAnchor().constraintEqualTo(content.leadingAnchor(), TextX),
        m_titleLabel->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -Margin),
        m_titleLabel->topAnchor().constraintEqualTo(content.topAnchor(), 26),
        m_titleLabel->heightAnchor().constraintEqualToConstant(28),
        m_descriptionLabel->leadingAnchor().constraintEqualTo(content.leadingAnchor(), TextX),
        m_descriptionLabel->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -Margin),
        m_descriptionLabel->topAnchor().constraintEqualTo(content.topAnchor(), 60),
        m_descriptionLabel->heightAnchor().constraintEqualToConstant(44),
        m_moreLabel->leadingAnchor().constraintEqualTo(content.leadingAnchor(), TextX),
        m_moreLabel->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -Margin),
        m_moreLabel->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -22),
        m_moreLabel->heightAnchor().constraintEqualToConstant(18) });
}

void PartnerCollectionViewCell::configureWithPartnerWidgetInfo(const PartnerWidgetInfo& info)
{
    assertMainThread();
    m_titleLabel->setText(info.title);
    m_descriptionLabel->setText(info.blurb);
    // The placeholder image is passed along for use until the logo arrives. The returned handle is
    // kept so that prepareForReuse can cancel a load still running when the tile is recycled.
    m_cancelableOperation
        = VLKImageViewCaching::setImageWithURL(m_thumbnailImageView, info.thumbnailURL, Image::named("partnerPlaceholder"), true);
}

void PartnerCollectionViewCell::prepareForReuse()
{
    CollectionViewCell::prepareForReuse();
    // The handle is null on a tile that was never configured.
    if (m_cancelableOperation)
        m_cancelableOperation->cancel();
    m_cancelableOperation.reset();
    m_thumbnailImageView->setImage(nullptr);
    // The original URL is cleared along with the image, so a recycled tile keeps nothing of its
    // previous partner's logo.
    m_thumbnailImageView->setOriginalURL(std::nullopt);
    m_titleLabel->setText({});
    m_descriptionLabel->setText({});
}

void PartnerCollectionViewCell::setSelected(bool selected)
{
    assertMainThread();
    CollectionViewCell::setSelected(selected);
    // Selection is shown only through the card's background colour.
    setBackgroundColor(selected ? AppearanceHelper::veryVeryLightGrayColor() : AppearanceHelper::whiteColor());
}
