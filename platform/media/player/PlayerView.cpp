#include "platform/media/player/PlayerView.h"

#include "platform/foundation/PixelBuffer.h"
#include "platform/media/player/Player.h"
#include "platform/ui/Layer.h"

#include <algorithm>

std::shared_ptr<PlayerView> PlayerView::create(const Rect& frame)
{
    return std::shared_ptr<PlayerView>(new PlayerView(frame));
}

PlayerView::PlayerView(const Rect& frame)
    : View(frame)
{
    layer().setContentsGravity(ContentsGravity::ResizeAspect);
}

void PlayerView::setPlayer(std::shared_ptr<Player> player)
{
    m_frameObservation.remove();
    m_player = std::move(player);
    if (m_player) {
        auto weak = std::weak_ptr<PlayerView>(std::static_pointer_cast<PlayerView>(shared_from_this()));
        m_frameObservation = m_player->addFrameObserver([weak] {
            if (auto view = weak.lock())
                view->showCurrentFrame();
        });
    }
    showCurrentFrame();
}

Rect PlayerView::videoRect() const
{
    auto pixels = m_player ? m_player->currentFrame() : nullptr;
    Rect b = bounds();
    if (!pixels || pixels->width() <= 0 || pixels->height() <= 0 || b.size.width <= 0 || b.size.height <= 0)
        return {};
    double scale = std::min(b.size.width / pixels->width(), b.size.height / pixels->height());
    double w = pixels->width() * scale, h = pixels->height() * scale;
    return { { b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2 }, { w, h } };
}

void PlayerView::showCurrentFrame()
{
    auto pixels = m_player ? m_player->currentFrame() : nullptr;
    layer().setContentsPixelBuffer(pixels && pixels->pixelFormat() == PixelFormat::BGRA32 ? pixels : nullptr);
}
