/*
 * Builds the clip list's review-prompt placeholder through its private constructor and gives it
 * the fixed named image "callToReviewThumb" as its thumbnail.
 */
#include "app/library/CallToReviewPlaceholderClip.h"

#include "platform/ui/Image.h"

std::shared_ptr<CallToReviewPlaceholderClip> CallToReviewPlaceholderClip::create()
{
    return std::shared_ptr<CallToReviewPlaceholderClip>(new CallToReviewPlaceholderClip);
}

CallToReviewPlaceholderClip::CallToReviewPlaceholderClip()
    : RecordedClip(std::nullopt, {}, nullptr)
{
}

std::shared_ptr<const Image> CallToReviewPlaceholderClip::thumbImage() const
{
    return Image::named("callToReviewThumb");
}
