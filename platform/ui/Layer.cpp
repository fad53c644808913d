/*
 * Keeps a tree of layers, each with model state, animations and contents that are either drawn or
 * assigned. Parents own their sublayers through shared pointers, and each child keeps a raw back
 * pointer to its parent. Animatable setters go through changeValue, which writes the model state
 * and may attach an implicit animation from the delegate or the current Transaction.
 * presentationStateAt replays the attached animations over the model state, and displayIfNeeded
 * has the delegate draw into a backing image.
 */
#include "platform/ui/Layer.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/CompletionGroup.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/Transaction.h"

#include <algorithm>

std::shared_ptr<Layer> Layer::create() { return std::shared_ptr<Layer>(new Layer()); }

Layer::Layer()
{
    assertMainThread();
}

Layer::~Layer()
{
    // Children can outlive their parent when something else holds them, so their back pointers are
    // cleared rather than left dangling.
    for (auto& l : m_sublayers)
        l->m_superlayer = nullptr;
}

void Layer::insertAt(std::shared_ptr<Layer> layer, std::size_t index)
{
    assertMainThread();
    // isDescendantOf counts the layer itself, so this refuses to add an ancestor of this layer
    // beneath it, which would form a cycle.
    if (!layer || layer.get() == this || isDescendantOf(layer.get()))
        return;
    layer->removeFromSuperlayer();
    // The index is clamped after the removal above, which may have shortened this list if the
    // layer was already a child.
    index = std::min(index, m_sublayers.size());
    layer->m_superlayer = this;
    m_sublayers.insert(m_sublayers.begin() + std::ptrdiff_t(index), std::move(layer));
    noteChange();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertAt(std::move(layer), m_sublayers.size()); }
void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) { insertAt(std::move(layer), index); }

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == sibling; });
    if (layer.get() == sibling)
        return;
    // A sibling that is not a child puts the layer at the bottom, index 0.
    std::size_t index = it == m_sublayers.end() ? 0 : std::size_t(it - m_sublayers.begin());
    // Example: moving A below C in [A, B, C] finds index 2. A sits before it, so removing A shifts
    // C to 1; the index drops to 1 and the result is [B, A, C].
    if (layer && layer->m_superlayer == this) {
        auto self = std::find(m_sublayers.begin(), m_sublayers.end(), layer);
        if (self - m_sublayers.begin() < std::ptrdiff_t(index))
            --index;
    }
    insertAt(std::move(layer), index);
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == sibling; });
    if (layer.get() == sibling)
        return;
    // A sibling that is not a child puts the layer at the top, after the last sublayer.
    std::size_t index = it == m_sublayers.end() ? m_sublayers.size() : std::size_t(it - m_sublayers.begin()) + 1;
    if (layer && layer->m_superlayer == this) {
        auto self = std::find(m_sublayers.begin(), m_sublayers.end(), layer);
        if (self - m_sublayers.begin() < std::ptrdiff_t(index))
            --index;
    }
    insertAt(std::move(layer), index);
}

void Layer::removeFromSuperlayer()
{
    assertMainThread();
    Layer* parent = m_superlayer;
    if (!parent)
        return;
    // Erasing the parent's pointer may drop this layer's last owner, so a local reference keeps it
    // alive until the method returns.
    auto keep = shared_from_this();
    auto& subs = parent->m_sublayers;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [this](auto& l) { return l.get() == this; }), subs.end());
    m_superlayer = nullptr;
    noteChange();
}

bool Layer::isDescendantOf(const Layer* ancestor) const
{
    for (const Layer* l = this; l; l = l->m_superlayer)
        if (l == ancestor)
            return true;
    return false;
}

AffineTransform Layer::transformToSuperlayer(const LayerState& s)
{
    // Example: bounds (0, 0, 100, 50), anchor (0.5, 0.5), position (200, 100) and the identity
    // transform move the anchor (50, 25) to the origin and then to the position, so the bounds'
    // origin lands at (150, 75).
    double ox = s.bounds.x() + s.anchorPoint.x * s.bounds.width();
    double oy = s.bounds.y() + s.anchorPoint.y * s.bounds.height();
    return AffineTransform::translation(-ox, -oy).concat(s.transform).concat(AffineTransform::translation(s.position.x, s.position.y));
}

Rect Layer::frame() const
{
    // Without a transform, the frame is the bounds' size placed so that the anchor point sits at
    // position; with one, it is the bounds mapped through the full transform.
    if (m_state.transform.isIdentity()) {
        return Rect(m_state.position.x - m_state.anchorPoint.x * m_state.bounds.width(),
            m_state.position.y - m_state.anchorPoint.y * m_state.bounds.height(), m_state.bounds.width(), m_state.bounds.height());
    }
    return transformToSuperlayer().apply(m_state.bounds);
}

void Layer::setFrame(const Rect& r)
{
    // standardized flips negative sizes, and a null rect is ignored. The bounds keep their origin;
    // for example, frame (10, 20, 100, 50) with anchor (0.5, 0.5) gives position (60, 45).
    Rect s = r.standardized();
    if (s.isNull())
        return;
    setBounds(Rect(m_state.bounds.origin, s.size));
    setPosition({ s.x() + m_state.anchorPoint.x * s.width(), s.y() + m_state.anchorPoint.y * s.height() });
}

void Layer::setBounds(const Rect& r)
{
    assertMainThread();
    if (r == m_state.bounds)
        return;
    // Only a change of size redraws, and only for layers with a delegate; moving the origin just
    // shifts what is shown.
    bool resized = r.size != m_state.bounds.size;
    changeValue("bounds", r);
    if (resized && m_delegate)
        setNeedsDisplay();
}

void Layer::setPosition(Point p)
{
    assertMainThread();
    if (p != m_state.position)
        changeValue("position", p);
}

void Layer::setAnchorPoint(Point p)
{
    assertMainThread();
    m_state.anchorPoint = p;
    noteChange();
}

void Layer::setTransform(const AffineTransform& t)
{
    assertMainThread();
    if (!(t == m_state.transform))
        changeValue("transform", t);
}

void Layer::setOpacity(double o)
{
    assertMainThread();
    o = std::clamp(o, 0.0, 1.0);
    if (o != m_state.opacity)
        changeValue("opacity", o);
}

void Layer::setHidden(bool h)
{
    assertMainThread();
    m_hidden = h;
    noteChange();
}

void Layer::setMasksToBounds(bool m)
{
    assertMainThread();
    m_masksToBounds = m;
    noteChange();
}

void Layer::setBackgroundColor(const Color& c)
{
    assertMainThread();
    if (!(c == m_state.backgroundColor))
        changeValue("backgroundColor", c);
}

void Layer::setCornerRadius(double r) { changeValue("cornerRadius", std::max(0.0, r)); }
void Layer::setBorderWidth(double w) { changeValue("borderWidth", std::max(0.0, w)); }
void Layer::setBorderColor(const Color& c) { changeValue("borderColor", c); }
void Layer::setShadowColor(const Color& c) { changeValue("shadowColor", c); }
void Layer::setShadowOpacity(double o) { changeValue("shadowOpacity", std::clamp(o, 0.0, 1.0)); }
void Layer::setShadowOffset(Size s) { changeValue("shadowOffset", s); }
void Layer::setShadowRadius(double r) { changeValue("shadowRadius", std::max(0.0, r)); }

void Layer::setShadowPath(std::optional<BezierPath> p)
{
    assertMainThread();
    m_shadowPath = std::move(p);
    noteChange();
}

void Layer::setContents(std::shared_ptr<const Image> image)
{
    assertMainThread();
    m_contents = std::move(image);
    noteChange();
}

void Layer::setContentsPixelBuffer(std::shared_ptr<PixelBuffer> buffer)
{
    assertMainThread();
    // A buffer in any format other than BGRA32 is dropped, which clears the pixel contents.
    if (buffer && buffer->pixelFormat() != PixelFormat::BGRA32)
        buffer = nullptr;
    m_pixelBuffer = std::move(buffer);
    noteChange();
}

void Layer::setContentsGravity(ContentsGravity g)
{
    assertMainThread();
    m_gravity = g;
    noteChange();
}

void Layer::setBackdropBlurRadius(double r)
{
    assertMainThread();
    m_backdropBlur = std::max(0.0, r);
    noteChange();
}

Rect Layer::rectForGravity(ContentsGravity g, Size c, const Rect& b)
{
    double w = c.width, h = c.height;
    switch (g) {
    case ContentsGravity::Resize: return b;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        // Empty content fills the bounds. Example: content 200x100 in bounds 100x100 gives sx 0.5
        // and sy 1. ResizeAspect scales by 0.5 to a centred 100x50, and ResizeAspectFill scales by
        // 1 to 200x100, overhanging 50 on each side.
        if (w <= 0 || h <= 0)
            return b;
        double sx = b.width() / w, sy = b.height() / h;
        double s = g == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        return Rect(b.midX() - w * s / 2, b.midY() - h * s / 2, w * s, h * s);
    }
    default: break;
    }
    // The remaining gravities keep the content's own size, centred unless the gravity names an
    // edge or corner to pin it to.
    double x = b.midX() - w / 2, y = b.midY() - h / 2;
    if (g == ContentsGravity::Left || g == ContentsGravity::TopLeft || g == ContentsGravity::BottomLeft)
        x = b.minX();
    if (g == ContentsGravity::Right || g == ContentsGravity::TopRight || g == ContentsGravity::BottomRight)
        x = b.maxX() - w;
    if (g == ContentsGravity::Top || g == ContentsGravity::TopLeft || g == ContentsGravity::TopRight)
        y = b.minY();
    if (g == ContentsGravity::Bottom || g == ContentsGravity::BottomLeft || g == ContentsGravity::BottomRight)
        y = b.maxY() - h;
    return Rect(x, y, w, h);
}

void Layer::setNeedsDisplay()
{
    assertMainThread();
    m_needsDisplay = true;
    m_drawsContent = true;
    noteChange();
}

void Layer::displayIfNeeded(double scale)
{
    assertMainThread();
    // Redraws only when marked, or when the backing scale changes, for example on a screen of
    // another scale.
    if (!m_delegate || (!m_needsDisplay && m_backingScale == scale))
        return;
    m_needsDisplay = false;
    m_backingScale = scale;
    Size size = m_state.bounds.size;
    if (!m_drawsContent || size.width <= 0 || size.height <= 0) {
        m_backingStore = nullptr;
        return;
    }
    bool drew = false;
    auto image = Image::render(size, scale, [&](GraphicsContext& g) {
        g.translate(-m_state.bounds.x(), -m_state.bounds.y());
        drew = m_delegate->drawLayer(*this, g);
    });
    m_backingStore = drew ? image : nullptr;
    // A delegate that draws nothing leaves no backing store, and later calls skip rendering until
    // setNeedsDisplay asks again.
    if (!drew)
        m_drawsContent = false;
}

void Layer::changeValue(const std::string& key, const AnimationValue& value)
{
    assertMainThread();
    // With a delegate, the delegate decides whether actions run. Without one, only layers inside a
    // tree animate, and only when the transaction allows actions.
    bool candidate = m_delegate ? m_delegate->wantsActions() : (m_superlayer && !Transaction::disableActions());
    if (!candidate) {
        m_state.set(key, value);
        noteChange();
        return;
    }
    // The start value comes from the presentation state, so interrupting a running animation
    // continues from what is on screen. The model is updated either way, and an unchanged
    // on-screen value adds no animation.
    AnimationValue from = presentationState().get(key);
    m_state.set(key, value);
    noteChange();
    if (from == value)
        return;
    std::shared_ptr<Animation> action;
    if (m_delegate) {
        action = m_delegate->actionForLayer(*this, key, from, value);
    } else if (LayerState::isAnimatable(key)) {
        auto basic = BasicAnimation::create(key);
        basic->fromValue = from;
        basic->duration = Transaction::animationDuration();
        basic->timingFunction = Transaction::animationTimingFunction();
        // The group is entered once for this animation and left once when it stops, with whether
        // it finished.
        if (auto group = Transaction::currentCompletionGroup()) {
            group->enter();
            basic->onStop = [group](Animation&, bool finished) { group->leave(finished); };
        }
        action = basic;
    }
    if (action)
        addAnimation(action, key);
}

void Layer::setValueForKeyPath(const std::string& keyPath, const AnimationValue& value)
{
    LayerState probe = m_state;
    // Trying the value on a copy rejects an unknown key path or a wrong value type without
    // touching state or starting an animation.
    if (!probe.set(keyPath, value))
        return;
    changeValue(keyPath, value);
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key)
{
    assertMainThread();
    if (!animation)
        return;
    // The layer runs a clone, so the caller's object can be changed or reused; a begin time of 0
    // means now.
    auto copy = animation->clone();
    if (copy->beginTime == 0)
        copy->beginTime = mediaTime();
    // An empty key gets a unique name, so that animation never replaces another. A repeated key
    // replaces the old animation, which is reported as not finished.
    std::string k = key.empty() ? "_anonymous" + std::to_string(++m_animationSerial) : key;
    for (std::size_t i = 0; i < m_animations.size(); ++i) {
        if (m_animations[i].key == k) {
            detachAnimation(i, false);
            break;
        }
    }
    m_animations.push_back({ k, copy, false, false });
    noteChange();
    AnimationEngine::shared().track(shared_from_this());
}

void Layer::detachAnimation(std::size_t index, bool finished)
{
    Entry e = std::move(m_animations[index]);
    m_animations.erase(m_animations.begin() + std::ptrdiff_t(index));
    noteChange();
    if (e.stopped)
        return;
    // Stop reports of interrupted animations arrive on a later turn of the
    // loop, so a completion never runs inside the change that interrupted it.
    auto animation = e.animation;
    // The lambda's copy of the shared pointer keeps the animation alive until its report has run.
    DispatchQueue::main()->async([animation, finished] {
        if (animation->onStop)
            animation->onStop(*animation, finished);
        if (auto d = animation->delegate.lock())
            d->animationDidStop(*animation, finished);
    });
}

void Layer::removeAnimation(const std::string& key)
{
    assertMainThread();
    for (std::size_t i = 0; i < m_animations.size(); ++i)
        if (m_animations[i].key == key)
            return detachAnimation(i, false);
}

void Layer::removeAllAnimations()
{
    assertMainThread();
    while (!m_animations.empty())
        detachAnimation(0, false);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const
{
    for (auto& e : m_animations)
        if (e.key == key)
            return e.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto& e : m_animations)
        keys.push_back(e.key);
    return keys;
}

LayerState Layer::presentationState() const { return presentationStateAt(mediaTime()); }

LayerState Layer::presentationStateAt(double t) const
{
    LayerState s = m_state;
    // Animations apply in the order they were added, each seeing the model state and the state
    // built so far, so a later one can override an earlier one on the same key.
    for (auto& e : m_animations)
        e.animation->apply(s, m_state, t);
    return s;
}
