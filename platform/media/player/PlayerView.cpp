#include "platform/media/player/PlayerView.h"

#include "platform/foundation/PixelBuffer.h"
#include "platform/media/player/Player.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <algorithm>

std::shared_ptr<PlayerView> PlayerView::create(const Rect& frame)
{
    return std::shared_ptr<PlayerView>(new PlayerView(frame));
}

PlayerView::PlayerView(const Rect& frame)
    : View(frame)
{
}

void PlayerView::setPlayer(std::shared_ptr<Player> player)
{
    m_frameObservation.remove();
    m_player = std::move(player);
    m_shownPixels = nullptr;
    m_shownImage = nullptr;
    if (m_player) {
        m_frameObservation = m_player->addFrameObserver([weak = std::weak_ptr<View>(shared_from_this())] {
            if (auto view = weak.lock())
                view->setNeedsDisplay();
        });
    }
    setNeedsDisplay();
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

// The base drawRect is not called: it marks the view as drawing nothing, and the picture would be discarded.
void PlayerView::drawRect(GraphicsContext& context, const Rect&)
{
    auto pixels = m_player ? m_player->currentFrame() : nullptr;
    if (!pixels || pixels->pixelFormat() != PixelFormat::BGRA32)
        return;
    if (pixels != m_shownPixels) {
        // BGRA with opaque alpha is the drawing library's own pixel layout.
        m_shownImage = Image::fromPixels(pixels->width(), pixels->height(), pixels->baseAddress(0), pixels->bytesPerRow(0));
        m_shownPixels = pixels;
    }
    if (m_shownImage)
        context.drawImage(*m_shownImage, videoRect());
}
