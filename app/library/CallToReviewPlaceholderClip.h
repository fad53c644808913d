#pragma once
// CallToReviewPlaceholderClip: the entry of the clip list that stands for the
// review prompt.  It has no name and no file; its thumbnail is the image
// "callToReviewThumb".  Deleting it only posts the deletion.
//
// Threading: as RecordedClip.

#include "app/library/RecordedClip.h"

class CallToReviewPlaceholderClip final : public RecordedClip {
public:
    static std::shared_ptr<CallToReviewPlaceholderClip> create();

    bool isPlaceholder() const override { return true; }
    std::shared_ptr<const Image> thumbImage() const;

private:
    CallToReviewPlaceholderClip();
};
