#pragma once
// PlayerItem: one movie as a player plays it.  Its `status` (observable under
// "status") starts Unknown and becomes ReadyToPlay once the player that plays
// it has opened its decoders, or Failed with an error; `duration` is known
// from then on.  When playback reaches the end the player posts
// PlayerItemDidPlayToEndTimeNotification with the item as object, on the
// main thread.
//
// Threading: read from any thread; only the player that plays the item
// changes it (on the main thread).  An item belongs to one player.

#include "platform/foundation/Error.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"
#include "platform/foundation/Time.h"

#include <memory>
#include <optional>

class MovieAsset;

inline constexpr const char* PlayerItemDidPlayToEndTimeNotification = "PlayerItemDidPlayToEndTimeNotification";

enum class PlayerItemStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

class PlayerItem final : public ObservableObject {
public:
    static std::shared_ptr<PlayerItem> create(std::shared_ptr<const MovieAsset> asset);

    const std::shared_ptr<const MovieAsset>& asset() const { return m_asset; }
    PlayerItemStatus status() const { return static_cast<PlayerItemStatus>(m_status.get()); }
    // Invalid until ready.
    Time duration() const;
    std::optional<Error> error() const;

private:
    friend class Player;
    explicit PlayerItem(std::shared_ptr<const MovieAsset> asset);
    void markReady(Time duration);
    void markFailed(Error error);

    std::shared_ptr<const MovieAsset> m_asset;
    mutable std::mutex m_mutex; // guards m_duration and m_error
    Time m_duration = Time::invalid();
    std::optional<Error> m_error;
    ObservableProperty<int> m_status { this, "status", static_cast<int>(PlayerItemStatus::Unknown) };
};
