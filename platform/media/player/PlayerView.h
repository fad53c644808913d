#pragma once
// PlayerView: shows a player's current picture, turned as the movie's video
// track asks (quarter turns and mirroring, so a portrait clip stands upright),
// fitted into its bounds with its proportions kept (the rest stays the
// background colour), and changes it when the player shows a new picture.
// The picture is a sublayer of the view's layer, so turning it costs the
// drawing nothing and the decoder hands out pictures as they are stored.
//
// Ownership: holds its player strongly, as a player layer would.
// Threading: main thread only.

#include "platform/foundation/AffineTransform.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/View.h"

#include <memory>

class Layer;
class Player;

class PlayerView : public View {
public:
    static std::shared_ptr<PlayerView> create(const Rect& frame = {});

    const std::shared_ptr<Player>& player() const { return m_player; }
    void setPlayer(std::shared_ptr<Player> player);
    // Where the picture, as shown (turned), lands in the bounds; empty without one.
    Rect videoRect() const;
    // The layer that carries the picture as stored, turned by `pictureTransform`.
    Layer& pictureLayer() const { return *m_pictureLayer; }
    // The track's turn, reduced to quarter turns and mirroring; identity for
    // any other matrix and without a player.
    const AffineTransform& pictureTransform() const { return m_turn; }

    void layoutSubviews() override;
    std::string className() const override { return "PlayerView"; }

protected:
    explicit PlayerView(const Rect& frame);

private:
    void showCurrentFrame();

    std::shared_ptr<Player> m_player;
    std::shared_ptr<Layer> m_pictureLayer;
    AffineTransform m_turn;
    ObserverToken m_frameObservation;
};
