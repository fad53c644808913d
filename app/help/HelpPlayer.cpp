/*
 * Loads a help clip and wraps it in a HelpPlayer. If setLoader installed a loader, that loader
 * does all the work. Otherwise MovieAsset reads the file off the main thread, and a MoviePlayer is
 * built on the main queue. MoviePlayer remembers whether play was asked for, and starts the player
 * either at once or when the item's status observation later reports ReadyToPlay. Both
 * observations hold the player weakly, and the status change is forwarded onto the main queue.
 */
#include "app/help/HelpPlayer.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/player/Player.h"
#include "platform/media/player/PlayerItem.h"
#include "platform/media/player/PlayerView.h"

namespace {

// This is a function-local static and stays empty until setLoader is called. An empty loader
// selects the default movie path.
HelpPlayer::Loader& loader()
{
    static HelpPlayer::Loader loader;
    return loader;
}

// The movie player of the clip library: an item for the asset, watched for
// "status" (it plays once ready) and for its end, and a view fitted to the picture.
class MoviePlayer final : public HelpPlayer, public std::enable_shared_from_this<MoviePlayer> {
public:
    explicit MoviePlayer(std::shared_ptr<const MovieAsset> asset)
        : m_asset(std::move(asset))
    {
    }

    // Made on the main thread: the item, its observations, the player and its view.
    void start()
    {
        m_item = PlayerItem::create(m_asset);
        auto weak = weakFrom(this);
        // Because of the Initial option, the callback also fires once at registration. The work is
        // posted asynchronously, so m_player, which is created further down in start, already
        // exists when playerItemStatusChanged runs.
        m_statusObservation = m_item->observe(
            "status", ObservingOptions::New | ObservingOptions::Initial, [weak](const ObservedChange&) {
                DispatchQueue::main()->async(bindWeak(weak, [](MoviePlayer& self) { self.playerItemStatusChanged(); }));
            });
        m_endObservation = NotificationCenter::defaultCenter().addObserver(
            PlayerItemDidPlayToEndTimeNotification, m_item, bindWeak(weak, [](MoviePlayer& self, const Notification&) {
                if (self.m_didPlayToEnd)
                    self.m_didPlayToEnd();
            }));
        m_player = Player::create(m_item);
        m_view = PlayerView::create();
        m_view->setBackgroundColor(Color::clearColor());
        m_view->setAccessibilityIdentifier("help.playerPicture");
        m_view->setPlayer(m_player);
    }

    std::shared_ptr<View> view() override { return m_view; }
    void play() override
    {
        // The wish is stored so that a play call made before the item is ready is carried out
        // later by playerItemStatusChanged.
        m_wantsToPlay = true;
        if (m_item->status() == PlayerItemStatus::ReadyToPlay)
            m_player->play();
    }
    void pause() override
    {
        // Clearing the flag stops a later ReadyToPlay status from restarting a paused clip.
        m_wantsToPlay = false;
        m_player->pause();
    }
    void seekToStart() override { m_player->seekToTime(Time::zero()); }
    // Any non-zero rate, including a reverse rate, counts as playing.
    bool isPlaying() const override { return m_player->rate() != 0; }
    void setDidPlayToEnd(std::function<void()> handler) override { m_didPlayToEnd = std::move(handler); }

private:
    void playerItemStatusChanged()
    {
        if (m_wantsToPlay && m_item->status() == PlayerItemStatus::ReadyToPlay)
            m_player->play();
    }

    std::shared_ptr<const MovieAsset> m_asset;
    std::shared_ptr<PlayerItem> m_item;
    std::shared_ptr<Player> m_player;
    std::shared_ptr<PlayerView> m_view;
    ObserverToken m_statusObservation;
    ObserverToken m_endObservation;
    std::function<void()> m_didPlayToEnd;
    bool m_wantsToPlay = false;
};

void loadMoviePlayer(const URL& url, HelpPlayer::LoadCompletion completion)
{
    // Only file URLs are accepted. Anything else fails with code 1 before any loading starts.
    if (!url.isFileURL()) {
        completion(Error(PlatformErrorDomain, 1, "Only clips on this computer are played."));
        return;
    }
    MovieAsset::load(url.path(), [completion](ErrorOr<std::shared_ptr<MovieAsset>> asset) {
        if (asset.isError()) {
            completion(asset.error());
            return;
        }
        // An asset with no video track, such as an audio-only clip, fails with code 2.
        if (asset.value()->tracksWithMediaType(MediaType::Video).empty()) {
            completion(Error(PlatformErrorDomain, 2, "The clip has no picture."));
            return;
        }
        std::shared_ptr<const MovieAsset> loaded = asset.releaseValue();
        // The player and its view belong to the main thread.
        DispatchQueue::main()->async([loaded, completion] {
            auto player = std::make_shared<MoviePlayer>(loaded);
            player->start();
            completion(std::shared_ptr<HelpPlayer>(player));
        });
    });
}

} // namespace

// Passing an empty Loader restores the default movie path.
void HelpPlayer::setLoader(Loader newLoader) { loader() = std::move(newLoader); }

void HelpPlayer::load(const URL& url, LoadCompletion completion)
{
    if (loader())
        loader()(url, std::move(completion));
    else
        loadMoviePlayer(url, std::move(completion));
}
