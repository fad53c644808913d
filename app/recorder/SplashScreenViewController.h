#pragma once
// SplashScreenViewController: the intro that covers the recorder at launch: a
// one-second frame animation over an opaque background, which then fades and
// reveals the live picture.  The delegate hears of the end once, even when a
// rotation restarted the animation and scheduled a second fade.
//
// The frames are decoded on a queue of their own from the moment the
// controller is made, so the main thread is free for the first camera
// picture; the animation clock starts on time and each frame joins it when
// decoded (the first three are transparent, which leaves the decoder a head
// start).  The still image is in place before the fade in any case.
//
// Ownership: the scheduled fade keeps the controller alive until it has run;
// the decoding holds only a weak reference, and the controller's end stops
// it and waits for the frame being decoded.
// Threading: main thread only (the decoding hands its frames to the main queue).

#include "app/recorder/SplashScreenViewControllerDelegate.h"
#include "platform/ui/ViewController.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Image;
class ImageView;

class SplashScreenViewController : public ViewController {
public:
    static constexpr double animationDuration = 1.0;
    static constexpr int frameCount = 25;

    static std::shared_ptr<SplashScreenViewController> create();
    ~SplashScreenViewController() override;

    View* backgroundView() const { return m_backgroundView.get(); }
    View* moviePlayerContainer() const { return m_moviePlayerContainer.get(); }
    ImageView* animationImageView() const { return m_animationImageView.get(); }
    // Every frame, decoding on the spot those the queue has not delivered yet.
    const std::vector<std::shared_ptr<const Image>>& animationImages();
    std::weak_ptr<SplashScreenViewControllerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<SplashScreenViewControllerDelegate> d) { m_delegate = std::move(d); }

    void playAnimation();
    void pauseAnimation();
    void configureAnimatedImage();

    // The frame names in order: "transparent" three times, then "Intro_1" to "Intro_22".
    static std::vector<std::string> animationImageNames();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    std::string className() const override { return "SplashScreenViewController"; }

protected:
    SplashScreenViewController() = default;

private:
    void startDecodingFrames();
    void takeDecodedFrame(const std::string& name, std::shared_ptr<const Image> image);
    void ensureStillImage();
    void tellDelegateOnce();
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_moviePlayerContainer;
    std::shared_ptr<ImageView> m_animationImageView;
    std::vector<std::shared_ptr<const Image>> m_animationImages;
    std::vector<std::shared_ptr<const Image>> m_decodedFrames; // one slot per frame, null until decoded
    std::shared_ptr<std::atomic<bool>> m_stopDecoding = std::make_shared<std::atomic<bool>>(false);
    bool m_framesConfigured = false; // the image view plays m_decodedFrames
    bool m_imagesLoaded = false;
    bool m_delegateTold = false;
    std::weak_ptr<SplashScreenViewControllerDelegate> m_delegate;
};
