#pragma once
// LayerDelegate: what a layer asks of the view that owns it: its drawing and
// the animation (if any) for a property change.
// Threading: main thread only.

#include "platform/ui/AnimationValue.h"

#include <memory>
#include <string>

class Animation;
class GraphicsContext;
class Layer;

class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    // Draws the layer's content in its bounds' coordinates.  Returns false
    // when there is nothing to draw, so the layer keeps no backing store.
    virtual bool drawLayer(Layer& layer, GraphicsContext& context) = 0;
    // Whether a change may animate right now (cheap; asked before the old value is read).
    virtual bool wantsActions() const = 0;
    virtual std::shared_ptr<Animation> actionForLayer(Layer& layer, const std::string& key, const AnimationValue& from,
        const AnimationValue& to)
        = 0;
};
