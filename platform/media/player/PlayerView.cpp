/*
 * Shows a Player's current picture in a sublayer fitted inside the view's bounds, keeping its
 * proportions and turned by the quarter turn of the item's picture track. setPlayer swaps the
 * frame observation and reads the turn once. Each new frame and each layout calls
 * showCurrentFrame, which sizes the layer from videoRect before handing it the pixels.
 */
#include "platform/media/player/PlayerView.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/player/Player.h"
#include "platform/media/player/PlayerItem.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerDelegate.h"

#include <algorithm>
#include <cmath>

namespace {

// The turn of the played track as the display matrix gives it, as the
// thumbnails turn it.
AffineTransform quarterTurnOf(const Player* player)
{
    if (!player || !player->currentItem() || !player->currentItem()->asset())
        return {};
    auto track = player->currentItem()->asset()->pictureTrack();
    return track ? track->quarterTurn() : AffineTransform {};
}

bool swapsSides(const AffineTransform& t)
{
    // A 90° or 270° turn leaves a zero in the matrix's a entry, so the picture's sides swap on
    // screen.
    return t.a == 0;
}

// The picture follows the view at once: its layer never animates, and draws
// nothing but its contents.
class StillPicture final : public LayerDelegate {
public:
    bool drawLayer(Layer&, GraphicsContext&) override { return false; }
    bool wantsActions() const override { return false; }
    std::shared_ptr<Animation> actionForLayer(
        Layer&, const std::string&, const AnimationValue&, const AnimationValue&) override
    {
        return nullptr;
    }
};

LayerDelegate* stillPicture()
{
    // Never destroyed: layers may let go of their pictures while the process ends.
    static auto* delegate = new StillPicture;
    return delegate;
}

}

std::shared_ptr<PlayerView> PlayerView::create(const Rect& frame)
{
    return std::shared_ptr<PlayerView>(new PlayerView(frame));
}

PlayerView::PlayerView(const Rect& frame)
    : View(frame)
    , m_pictureLayer(Layer::create())
{
    m_pictureLayer->setDelegate(stillPicture());
    m_pictureLayer->setContentsGravity(ContentsGravity::Resize);
    layer().addSublayer(m_pictureLayer);
}

void PlayerView::setPlayer(std::shared_ptr<Player> player)
{
    assertMainThread();
    // The old player's observer goes first, so its frames stop reaching this view.
    m_frameObservation.remove();
    m_player = std::move(player);
    m_turn = quarterTurnOf(m_player.get());
    if (m_player) {
        auto weak = weakFrom(this);
        // The callback holds the view weakly: it never keeps the view alive, and does nothing once
        // the view is gone.
        m_frameObservation = m_player->addFrameObserver([weak] {
            if (auto view = weak.lock())
                view->showCurrentFrame();
        });
    }
    // Runs even with no player, which clears the shown picture.
    showCurrentFrame();
}

Rect PlayerView::videoRect() const
{
    auto pixels = m_player ? m_player->currentFrame() : nullptr;
    Rect b = bounds();
    if (!pixels || pixels->width() <= 0 || pixels->height() <= 0 || b.size.width <= 0 || b.size.height <= 0)
        return {};
    double shownWidth = swapsSides(m_turn) ? pixels->height() : pixels->width();
    double shownHeight = swapsSides(m_turn) ? pixels->width() : pixels->height();
    // A 1920x1080 picture turned a quarter into 400x400 bounds is fitted as 1080x1920, with a
    // scale of min(400/1080, 400/1920) ≈ 0.208, giving 225x400, centred 87.5 in from the left.
    double scale = std::min(b.size.width / shownWidth, b.size.height / shownHeight);
    double w = shownWidth * scale, h = shownHeight * scale;
    return { { b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2 }, { w, h } };
}

void PlayerView::layoutSubviews()
{
    View::layoutSubviews();
    showCurrentFrame();
}

void PlayerView::showCurrentFrame()
{
    assertMainThread();
    auto pixels = m_player ? m_player->currentFrame() : nullptr;
    // Any format other than BGRA32 is shown as nothing.
    if (pixels && pixels->pixelFormat() != PixelFormat::BGRA32)
        pixels = nullptr;
    Rect shown = videoRect();
    // The layer keeps the picture's own orientation, so a shown 225x400 is stored as 400x225, and
    // the transform turns it onto the shown rectangle.
    Size stored = swapsSides(m_turn) ? Size { shown.size.height, shown.size.width } : shown.size;
    m_pictureLayer->setBounds({ { 0, 0 }, stored });
    m_pictureLayer->setPosition(shown.center());
    m_pictureLayer->setTransform(m_turn);
    m_pictureLayer->setContentsPixelBuffer(pixels);
}
