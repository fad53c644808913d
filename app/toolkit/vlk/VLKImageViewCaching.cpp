/*
 * Loads pictures into image views through the shared cache manager. The view records the requested
 * URL before the fetch. The fetch callback moves to the main thread and checks the view still
 * wants that URL. It then shows the picture, rewrapped at the screen's scale, with a cross-fade
 * unless it came from memory. A result that is not a picture is purged from both levels instead.
 * Option bits are split into a transition type (low two bits) and a direction (the rest).
 */
#include "app/toolkit/vlk/VLKImageViewCaching.h"

#include "app/toolkit/vlk/VLKInternalError.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

namespace {

// The same pixels at the screen's scale, so a picture has its intended size in points.
std::shared_ptr<const Image> atScreenScale(const std::shared_ptr<const Image>& image)
{
    double scale = Screen::main().scale();
    // The pixel buffer is kept and only the scale changes. For example, an image 300 pixels wide
    // at scale 1, shown on a scale-3 screen, becomes 100 points wide.
    if (image->scale() == scale)
        return image;
    return Image::fromPixels(image->pixelWidth(), image->pixelHeight(), image->data(), image->stride(), scale);
}

} // namespace

std::shared_ptr<VLKCancelableOperation> VLKImageViewCaching::setImageWithURL(const std::shared_ptr<ImageView>& view,
    const std::optional<URL>& url, std::shared_ptr<const Image> placeholderImage, bool animated,
    std::function<void()> completion)
{
    if (!view)
        return nullptr;
    // The URL is recorded before the fetch starts. A later call on the same reused view replaces
    // it, so the earlier result fails the comparison in show and is dropped.
    view->setOriginalURL(url);
    if (placeholderImage)
        view->setImage(placeholderImage);
    // The shared manager is looked up on every call, so a manager set with setDefaultManager
    // serves later loads.
    auto manager = VLKCacheManager::defaultManager();
    std::weak_ptr<ImageView> weakView = view;
    std::weak_ptr<VLKCacheManager> weakManager = manager;
    // The callback holds the view and the manager only weakly. A dismissed view is therefore not
    // kept alive, and a view that is gone when the result arrives is simply skipped.
    return manager->fetchResourceForURL(url,
        [weakView, weakManager, url, animated, completion](
            VLKCacheResourcePtr resource, VLKCacheResourceLocation location, std::optional<Error> error) {
            // Errors and a missing URL end here silently, and the completion is not called.
            if (error || !url)
                return;
            // Non-picture results arrive on the provider's queue: the view is only looked at on the main thread.
            auto show = [weakView, weakManager, url = *url, animated, completion, resource, location] {
                auto view = weakView.lock();
                // URLs are compared by their absolute strings.
                if (!view || !view->originalURL() || view->originalURL()->absoluteString() != url.absoluteString())
                    return;
                if (!resource || !resource->isImage()) {
                    VLKPreconditionError("[resource isKindOfClass:[UIImage class]]",
                        "-[UIImageView(Caching) setImageWithURL:placeholderImage:animated:completion:]_block_invoke");
                    // What is kept for this URL is not a picture (an error page, a
                    // truncated download): drop it so the next load fetches again.
                    if (auto manager = weakManager.lock()) {
                        manager->purgeResourceWithURL(url, VLKCacheResourceLocationMemory);
                        manager->purgeResourceWithURL(url, VLKCacheResourceLocationDisk);
                    }
                    return;
                }
                auto image = atScreenScale(resource->image);
                // A memory hit is set directly even when animation is requested, because it
                // answers on the main thread before the placeholder has been seen.
                if (animated && location != VLKCacheResourceLocationMemory)
                    setImageAnimated(*view, image);
                else
                    view->setImage(image);
                // The completion runs only after a picture has actually been set.
                if (completion)
                    completion();
            };
            // A memory hit answers on the calling (main) thread and shows at once, with no turn of the placeholder.
            if (DispatchQueue::main()->isCurrent())
                show();
            else
                DispatchQueue::main()->async(std::move(show));
        });
}

void VLKImageViewCaching::setImageAnimated(
    ImageView& view, std::shared_ptr<const Image> image, double duration, unsigned options)
{
    // The snapshot is taken before the new image is set, so the transition starts from the old
    // content. A view with empty bounds gets no snapshot and no animation.
    auto before = view.bounds().isEmpty() ? nullptr : view.snapshotImage();
    if (before && duration > 0) {
        auto transition = TransitionAnimation::create(before);
        transition->duration = duration;
        transition->type = transitionTypeFromAnimationOptions(options);
        transition->subtype = transitionSubtypeFromAnimationOptions(options);
        view.layer().addAnimation(transition, "crossfade");
    }
    view.setImage(std::move(image));
}

TransitionAnimation::Type VLKImageViewCaching::transitionTypeFromAnimationOptions(unsigned options)
{
    // The low two bits choose the type: 0 fade, 1 move in, 2 push, 3 reveal.
    switch (options & 3u) {
    case 1:
        return TransitionAnimation::Type::MoveIn;
    case 2:
        return TransitionAnimation::Type::Push;
    case 3:
        return TransitionAnimation::Type::Reveal;
    default:
        return TransitionAnimation::Type::Fade;
    }
}

TransitionAnimation::Subtype VLKImageViewCaching::transitionSubtypeFromAnimationOptions(unsigned options)
{
    // The remaining bits are matched as a whole, so only exactly 4, 8 or 12 choose a direction.
    // For example, options 5 leaves 4, which gives FromRight; options 16 gives FromLeft.
    switch (options & ~3u) {
    case 4:
        return TransitionAnimation::Subtype::FromRight;
    case 8:
        return TransitionAnimation::Subtype::FromBottom;
    case 12:
        return TransitionAnimation::Subtype::FromTop;
    default:
        return TransitionAnimation::Subtype::FromLeft;
    }
}
