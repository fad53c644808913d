/*
 * Shows a still image, or a frame animation, as the layer's contents. Every still-image change
 * passes through updateStill, which does nothing while an animation runs. scheduleFrame shows one
 * frame and posts the next on the main run loop, and stopAnimating cancels that post and restores
 * the still image.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

#include <cmath>

std::shared_ptr<ImageView> ImageView::create(std::shared_ptr<const Image> image)
{
    // The frame starts at the origin with the image's size in points; with no image it is an empty
    // rect.
    auto v = std::shared_ptr<ImageView>(new ImageView(image ? Rect({}, image->size()) : Rect()));
    v->setImage(std::move(image));
    return v;
}

std::shared_ptr<ImageView> ImageView::create(const Rect& frame) { return std::shared_ptr<ImageView>(new ImageView(frame)); }

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::~ImageView()
{
    if (m_timer)
        RunLoop::main().cancel(m_timer);
}

void ImageView::show(std::shared_ptr<const Image> image)
{
    m_displayed = image;
    layer().setContents(std::move(image));
}

void ImageView::updateStill()
{
    if (!m_animating)
        show(m_highlighted && m_highlightedImage ? m_highlightedImage : m_image);
}

void ImageView::setImage(std::shared_ptr<const Image> image)
{
    m_image = std::move(image);
    updateStill();
    // Only m_image feeds intrinsicContentSize, so the highlighted-image setter does not invalidate
    // it.
    invalidateIntrinsicContentSize();
}

void ImageView::setHighlightedImage(std::shared_ptr<const Image> image)
{
    m_highlightedImage = std::move(image);
    updateStill();
}

void ImageView::setHighlighted(bool h)
{
    m_highlighted = h;
    updateStill();
}

Size ImageView::intrinsicContentSize() const
{
    if (!m_image)
        return { NoIntrinsicMetric, NoIntrinsicMetric };
    return m_image->size();
}

void ImageView::startAnimating()
{
    if (m_animationImages.empty() || m_animating)
        return;
    m_animating = true;
    m_animationStart = mediaTime();
    scheduleFrame(0);
}

void ImageView::scheduleFrame(std::size_t frame)
{
    std::size_t n = m_animationImages.size();
    // Without a duration, frames run at 30 per second: 15 frames take 0.5 s, 1/30 s each. With a
    // repeat count of 2, those 15 frames stop at frame 30; a count of 0 or less leaves total at 0
    // and loops forever.
    double duration = m_animationDuration > 0 ? m_animationDuration : n / 30.0;
    double perFrame = duration / double(n);
    std::size_t total = m_repeatCount > 0 ? n * std::size_t(m_repeatCount) : 0;
    if (total && frame >= total) {
        stopAnimating();
        return;
    }
    show(m_animationImages[frame % n]);
    // Frames are placed on the clock from the start, so a late turn of the loop does not drift the animation.
    double next = m_animationStart + perFrame * double(frame + 1);
    // The post holds only a weak pointer, so a pending frame does not keep a released view alive.
    // The callback clears m_timer because its post has already fired, and it continues only while
    // the view is still animating.
    std::weak_ptr<View> weak = weak_from_this();
    m_timer = RunLoop::main().postAt(Clock::Instant(Clock::fromSeconds(next)) + Clock::Duration(1), [weak, frame] {
        if (auto self = std::static_pointer_cast<ImageView>(weak.lock())) {
            self->m_timer = 0;
            if (self->m_animating)
                self->scheduleFrame(frame + 1);
        }
    });
}

void ImageView::stopAnimating()
{
    if (m_timer)
        RunLoop::main().cancel(m_timer);
    m_timer = 0;
    m_animating = false;
    updateStill();
}
