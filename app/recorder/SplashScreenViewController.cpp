#include "app/recorder/SplashScreenViewController.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ProcessEnding.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

std::shared_ptr<SplashScreenViewController> SplashScreenViewController::create()
{
    auto controller = std::shared_ptr<SplashScreenViewController>(new SplashScreenViewController());
    controller->startDecodingFrames();
    return controller;
}

namespace {

// The one queue that decodes splash frames.  Kept for the whole process and
// never destroyed, so that its worker finds it whatever order the process's
// own objects go in.
struct FrameDecoding {
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("splash frames");
};

FrameDecoding& frameDecoding()
{
    static auto* decoding = new FrameDecoding();
    return *decoding;
}

} // namespace

SplashScreenViewController::~SplashScreenViewController()
{
    // Decoding uses the shared image cache and the main queue: stop after the
    // frame in hand and wait for it.
    m_stopDecoding->store(true);
    frameDecoding().queue->sync([] { });
}

void SplashScreenViewController::startDecodingFrames()
{
    m_decodedFrames.assign(frameCount, nullptr);
    std::weak_ptr<ViewController> weak = weak_from_this();
    frameDecoding().queue->async([weak, stop = m_stopDecoding] {
        std::string previous;
        for (auto& name : animationImageNames()) {
            // Frames still to decode when the process ends are abandoned with it.
            if (stop->load() || ProcessEnding::hasBegun())
                return;
            if (name == previous)
                continue;
            previous = name;
            auto image = Image::named(name);
            DispatchQueue::main()->async([weak, name, image] {
                if (auto self = std::static_pointer_cast<SplashScreenViewController>(weak.lock()))
                    self->takeDecodedFrame(name, image);
            });
        }
    });
}

void SplashScreenViewController::takeDecodedFrame(const std::string& name, std::shared_ptr<const Image> image)
{
    if (!image)
        return;
    const auto names = animationImageNames();
    for (std::size_t i = 0; i < names.size() && i < m_decodedFrames.size(); ++i)
        if (names[i] == name)
            m_decodedFrames[i] = image;
    if (!m_framesConfigured)
        return;
    m_animationImageView->setAnimationImages(m_decodedFrames);
    if (name == names.back() && !m_animationImageView->image())
        m_animationImageView->setImage(image);
}

void SplashScreenViewController::ensureStillImage()
{
    if (!m_animationImageView->image())
        m_animationImageView->setImage(Image::named(animationImageNames().back()));
}

std::vector<std::string> SplashScreenViewController::animationImageNames()
{
    std::vector<std::string> names(3, "transparent");
    for (int i = 1; i <= 22; ++i)
        names.push_back("Intro_" + std::to_string(i));
    return names;
}

const std::vector<std::shared_ptr<const Image>>& SplashScreenViewController::animationImages()
{
    if (!m_imagesLoaded) {
        m_imagesLoaded = true;
        const auto names = animationImageNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto image = i < m_decodedFrames.size() && m_decodedFrames[i] ? m_decodedFrames[i] : Image::named(names[i]);
            if (image)
                m_animationImages.push_back(image);
        }
    }
    return m_animationImages;
}

void SplashScreenViewController::loadView()
{
    Rect bounds(0, 0, 960, 540);
    auto root = View::create(bounds);
    root->setBackgroundColor(Color::clearColor());
    m_backgroundView = View::create(bounds);
    m_backgroundView->setBackgroundColor(Color::blackColor());
    m_backgroundView->setOpaque(true);
    m_moviePlayerContainer = View::create(bounds);
    // The intro keeps to the middle of the screen, at most 480 points wide.
    m_animationImageView = ImageView::create(bounds.insetBy(240, 135));
    m_animationImageView->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    for (auto& v : { m_backgroundView, m_moviePlayerContainer }) {
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        root->addSubview(v);
    }
    root->addSubview(m_animationImageView);
    setView(root);
}

void SplashScreenViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_moviePlayerContainer->setHidden(true);
}

void SplashScreenViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    playAnimation();
}

void SplashScreenViewController::configureAnimatedImage()
{
    // Frames still being decoded play as empty ones until they arrive.
    if (m_decodedFrames.back())
        m_animationImageView->setImage(m_decodedFrames.back());
    m_animationImageView->setAnimationImages(m_decodedFrames);
    m_framesConfigured = true;
    m_animationImageView->setContentMode(ContentMode::ScaleAspectFit);
    m_animationImageView->setAnimationDuration(animationDuration);
    m_animationImageView->setAnimationRepeatCount(1);
}

void SplashScreenViewController::playAnimation()
{
    loadViewIfNeeded();
    if (m_animationImageView->isAnimating())
        return;
    m_animationImageView->setHidden(false);
    configureAnimatedImage();
    m_animationImageView->startAnimating();
    auto self = std::static_pointer_cast<SplashScreenViewController>(shared_from_this());
    double delay = m_animationImageView->animationDuration() + 0.1;
    DispatchQueue::main()->after(Clock::fromSeconds(delay), [self] {
        self->ensureStillImage();
        auto background = self->m_backgroundView;
        View::animate(0.5, 0.1, {}, [background] { background->setAlpha(0); });
        auto imageView = self->m_animationImageView;
        // The animation is held by the splash's own view: a weak reference avoids a cycle
        // that would outlive a process quitting mid-fade.
        std::weak_ptr<ViewController> weak = self;
        View::animate(0.75, 0.2, {}, [imageView] { imageView->setAlpha(0); }, [weak](bool) {
            if (auto splash = std::static_pointer_cast<SplashScreenViewController>(weak.lock()))
                splash->tellDelegateOnce();
        });
    });
}

void SplashScreenViewController::pauseAnimation()
{
    loadViewIfNeeded();
    m_animationImageView->stopAnimating();
    m_animationImageView->setHidden(true);
}

void SplashScreenViewController::tellDelegateOnce()
{
    // A rotation during the splash schedules a second fade; the end is one event.
    if (m_delegateTold)
        return;
    m_delegateTold = true;
    if (auto delegate = m_delegate.lock())
        delegate->spashScreenViewControllerDidFinishAnimation(*this);
}
