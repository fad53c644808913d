#include "app/recorder/SplashScreenViewController.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

std::shared_ptr<SplashScreenViewController> SplashScreenViewController::create()
{
    return std::shared_ptr<SplashScreenViewController>(new SplashScreenViewController());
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
        for (auto& name : animationImageNames())
            if (auto image = Image::named(name))
                m_animationImages.push_back(image);
    }
    return m_animationImages;
}

void SplashScreenViewController::loadView()
{
    auto root = View::create();
    root->setBackgroundColor(Color::clearColor());
    m_backgroundView = View::create();
    m_backgroundView->setBackgroundColor(Color::blackColor());
    m_backgroundView->setOpaque(true);
    m_moviePlayerContainer = View::create();
    m_animationImageView = ImageView::create(Rect());
    for (auto& v : { m_backgroundView, m_moviePlayerContainer, std::static_pointer_cast<View>(m_animationImageView) }) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(v);
        v->pinToEdges(*root);
    }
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
    m_animationImageView->setImage(Image::named("Intro_22"));
    m_animationImageView->setAnimationImages(animationImages());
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
