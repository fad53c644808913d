#pragma once
// ImageView: shows an image (or its highlighted image) placed by the content
// mode; can play a list of images as a frame animation on the run loop's
// clock (duration for one pass, repeat count, 0 repeating forever) and then
// show its still image again.
// Threading: main thread only.

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/ui/View.h"

class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(std::shared_ptr<const Image> image = nullptr);
    static std::shared_ptr<ImageView> create(const Rect& frame);
    ~ImageView() override;

    std::shared_ptr<const Image> image() const { return m_image; }
    void setImage(std::shared_ptr<const Image> image);
    std::shared_ptr<const Image> highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<const Image> image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);

    const std::vector<std::shared_ptr<const Image>>& animationImages() const { return m_animationImages; }
    void setAnimationImages(std::vector<std::shared_ptr<const Image>> images) { m_animationImages = std::move(images); }
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double d) { m_animationDuration = d; }
    int animationRepeatCount() const { return m_repeatCount; }
    void setAnimationRepeatCount(int n) { m_repeatCount = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    // The image on screen now (a frame while animating).
    std::shared_ptr<const Image> displayedImage() const { return m_displayed; }

    // The URL the view was last asked to show, kept for loaders that must not
    // show a late picture meant for an earlier URL.
    const std::optional<URL>& originalURL() const { return m_originalURL; }
    void setOriginalURL(std::optional<URL> url) { m_originalURL = std::move(url); }

    Size intrinsicContentSize() const override;
    std::string className() const override { return "ImageView"; }

protected:
    explicit ImageView(const Rect& frame);

private:
    void show(std::shared_ptr<const Image> image);
    void updateStill();
    void scheduleFrame(std::size_t frame);
    std::shared_ptr<const Image> m_image;
    std::shared_ptr<const Image> m_highlightedImage;
    std::shared_ptr<const Image> m_displayed;
    bool m_highlighted = false;
    std::vector<std::shared_ptr<const Image>> m_animationImages;
    double m_animationDuration = 0;
    int m_repeatCount = 0;
    bool m_animating = false;
    double m_animationStart = 0;
    RunLoop::TimerId m_timer = 0;
    std::optional<URL> m_originalURL;
};
