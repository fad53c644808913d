#pragma once
// Layer: a node of the tree that is drawn to the screen.  A layer has a
// model state (what the code set) and animations; what is drawn is the
// presentation state, the model with its animations applied at the current
// time.  Changing a property of a free-standing layer (one not owned by a
// view) animates implicitly unless the current Transaction disables actions;
// a view's layer asks its view, which animates only inside a view animation.
//
// Content, drawn in this order: background colour (rounded by the corner
// radius), then the image contents (or a camera pixel buffer) placed by the
// gravity, then the owning view's drawing, then a subclass's own drawing
// (shapes, gradients), then the sublayers, and the border on top.
//
// Threading: main thread only.

#include "platform/foundation/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/ui/LayerState.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Animation;
class GraphicsContext;
class Image;
class LayerDelegate;
class PixelBuffer;

enum class ContentsGravity {
    Center, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight,
    Resize, ResizeAspect, ResizeAspectFill
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Tree.
    Layer* superlayer() const { return m_superlayer; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();
    bool isDescendantOf(const Layer* ancestor) const;

    // Geometry.  The frame is derived from bounds, position, anchor point and transform.
    Rect bounds() const { return m_state.bounds; }
    void setBounds(const Rect& r);
    Point position() const { return m_state.position; }
    void setPosition(Point p);
    Point anchorPoint() const { return m_state.anchorPoint; }
    void setAnchorPoint(Point p);
    AffineTransform transform() const { return m_state.transform; }
    void setTransform(const AffineTransform& t);
    Rect frame() const;
    void setFrame(const Rect& r);
    // Maps this layer's coordinates into its superlayer's.
    AffineTransform transformToSuperlayer() const { return transformToSuperlayer(m_state); }
    static AffineTransform transformToSuperlayer(const LayerState& s);

    // Appearance.
    double opacity() const { return m_state.opacity; }
    void setOpacity(double o);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool h);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool m);
    Color backgroundColor() const { return m_state.backgroundColor; }
    void setBackgroundColor(const Color& c);
    double cornerRadius() const { return m_state.cornerRadius; }
    void setCornerRadius(double r);
    double borderWidth() const { return m_state.borderWidth; }
    void setBorderWidth(double w);
    Color borderColor() const { return m_state.borderColor; }
    void setBorderColor(const Color& c);
    Color shadowColor() const { return m_state.shadowColor; }
    void setShadowColor(const Color& c);
    double shadowOpacity() const { return m_state.shadowOpacity; }
    void setShadowOpacity(double o);
    Size shadowOffset() const { return m_state.shadowOffset; }
    void setShadowOffset(Size s);
    double shadowRadius() const { return m_state.shadowRadius; }
    void setShadowRadius(double r);
    const std::optional<BezierPath>& shadowPath() const { return m_shadowPath; }
    void setShadowPath(std::optional<BezierPath> p);
    const std::string& name() const { return m_name; }
    void setName(std::string n) { m_name = std::move(n); }

    // Contents.
    std::shared_ptr<const Image> contents() const { return m_contents; }
    void setContents(std::shared_ptr<const Image> image);
    std::shared_ptr<PixelBuffer> contentsPixelBuffer() const { return m_pixelBuffer; }
    // A BGRA32 buffer shown as the contents (the camera preview); other formats are ignored.
    void setContentsPixelBuffer(std::shared_ptr<PixelBuffer> buffer);
    ContentsGravity contentsGravity() const { return m_gravity; }
    void setContentsGravity(ContentsGravity g);
    // Blurs what lies beneath the layer within its bounds (0: off).
    double backdropBlurRadius() const { return m_backdropBlur; }
    void setBackdropBlurRadius(double r);
    // Where an image of `size` lands in `bounds` under `gravity`.
    static Rect rectForGravity(ContentsGravity gravity, Size contentSize, const Rect& bounds);

    // Drawing by the owning view.
    LayerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LayerDelegate* d) { m_delegate = d; }
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    // Redraws the backing store when needed, at `scale` pixels per point.
    void displayIfNeeded(double scale);
    std::shared_ptr<const Image> backingStore() const { return m_backingStore; }

    // Animations.
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key = {});
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !m_animations.empty(); }

    // The model state (what was set) and the presentation state (what is on screen now).
    const LayerState& modelState() const { return m_state; }
    LayerState presentationState() const;
    LayerState presentationStateAt(double mediaTime) const;
    AnimationValue valueForKeyPath(std::string_view keyPath) const { return m_state.get(keyPath); }
    void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);

    // Draws a subclass's own content (shapes, gradients) in bounds coordinates.
    virtual void drawOwnContent(GraphicsContext&, const LayerState&) const { }
    // Anything drawn changed; windows showing the layer repaint on their next frame.
    static std::uint64_t changeCount() { return s_changeCount; }
    static void noteChange() { ++s_changeCount; }

protected:
    Layer();
    // Sets a state value, running the action (animation) for the change.
    void changeValue(const std::string& key, const AnimationValue& value);

private:
    friend class AnimationEngine;
    struct Entry {
        std::string key;
        std::shared_ptr<Animation> animation;
        bool started = false;
        bool stopped = false;
    };
    void detachAnimation(std::size_t index, bool finished);
    void insertAt(std::shared_ptr<Layer> layer, std::size_t index);

    LayerState m_state;
    Layer* m_superlayer = nullptr;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    LayerDelegate* m_delegate = nullptr;
    bool m_hidden = false;
    bool m_masksToBounds = false;
    std::optional<BezierPath> m_shadowPath;
    std::string m_name;
    std::shared_ptr<const Image> m_contents;
    std::shared_ptr<PixelBuffer> m_pixelBuffer;
    ContentsGravity m_gravity = ContentsGravity::Resize;
    double m_backdropBlur = 0;
    bool m_needsDisplay = true;
    bool m_drawsContent = true;
    double m_backingScale = 0;
    std::shared_ptr<const Image> m_backingStore;
    std::vector<Entry> m_animations;
    std::uint64_t m_animationSerial = 0;
    static inline std::uint64_t s_changeCount = 0;
};
