#pragma once
// LayerRenderer: draws a layer tree with Cairo at one moment of media time:
// presentation states, view drawings (backing stores are refreshed first),
// image and pixel-buffer contents, shapes, gradients, shadows (from the
// shadow path, or else from the alpha of everything the layer draws), borders,
// clipping, group opacity, cross-dissolves and backdrop blur.
//
// Threading: main thread only (it reads layers).

#include "platform/foundation/Geometry.h"

#include <memory>

class GraphicsContext;
class Image;
class Layer;

class LayerRenderer {
public:
    // Draws `root` (in its superlayer's coordinates) into `context`.
    static void render(GraphicsContext& context, Layer& root, double mediaTime);
    // A picture of `layer`'s own bounds, at `scale`.
    static std::shared_ptr<const Image> snapshot(Layer& layer, double scale);
};
