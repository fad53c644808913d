#pragma once
// PlayerView: shows a player's current picture as its layer's contents,
// fitted into its bounds with its proportions kept (the rest stays the
// background colour), and changes it when the player shows a new picture.
//
// Ownership: holds its player strongly, as a player layer would.
// Threading: main thread only.

#include "platform/ui/View.h"
#include "platform/foundation/ObserverToken.h"

#include <memory>

class Player;

class PlayerView : public View {
public:
    static std::shared_ptr<PlayerView> create(const Rect& frame = {});

    const std::shared_ptr<Player>& player() const { return m_player; }
    void setPlayer(std::shared_ptr<Player> player);
    // Where the picture lands in the bounds; empty without one.
    Rect videoRect() const;

    std::string className() const override { return "PlayerView"; }

protected:
    explicit PlayerView(const Rect& frame);

private:
    void showCurrentFrame();

    std::shared_ptr<Player> m_player;
    ObserverToken m_frameObservation;
};
