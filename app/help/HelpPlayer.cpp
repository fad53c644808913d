#include "app/help/HelpPlayer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

#include <atomic>

namespace {

HelpPlayer::Loader& loader()
{
    static HelpPlayer::Loader loader;
    return loader;
}

// Tutorial clips are short and small: each picture is decoded at its time
// on a queue of the player's own and shown as an image, 15 times a second.
class FramePlayer final : public HelpPlayer, public std::enable_shared_from_this<FramePlayer> {
public:
    static constexpr double FramesPerSecond = 15;

    FramePlayer(std::unique_ptr<FrameGrabber> grabber, double duration)
        : m_grabber(std::shared_ptr<FrameGrabber>(std::move(grabber)))
        , m_duration(duration)
        , m_queue(DispatchQueue::createSerial("help player"))
    {
    }
    ~FramePlayer() override
    {
        if (m_timer)
            m_timer->invalidate();
    }

    // Made on first use, on the main thread (the player itself is made where its clip loaded).
    std::shared_ptr<View> view() override
    {
        if (!m_view) {
            m_view = ImageView::create();
            m_view->setContentMode(ContentMode::ScaleAspectFit);
            m_view->setAccessibilityIdentifier("help.playerPicture");
        }
        return m_view;
    }
    bool isPlaying() const override { return m_timer != nullptr; }
    void setDidPlayToEnd(std::function<void()> handler) override { m_didPlayToEnd = std::move(handler); }

    void play() override
    {
        if (m_timer)
            return;
        if (m_position >= m_duration)
            m_position = 0;
        m_started = Clock::current().now() - Clock::fromSeconds(m_position);
        std::weak_ptr<FramePlayer> weak = shared_from_this();
        m_timer = Timer::scheduled(1 / FramesPerSecond, true, [weak](Timer&) {
            if (auto self = weak.lock())
                self->tick();
        });
        tick();
    }

    void pause() override
    {
        if (m_timer)
            m_timer->invalidate();
        m_timer.reset();
    }

    void seekToStart() override
    {
        bool playing = isPlaying();
        pause();
        m_position = 0;
        if (playing)
            play();
        else
            show(0);
    }

private:
    void tick()
    {
        m_position = Clock::toSeconds(Clock::current().now() - m_started);
        if (m_position >= m_duration) {
            m_position = m_duration;
            pause();
            show(std::max(0.0, m_duration - 1 / FramesPerSecond));
            if (m_didPlayToEnd)
                m_didPlayToEnd();
            return;
        }
        show(m_position);
    }

    // One picture in flight at a time: a slow decode skips pictures rather than queueing them.
    void show(double seconds)
    {
        if (m_decoding.exchange(true))
            return;
        std::weak_ptr<FramePlayer> weak = shared_from_this();
        auto grabber = m_grabber;
        m_queue->async([weak, grabber, seconds] {
            auto frame = grabber->copyFrameAtTime(Time::withSeconds(seconds, 600), 0);
            std::shared_ptr<const Image> image;
            if (!frame.isError()) {
                auto& buffer = *frame.value();
                image = Image::fromPixels(buffer.width(), buffer.height(), buffer.baseAddress(0), buffer.bytesPerRow(0));
            }
            RunLoop::main().post([weak, image] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->m_decoding = false;
                if (image)
                    std::static_pointer_cast<ImageView>(self->view())->setImage(image);
            });
        });
    }

    std::shared_ptr<FrameGrabber> m_grabber;
    double m_duration;
    std::shared_ptr<DispatchQueue> m_queue;
    std::shared_ptr<ImageView> m_view;
    std::shared_ptr<Timer> m_timer;
    std::function<void()> m_didPlayToEnd;
    Clock::Instant m_started {};
    double m_position = 0;
    std::atomic<bool> m_decoding { false };
};

void loadFramePlayer(const URL& url, HelpPlayer::LoadCompletion completion)
{
    if (!url.isFileURL()) {
        completion(Error(PlatformErrorDomain, 1, "Only clips on this computer are played."));
        return;
    }
    MovieAsset::load(url.path(), [path = url.path(), completion](ErrorOr<std::shared_ptr<MovieAsset>> asset) {
        if (asset.isError()) {
            completion(asset.error());
            return;
        }
        auto grabber = FrameGrabber::create(path);
        if (grabber.isError()) {
            completion(grabber.error());
            return;
        }
        double duration = asset.value()->duration() ? asset.value()->duration()->seconds() : 0;
        completion(std::shared_ptr<HelpPlayer>(std::make_shared<FramePlayer>(grabber.releaseValue(), duration)));
    });
}

} // namespace

void HelpPlayer::setLoader(Loader newLoader) { loader() = std::move(newLoader); }

void HelpPlayer::load(const URL& url, LoadCompletion completion)
{
    if (loader())
        loader()(url, std::move(completion));
    else
        loadFramePlayer(url, std::move(completion));
}
