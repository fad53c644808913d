#pragma once
// VLKImageViewCaching: image views load pictures by URL through the shared
// VLKCacheManager.  The view remembers the URL it was last asked to show
// (`originalURL`), and a result is shown only while that is still the URL
// — so a cell reused for another URL never shows the earlier picture.
// Pictures from memory appear at once; from disk, a file or the provider
// they cross-fade over 0.3 s.  A result that is not a picture (an error
// page, a truncated download) shows nothing and is purged from memory and
// disk, so the next load fetches it again.
//
// Threading: call on the main thread; results are compared and shown on
// the main thread whatever queue they arrive on.

#include "app/toolkit/vlk/VLKCacheManager.h"
#include "platform/ui/Animation.h"

#include <functional>
#include <memory>
#include <optional>

class ImageView;

// Bits of the animation options that choose a transition.
enum VLKViewAnimationOptions : unsigned {
    VLKViewAnimationOptionTransitionMoveIn = 1,
    VLKViewAnimationOptionTransitionPush = 2,
    VLKViewAnimationOptionTransitionReveal = 3,
    VLKViewAnimationOptionFromRight = 4,
    VLKViewAnimationOptionFromBottom = 8,
    VLKViewAnimationOptionFromTop = 12,
};

class VLKImageViewCaching {
public:
    static std::shared_ptr<VLKCancelableOperation> setImageWithURL(const std::shared_ptr<ImageView>& view,
        const std::optional<URL>& url, std::shared_ptr<const Image> placeholderImage, bool animated,
        std::function<void()> completion = nullptr);
    static std::shared_ptr<VLKCancelableOperation> setImageWithURL(const std::shared_ptr<ImageView>& view,
        const std::optional<URL>& url, bool animated, std::function<void()> completion = nullptr)
    {
        return setImageWithURL(view, url, nullptr, animated, std::move(completion));
    }

    // Sets the image under a transition added with the key "crossfade".
    static void setImageAnimated(
        ImageView& view, std::shared_ptr<const Image> image, double duration = 0.3, unsigned options = 0);

    static TransitionAnimation::Type transitionTypeFromAnimationOptions(unsigned options);
    static TransitionAnimation::Subtype transitionSubtypeFromAnimationOptions(unsigned options);
};
