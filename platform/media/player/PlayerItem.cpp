/*
 * Holds one movie's play state: markReady and markFailed store the duration or error under the
 * mutex, then publish the new status through the observable property.
 */
#include "platform/media/player/PlayerItem.h"

#include "platform/media/movie/MovieAsset.h"

std::shared_ptr<PlayerItem> PlayerItem::create(std::shared_ptr<const MovieAsset> asset)
{
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

PlayerItem::PlayerItem(std::shared_ptr<const MovieAsset> asset)
    : m_asset(std::move(asset))
{
}

Time PlayerItem::duration() const
{
    std::lock_guard lock(m_mutex);
    return m_duration;
}

std::optional<Error> PlayerItem::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void PlayerItem::markReady(Time duration)
{
    {
        std::lock_guard lock(m_mutex);
        m_duration = duration;
    }
    // Set after the duration is stored, so an observer told of ReadyToPlay already reads it.
    m_status.set(static_cast<int>(PlayerItemStatus::ReadyToPlay));
}

void PlayerItem::markFailed(Error error)
{
    {
        std::lock_guard lock(m_mutex);
        m_error = std::move(error);
    }
    m_status.set(static_cast<int>(PlayerItemStatus::Failed));
}
