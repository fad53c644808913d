/*
 * Builds the view tree on top of layers: each view owns a layer and acts as its delegate, and
 * subview order is mirrored in sublayer order. layoutIfNeeded runs top-down; it brings constraints
 * up to date bottom-up once per outermost call, then calls layoutSubviews, whose default
 * solveConstraints places every constraint-driven child. Children that translate their
 * autoresizing mask are moved by autoresizeSubviews when bounds change. Animation blocks sit on a
 * static stack: while one is open, layer property changes ask actionForLayer, which builds
 * animations from the innermost block and counts them in its completion group.
 */
#include "platform/ui/View.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CompletionGroup.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Parameters of one animate call. The group tracks every animation created while this block is the
// innermost one.
struct AnimationBlock {
    double duration = 0.2;
    double delay = 0;
    TimingFunction timing = TimingFunction::easeInEaseOut();
    bool repeat = false;
    bool autoreverse = false;
    std::shared_ptr<CompletionGroup> group;
};

// A stack, because animate calls can nest; actionForLayer uses only the top entry.
std::vector<AnimationBlock>& blocks()
{
    static std::vector<AnimationBlock> b;
    return b;
}
// A counter rather than a flag, so nested performWithoutAnimation calls restore correctly. While
// it is above zero, no block animates.
int s_withoutAnimationDepth = 0;
bool s_animationsEnabled = true;

// An explicit timing function wins over the curve enum; any curve not listed falls back to
// ease-in-ease-out.
TimingFunction curveFunction(const ViewAnimationOptions& o)
{
    if (o.timingFunction)
        return *o.timingFunction;
    switch (o.curve) {
    case AnimationCurve::EaseIn: return TimingFunction::easeIn();
    case AnimationCurve::EaseOut: return TimingFunction::easeOut();
    case AnimationCurve::Linear: return TimingFunction::linear();
    default: return TimingFunction::easeInEaseOut();
    }
}

// The block is pushed before animations run, so layer changes made inside reach actionForLayer
// with this block on top and enter its group. Nested blocks push and pop in balance, so back() is
// this block again afterwards. The group is sealed only after the pop, once no more animations can
// join it.
void runBlock(AnimationBlock block, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    block.group = CompletionGroup::create(std::move(completion));
    blocks().push_back(block);
    if (animations)
        animations();
    auto group = blocks().back().group;
    blocks().pop_back();
    group->seal();
}

} // namespace

std::shared_ptr<View> View::create(const Rect& frame) { return std::shared_ptr<View>(new View(frame)); }

// The layer's delegate is this view, which routes drawing and implicit actions back here. A null
// frame becomes an empty rect. Bounds start at origin zero and the position is the frame's centre.
View::View(const Rect& frame, std::shared_ptr<Layer> layer) : m_layer(layer ? std::move(layer) : Layer::create())
{
    assertMainThread();
    m_layer->setDelegate(this);
    Rect f = frame.isNull() ? Rect() : frame.standardized();
    // Set the geometry directly: a view is never animated into existence.
    performWithoutAnimation([&] {
        m_layer->setBounds(Rect(0, 0, f.width(), f.height()));
        m_layer->setPosition(f.center());
    });
}

// Subviews keep a raw pointer to their superview, so each one is cleared before this view is gone.
// The delegate is reset only if the layer still points here.
View::~View()
{
    clearFirstResponderIf(this);
    if (m_layer && m_layer->delegate() == this)
        m_layer->setDelegate(nullptr);
    for (auto& v : m_subviews)
        v->m_superview = nullptr;
}

// Geometry ------------------------------------------------------------------

Rect View::frame() const { return m_layer->frame(); }

// A null rect is ignored; negative sizes are normalised by standardized(). Under a non-identity
// transform only the centre moves and the size stays, so a later untransformed change must go
// through setUntransformedFrame or setBounds.
void View::setFrame(const Rect& r)
{
    assertMainThread();
    if (r.isNull())
        return;
    Rect s = r.standardized();
    Size old = bounds().size;
    if (transform().isIdentity()) {
        setBounds(Rect(bounds().origin, s.size));
        setCenter(s.center());
    } else {
        // With a transform the frame is the bounding box; keep the transform and move the centre.
        setCenter(s.center());
    }
    if (old != bounds().size)
        setNeedsLayout();
}

Rect View::bounds() const { return m_layer->bounds(); }

// The old size is captured first, because autoresizeSubviews distributes the difference between it
// and the new size over the children.
void View::setBounds(const Rect& r)
{
    assertMainThread();
    Size old = bounds().size;
    m_layer->setBounds(r.standardized());
    if (old != r.size) {
        setNeedsLayout();
        autoresizeSubviews(old);
        if (m_contentMode == ContentMode::Redraw)
            setNeedsDisplay();
    }
}

// Gives the box the bounds would cover with no transform, placed by the anchor around the
// position. For example, size 100×40 with anchor (0.5, 0.5) and centre (200, 100) gives (150, 80,
// 100, 40).
Rect View::untransformedFrame() const
{
    Size size = bounds().size;
    Point anchor = m_layer->anchorPoint();
    Point p = center();
    return Rect(p.x - anchor.x * size.width, p.y - anchor.y * size.height, size.width, size.height);
}

// Does the inverse of untransformedFrame: the size goes to the bounds and the anchor point is
// placed at the matching spot inside r.
void View::setUntransformedFrame(const Rect& r)
{
    Rect s = r.standardized();
    Point anchor = m_layer->anchorPoint();
    setBounds(Rect(bounds().origin, s.size));
    setCenter({ s.x() + anchor.x * s.width(), s.y() + anchor.y * s.height() });
}

Point View::center() const { return m_layer->position(); }
void View::setCenter(Point p) { m_layer->setPosition(p); }
AffineTransform View::transform() const { return m_layer->transform(); }
void View::setTransform(const AffineTransform& t) { m_layer->setTransform(t); }

// Appearance ----------------------------------------------------------------

double View::alpha() const { return m_layer->opacity(); }
void View::setAlpha(double a) { m_layer->setOpacity(a); }
bool View::isHidden() const { return m_layer->isHidden(); }
void View::setHidden(bool h) { m_layer->setHidden(h); }
bool View::clipsToBounds() const { return m_layer->masksToBounds(); }
void View::setClipsToBounds(bool c) { m_layer->setMasksToBounds(c); }

// No colour is stored as nullopt on the view, but the layer is given a clear colour.
void View::setBackgroundColor(std::optional<Color> c)
{
    assertMainThread();
    m_backgroundColor = c;
    m_layer->setBackgroundColor(c ? *c : Color::clearColor());
}

// The table is indexed by ContentMode's underlying value, so its order must follow the enum's
// declaration order; adding a mode needs an entry here.
void View::setContentMode(ContentMode m)
{
    assertMainThread();
    m_contentMode = m;
    static const ContentsGravity gravity[] = { ContentsGravity::Resize, ContentsGravity::ResizeAspect,
        ContentsGravity::ResizeAspectFill, ContentsGravity::Resize, ContentsGravity::Center, ContentsGravity::Top,
        ContentsGravity::Bottom, ContentsGravity::Left, ContentsGravity::Right, ContentsGravity::TopLeft,
        ContentsGravity::TopRight, ContentsGravity::BottomLeft, ContentsGravity::BottomRight };
    m_layer->setContentsGravity(gravity[int(m)]);
    setNeedsDisplay();
}

// Walks up to the first view with its own tint. Only when none in the chain has one does it return
// the fixed RGB default.
std::optional<Color> View::tintColor() const
{
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_tintColor)
            return v->m_tintColor;
    return Color::rgb(0, 0.478, 1);
}

void View::setTintColor(std::optional<Color> c)
{
    assertMainThread();
    m_tintColor = c;
    setNeedsDisplay();
}

// Depth-first and pre-order: this view is checked first, then each subtree in subview order, and
// the first match wins.
std::shared_ptr<View> View::viewWithTag(int tag)
{
    if (m_tag == tag)
        return shared_from_this();
    for (auto& v : m_subviews)
        if (auto found = v->viewWithTag(tag))
            return found;
    return nullptr;
}

// Tree ----------------------------------------------------------------------

void View::insertSubview(std::shared_ptr<View> view, std::size_t index)
{
    // Refuses null, this view itself, and any ancestor of this view, since inserting one would
    // form a cycle.
    assertMainThread();
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    Window* oldWindow = view->window();
    Window* newWindow = window();
    // When the view is already a child here, it is re-ordered. Erasing it shifts later positions
    // down by one, hence the decrement. For example, [A, B, C] with A moved to 3 becomes [B, C,
    // A].
    if (view->m_superview == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        std::size_t at = std::size_t(it - m_subviews.begin());
        m_subviews.erase(it);
        if (at < index)
            --index;
    } else {
        // The will-move hooks fire before the view leaves its old parent. removeFromSuperview then
        // runs its own detach hooks for the old parent.
        view->willMoveToSuperview(this);
        if (oldWindow != newWindow)
            view->willMoveToWindow(newWindow);
        if (view->m_superview)
            view->removeFromSuperview();
        view->m_superview = this;
    }
    // An out-of-range index means append.
    index = std::min(index, m_subviews.size());
    // Inserting below the next sibling's layer, or appending when it is last, keeps the layer
    // order matching the view order.
    m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(index), view);
    // Keep the layer order matching the view order.
    if (index + 1 < m_subviews.size())
        m_layer->insertSublayerBelow(view->layerShared(), &m_subviews[index + 1]->layer());
    else
        m_layer->addSublayer(view->layerShared());
    // The window-change notification runs after the tree and layers are updated, so hooks see the
    // final hierarchy.
    view->didMoveToSuperview();
    if (oldWindow != newWindow)
        view->notifyWindowChange(newWindow);
    didAddSubview(view.get());
    setNeedsLayout();
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), m_subviews.size()); }

// If the sibling is not a child here, the view goes to the back, at index 0.
void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(std::move(view), it == m_subviews.end() ? 0 : std::size_t(it - m_subviews.begin()));
}

// If the sibling is not a child here, the view goes to the front.
void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(std::move(view), it == m_subviews.end() ? m_subviews.size() : std::size_t(it - m_subviews.begin()) + 1);
}

// Returning straight after insertSubview avoids iterating a vector it has just changed. The
// by-value parameter holds its own reference across the erase.
void View::bringSubviewToFront(const View* view)
{
    for (auto& v : m_subviews)
        if (v.get() == view)
            return insertSubview(v, m_subviews.size());
}

void View::sendSubviewToBack(const View* view)
{
    for (auto& v : m_subviews)
        if (v.get() == view)
            return insertSubview(v, 0);
}

// The strong reference in keep holds this view alive, since the parent's vector may hold the last
// one.
void View::removeFromSuperview()
{
    assertMainThread();
    View* parent = m_superview;
    if (!parent)
        return;
    auto keep = shared_from_this();
    Window* oldWindow = window();
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow)
        willMoveToWindow(nullptr);
    // The view leaves the parent's list before its layer leaves the superlayer.
    auto& subs = parent->m_subviews;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [this](auto& v) { return v.get() == this; }), subs.end());
    m_superview = nullptr;
    m_layer->removeFromSuperlayer();
    // Constraints to views outside the removed subtree go with it.
    for (auto& c : std::vector(m_ownedConstraints)) {
        // Only constraints that reach outside the removed subtree are deactivated. Those between
        // views inside it stay active. Copies are iterated so that any change to the lists during
        // deactivation does not disturb the loop.
        auto second = c->secondItem();
        if (second && !second->isDescendantOf(this) && second.get() != this)
            c->setActive(false);
    }
    for (auto& w : std::vector(m_referencingConstraints))
        if (auto c = w.lock()) {
            auto first = c->firstItem();
            if (first && !first->isDescendantOf(this))
                c->setActive(false);
        }
    clearFirstResponderIf(this);
    didMoveToSuperview();
    if (oldWindow)
        notifyWindowChange(nullptr);
    parent->setNeedsLayout();
}

// Counts the view itself as a descendant.
bool View::isDescendantOf(const View* ancestor) const
{
    for (const View* v = this; v; v = v->m_superview)
        if (v == ancestor)
            return true;
    return false;
}

// Climbs to the root and returns it only if it is a Window; a detached subtree yields null.
Window* View::window() const
{
    const View* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return const_cast<Window*>(dynamic_cast<const Window*>(v));
}

// Every view in the subtree gets didMoveToWindow, and each child also gets willMoveToWindow first.
// The subview list is copied because these hooks may change the tree.
void View::notifyWindowChange(Window* newWindow)
{
    auto keep = shared_from_this();
    didMoveToWindow();
    for (auto& v : std::vector(m_subviews)) {
        v->willMoveToWindow(newWindow);
        v->notifyWindowChange(newWindow);
    }
    if (!newWindow)
        clearFirstResponderIf(this);
}

void View::didMoveToWindow()
{
    if (auto* w = window())
        w->viewDidEnterWindow(*this);
}

// A view controller, when set, comes before the superview in the responder chain.
Responder* View::nextResponder() const
{
    if (m_viewController)
        return m_viewController;
    return m_superview;
}

// Layout ---------------------------------------------------------------------

void View::setNeedsLayout()
{
    assertMainThread();
    m_needsLayout = true;
    Layer::noteChange();
}

// Layout must run from the topmost ancestor in the unbroken chain that needs layout and is not
// already laying out. That ancestor reaches this view through its own subview recursion, so this
// call returns.
void View::layoutIfNeeded()
{
    assertMainThread();
    // Ancestors first: a superview's layout may move this view.
    if (m_superview && m_superview->m_needsLayout && !m_superview->m_inLayout) {
        View* top = this;
        while (top->m_superview && top->m_superview->m_needsLayout && !top->m_superview->m_inLayout)
            top = top->m_superview;
        top->layoutIfNeeded();
        return;
    }
    auto keep = shared_from_this();
    // Constraints are brought up to date once per pass, from the outermost call.
    static int s_layoutDepth = 0;
    // Only the outermost call updates constraints. The Leave guard undoes the depth increment on
    // every exit, including exceptions.
    if (s_layoutDepth == 0)
        updateConstraintsIfNeeded();
    ++s_layoutDepth;
    struct Leave {
        ~Leave() { --s_layoutDepth; }
    } leave;
    // layoutSubviews may dirty the view again, for example through solveConstraints moving
    // children. It is rerun, but at most four times, so a view that keeps dirtying itself still
    // finishes.
    for (int pass = 0; pass < 4 && m_needsLayout; ++pass) {
        m_needsLayout = false;
        m_inLayout = true;
        if (m_viewController)
            m_viewController->viewWillLayoutSubviews();
        layoutSubviews();
        if (m_viewController)
            m_viewController->viewDidLayoutSubviews();
        m_inLayout = false;
    }
    for (auto& v : std::vector(m_subviews))
        v->layoutIfNeeded();
}

void View::layoutSubviews() { solveConstraints(); }

void View::setNeedsUpdateConstraints()
{
    assertMainThread();
    m_needsUpdateConstraints = true;
    setNeedsLayout();
}

// Children are updated before their parent, so a parent's updateConstraints sees its subtree
// current.
void View::updateConstraintsIfNeeded()
{
    assertMainThread();
    for (auto& v : std::vector(m_subviews))
        v->updateConstraintsIfNeeded();
    if (!m_needsUpdateConstraints)
        return;
    m_needsUpdateConstraints = false;
    updateConstraints();
}

// Only the superview is marked, since it is the one that sizes this view.
void View::invalidateIntrinsicContentSize()
{
    assertMainThread();
    if (m_superview)
        m_superview->setNeedsLayout();
}

// The proposed size is not used here. A negative intrinsic dimension means none, and then the
// current bounds size is returned.
Size View::sizeThatFits(Size size) const
{
    Size s = intrinsicContentSize();
    if (s.width < 0 || s.height < 0)
        return bounds().size;
    return s;
}

// The origin is kept; only the size changes.
void View::sizeToFit()
{
    Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame(Rect(f.origin, s));
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool t)
{
    assertMainThread();
    m_translatesAutoresizing = t;
    if (m_superview)
        m_superview->setNeedsLayout();
}

// An explicit value overrides inheritance; a root view without one has zero insets. Otherwise each
// edge keeps only what the superview's inset exceeds this view's distance to that edge. For
// example, a parent top inset of 44 and a child 20 points down gives 24, while at 60 points down
// it gives 0.
EdgeInsets View::safeAreaInsets() const
{
    if (m_safeAreaInsets)
        return *m_safeAreaInsets;
    if (!m_superview)
        return {};
    // Inherit the part of the superview's safe-area insets this view overlaps.
    EdgeInsets p = m_superview->safeAreaInsets();
    Rect sb = m_superview->bounds();
    Rect f = frame();
    EdgeInsets r;
    r.left = std::max(0.0, p.left - (f.minX() - sb.minX()));
    r.top = std::max(0.0, p.top - (f.minY() - sb.minY()));
    r.right = std::max(0.0, p.right - (sb.maxX() - f.maxX()));
    r.bottom = std::max(0.0, p.bottom - (sb.maxY() - f.maxY()));
    return r;
}

void View::setSafeAreaInsets(EdgeInsets insets)
{
    assertMainThread();
    m_safeAreaInsets = insets;
    setNeedsLayout();
}

// Owned constraints come first, then referencing constraints still alive. Expired weak entries are
// skipped.
std::vector<std::shared_ptr<LayoutConstraint>> View::constraints() const
{
    std::vector<std::shared_ptr<LayoutConstraint>> all = m_ownedConstraints;
    for (auto& w : m_referencingConstraints)
        if (auto c = w.lock())
            all.push_back(c);
    return all;
}

// Turns off autoresizing translation first; otherwise solveConstraints would skip this view and
// the edge constraints would have no effect.
std::vector<std::shared_ptr<LayoutConstraint>> View::pinToEdges(View& other)
{
    setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<std::shared_ptr<LayoutConstraint>> cs {
        topAnchor().constraintEqualTo(other.topAnchor()),
        bottomAnchor().constraintEqualTo(other.bottomAnchor()),
        leadingAnchor().constraintEqualTo(other.leadingAnchor()),
        trailingAnchor().constraintEqualTo(other.trailingAnchor()),
    };
    LayoutConstraint::activate(cs);
    return cs;
}

// Each axis's change is shared among the flexible parts in proportion to their current sizes, or
// equally when those sizes sum to zero. For example, width growing by 30 with flexible left margin
// (10) and width (50) gives left +5 and width +25. The right margin's share is implied by the
// other two.
void View::autoresizeSubviews(Size old)
{
    Size now = bounds().size;
    double dw = now.width - old.width, dh = now.height - old.height;
    if (dw == 0 && dh == 0)
        return;
    for (auto& v : m_subviews) {
        unsigned m = v->m_autoresizingMask;
        // Constraint-driven children, and children with an empty mask, are left alone.
        if (!v->m_translatesAutoresizing || m == AutoresizingNone)
            continue;
        Rect f = v->frame();
        auto share = [](double delta, bool a, bool b, bool c, double fa, double fb, double fc) {
            double total = (a ? fa : 0) + (b ? fb : 0) + (c ? fc : 0);
            int n = int(a) + int(b) + int(c);
            if (n == 0)
                return std::tuple { 0.0, 0.0, 0.0 };
            auto part = [&](bool on, double size) { return on ? (total > 0 ? delta * size / total : delta / n) : 0.0; };
            return std::tuple { part(a, fa), part(b, fb), part(c, fc) };
        };
        auto [l, w, r] = share(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, f.minX(), f.width(),
            old.width - f.maxX());
        auto [t, h, b] = share(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, f.minY(), f.height(),
            old.height - f.maxY());
        (void)r;
        (void)b;
        // Negative results are clamped to zero, which can happen when the parent shrinks.
        v->setFrame(Rect(f.x() + l, f.y() + t, std::max(0.0, f.width() + w), std::max(0.0, f.height() + h)));
    }
}

namespace {

// Any attribute not listed here is treated as vertical, axis 1.
bool isHorizontal(LayoutAttribute a)
{
    return a == LayoutAttribute::Left || a == LayoutAttribute::Right || a == LayoutAttribute::Leading
        || a == LayoutAttribute::Trailing || a == LayoutAttribute::Width || a == LayoutAttribute::CenterX;
}

// A rectangle's value for an attribute.
double attributeOf(const Rect& r, LayoutAttribute a)
{
    // Attributes not handled below read as 0.
    switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading: return r.minX();
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing: return r.maxX();
    case LayoutAttribute::Top: return r.minY();
    case LayoutAttribute::Bottom: return r.maxY();
    case LayoutAttribute::Width: return r.width();
    case LayoutAttribute::Height: return r.height();
    case LayoutAttribute::CenterX: return r.midX();
    case LayoutAttribute::CenterY: return r.midY();
    default: return 0;
    }
}

// Each attribute reduces to one of four values on its axis: start, end, centre or size.
enum Slot { SlotStart, SlotEnd, SlotCenter, SlotSize };

Slot slotOf(LayoutAttribute a)
{
    switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Top: return SlotStart;
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::Bottom: return SlotEnd;
    case LayoutAttribute::CenterX:
    case LayoutAttribute::CenterY: return SlotCenter;
    default: return SlotSize;
    }
}

// Per axis: for each slot, the highest-priority equality wins, and on a tie the later one wins.
// Size inequalities become bounds. Inequalities on positions are not recorded.
struct AxisFacts {
    std::optional<double> value[4];
    float priority[4] = { -1, -1, -1, -1 };
    double minSize = 0;
    double maxSize = std::numeric_limits<double>::infinity();
    void set(Slot s, double v, float p)
    {
        if (p >= priority[s]) {
            value[s] = v;
            priority[s] = p;
        }
    }
};

} // namespace

// Only children with translatesAutoresizing off are placed. Up to three passes run until no
// child's frame changes, because a child tied to a sibling may need that sibling's new frame from
// an earlier pass.
void View::solveConstraints()
{
    // The rectangle of another item in this view's coordinates.
    auto rectOf = [this](const std::shared_ptr<View>& v, bool safeArea) -> Rect {
        if (!v)
            return {};
        Rect r;
        if (v.get() == this)
            r = bounds();
        else if (v->m_superview == this)
            r = v->frame();
        else
            r = v->convertRectToView(v->bounds(), this);
        if (safeArea) {
            EdgeInsets in = v->safeAreaInsets();
            Rect b = v->bounds().inset(in);
            r = v.get() == this ? b : v->convertRectToView(b.isNull() ? v->bounds() : b, this);
        }
        return r.isNull() ? Rect() : r;
    };

    for (int pass = 0; pass < 3; ++pass) {
        bool changed = false;
        for (auto& child : std::vector(m_subviews)) {
            if (child->m_translatesAutoresizing)
                continue;
            AxisFacts facts[2];
            // Constraints place the untransformed box: a turned or mirrored
            // child keeps its transform about the centre they give it.
            bool transformed = !child->transform().isIdentity();
            Rect current = transformed ? child->untransformedFrame() : child->frame();
            // When the child is the first item: v = other·multiplier + constant. When it is the
            // second, the equation is solved for it, so v = (first − constant)/multiplier, and the
            // relation flips because the sides swap. For example, sibling.leading = child.trailing
            // + 8 with sibling.leading at 100 puts the child's trailing at 92.
            auto consider = [&](const std::shared_ptr<LayoutConstraint>& c) {
                if (!c->isActive())
                    return;
                auto first = c->firstItem();
                auto second = c->secondItem();
                LayoutAttribute attr;
                double v;
                LayoutRelation rel = c->relation();
                if (first == child) {
                    attr = c->firstAttribute();
                    double other = second ? attributeOf(rectOf(second, c->secondIsSafeArea()), c->secondAttribute()) : 0;
                    // A constraint from the child to itself reads the child's current rect
                    // directly, rather than converting it.
                    if (second == child)
                        other = attributeOf(current, c->secondAttribute());
                    v = other * c->multiplier() + c->constant();
                } else if (second == child && first) {
                    attr = c->secondAttribute();
                    // A zero multiplier gives no equation to solve for the second item, so the
                    // constraint is skipped.
                    if (c->multiplier() == 0)
                        return;
                    v = (attributeOf(rectOf(first, false), c->firstAttribute()) - c->constant()) / c->multiplier();
                    if (rel != LayoutRelation::Equal)
                        rel = rel == LayoutRelation::LessThanOrEqual ? LayoutRelation::GreaterThanOrEqual : LayoutRelation::LessThanOrEqual;
                } else {
                    return;
                }
                // A constraint to a view inside the child places that view in
                // the child's own pass; it never moves the child.
                auto other = first == child ? second : first;
                if (other && other != child && other->isDescendantOf(child.get()))
                    return;
                AxisFacts& f = facts[isHorizontal(attr) ? 0 : 1];
                Slot slot = slotOf(attr);
                if (rel == LayoutRelation::Equal)
                    f.set(slot, v, c->priority());
                else if (slot == SlotSize && rel == LayoutRelation::LessThanOrEqual)
                    f.maxSize = std::min(f.maxSize, v);
                else if (slot == SlotSize)
                    f.minSize = std::max(f.minSize, v);
            };
            for (auto& c : child->m_ownedConstraints)
                consider(c);
            for (auto& w : child->m_referencingConstraints)
                if (auto c = w.lock())
                    consider(c);

            // The size comes from an equal size constraint, else a non-negative intrinsic size,
            // else the current size.
            Size intrinsic = child->intrinsicContentSize();
            double origin[2] = { current.x(), current.y() };
            double size[2] = { current.width(), current.height() };
            for (int axis = 0; axis < 2; ++axis) {
                auto& f = facts[axis];
                auto& start = f.value[SlotStart];
                auto& end = f.value[SlotEnd];
                auto& mid = f.value[SlotCenter];
                auto& len = f.value[SlotSize];
                double fallback = axis == 0 ? intrinsic.width : intrinsic.height;
                double s = len ? *len : (fallback >= 0 ? fallback : size[axis]);
                double o = origin[axis];
                // Without an explicit size, two positions fix it. For example, start 10 with end
                // 110 gives size 100, and start 10 with centre 60 also gives 100.
                if (start && end && !len) {
                    o = *start;
                    s = *end - *start;
                } else if (start && mid && !len) {
                    o = *start;
                    s = 2 * (*mid - *start);
                } else if (end && mid && !len) {
                    s = 2 * (*end - *mid);
                    o = *end - s;
                }
                // If the bounds conflict, the minimum wins, because the upper limit is never below
                // it.
                s = std::clamp(s, f.minSize, std::max(f.minSize, f.maxSize));
                // The position prefers start, then centre, then end. A clamped size therefore
                // keeps the chosen anchor and lets the other edge give way.
                if (start)
                    o = *start;
                else if (mid)
                    o = *mid - s / 2;
                else if (end)
                    o = *end - s;
                if (start && end && len) {
                    // Over-determined: the edges win over the size, as lower-priority sizes would.
                    o = *start;
                    s = std::max(0.0, *end - *start);
                }
                origin[axis] = o;
                size[axis] = std::max(0.0, s);
            }
            Rect next(origin[0], origin[1], size[0], size[1]);
            if (next != current) {
                // A transformed child keeps its transform: only its untransformed box is replaced.
                if (transformed)
                    child->setUntransformedFrame(next);
                else
                    child->setFrame(next);
                changed = true;
            }
        }
        if (!changed)
            break;
    }
}

// Drawing --------------------------------------------------------------------

void View::setNeedsDisplay() { m_layer->setNeedsDisplay(); }

// The base implementation draws nothing but records that it was reached.
void View::drawRect(GraphicsContext&, const Rect&) { m_baseDrawCalled = true; }

// Returns true only when an override drew without calling the base drawRect. This tells the layer
// whether the view supplied content.
bool View::drawLayer(Layer&, GraphicsContext& context)
{
    assertMainThread();
    m_baseDrawCalled = false;
    drawRect(context, bounds());
    return !m_baseDrawCalled;
}

// Lays out first so the snapshot shows current geometry. It uses the window's screen scale, or the
// image default when detached.
std::shared_ptr<const Image> View::snapshotImage()
{
    assertMainThread();
    layoutIfNeeded();
    double scale = window() ? window()->screenScale() : Image::defaultScale();
    return LayerRenderer::snapshot(*m_layer, scale);
}

// Hit-testing and coordinates ------------------------------------------------

bool View::endEditing(bool force)
{
    assertMainThread();
    auto* view = dynamic_cast<View*>(Responder::currentFirstResponder());
    if (!view || (view != this && !view->isDescendantOf(this)))
        return true;
    if (view->resignFirstResponder())
        return true;
    if (force)
        clearFirstResponderIf(view);
    return force;
}

// An alpha below 0.01 counts as invisible for touches.
bool View::canReceiveTouches() const { return !isHidden() && m_userInteractionEnabled && alpha() >= 0.01; }

bool View::pointInside(Point p, const Event*) const { return bounds().contains(p); }

// Also true for the view of a controller that is being presented.
bool View::coversGesturesBeneath() const
{
    return m_coversGesturesBeneath || (m_viewController && m_viewController->presentingViewController());
}

std::shared_ptr<View> View::hitTest(Point p, const Event* event)
{
    assertMainThread();
    if (!canReceiveTouches() || !pointInside(p, event))
        return nullptr;
    // Subviews are tried front to back, last added first. Each point is mapped into the subview's
    // space by inverting its layer's model transform, and a non-invertible transform, such as a
    // zero scale, is skipped.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto sub = *it;
        auto inverse = Layer::transformToSuperlayer(sub->layer().modelState()).inverted();
        if (!inverse)
            continue;
        if (auto hit = sub->hitTest(inverse->apply(p), event))
            return hit;
    }
    // If no subview claims the point, this view is the hit.
    return shared_from_this();
}

// Composes each layer's model transform from this view up to the root; the root itself adds
// nothing. Using the model state keeps in-flight animations out of hit testing and conversion.
AffineTransform View::transformToRoot() const
{
    AffineTransform t;
    for (const View* v = this; v && v->m_superview; v = v->m_superview)
        t = t.concat(Layer::transformToSuperlayer(v->layer().modelState()));
    return t;
}

Point View::convertPointToWindow(Point p) const { return transformToRoot().apply(p); }

// If the chain is not invertible, the point is returned unchanged.
Point View::convertPointFromWindow(Point p) const
{
    auto inv = transformToRoot().inverted();
    return inv ? inv->apply(p) : p;
}

// A null view means window coordinates.
Point View::convertPointToView(Point p, const View* view) const
{
    Point w = convertPointToWindow(p);
    return view ? view->convertPointFromWindow(w) : w;
}

Point View::convertPointFromView(Point p, const View* view) const
{
    Point w = view ? view->convertPointToWindow(p) : p;
    return convertPointFromWindow(w);
}

// If the target's chain is not invertible, the rect is left in window coordinates.
Rect View::convertRectToView(const Rect& r, const View* view) const
{
    if (r.isNull())
        return r;
    AffineTransform t = transformToRoot();
    if (view)
        if (auto inv = view->transformToRoot().inverted())
            t = t.concat(*inv);
    return t.apply(r);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const
{
    if (r.isNull())
        return r;
    AffineTransform t = view ? view->transformToRoot() : AffineTransform();
    if (auto inv = transformToRoot().inverted())
        t = t.concat(*inv);
    return t.apply(r);
}

// Gesture recognisers ----------------------------------------------------------

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> r)
{
    // A recognizer is moved from any previous view and never added twice.
    assertMainThread();
    if (!r)
        return;
    if (auto old = r->view(); old && old.get() != this)
        old->removeGestureRecognizer(r.get());
    if (std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), r) == m_gestureRecognizers.end())
        m_gestureRecognizers.push_back(r);
    r->setView(shared_from_this());
}

void View::removeGestureRecognizer(const GestureRecognizer* r)
{
    assertMainThread();
    auto it = std::find_if(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), [&](auto& g) { return g.get() == r; });
    if (it == m_gestureRecognizers.end())
        return;
    // The keep reference holds the recognizer alive while its view is cleared.
    auto keep = *it;
    m_gestureRecognizers.erase(it);
    keep->setView(nullptr);
}

// Animations -----------------------------------------------------------------

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    animate(duration, 0, {}, animations, std::move(completion));
}

void View::animate(double duration, double delay, ViewAnimationOptions options, const std::function<void()>& animations,
    std::function<void(bool)> completion)
{
    assertMainThread();
    AnimationBlock block;
    block.duration = duration;
    block.delay = delay;
    block.timing = curveFunction(options);
    block.repeat = options.repeat;
    block.autoreverse = options.autoreverse;
    // A sealed group with no animations entered stands in for the skipped ones, so completion is
    // still reported.
    if (duration <= 0 && delay <= 0) {
        // Nothing to animate: apply at once and complete on the next turn.
        performWithoutAnimation(animations);
        auto group = CompletionGroup::create(std::move(completion));
        group->seal();
        return;
    }
    runBlock(block, animations, std::move(completion));
}

void View::animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
    ViewAnimationOptions options, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    assertMainThread();
    AnimationBlock block;
    block.duration = duration;
    block.delay = delay;
    // The spring curve is built from the duration as well, so duration shapes the curve, not only
    // the length.
    block.timing = TimingFunction::spring(dampingRatio, initialVelocity, duration);
    block.repeat = options.repeat;
    block.autoreverse = options.autoreverse;
    if (duration <= 0 && delay <= 0) {
        performWithoutAnimation(animations);
        CompletionGroup::create(std::move(completion))->seal();
        return;
    }
    runBlock(block, animations, std::move(completion));
}

// The snapshot is taken only when animation is possible: a positive duration, animations enabled,
// and not inside performWithoutAnimation. The changes are applied without implicit animation, and
// the new state is laid out before a crossfade from the old image is added. The group is entered
// once for that fade; with no snapshot it seals empty.
void View::transition(View& view, double duration, ViewAnimationOptions options, const std::function<void()>& animations,
    std::function<void(bool)> completion)
{
    assertMainThread();
    auto group = CompletionGroup::create(std::move(completion));
    std::shared_ptr<const Image> before;
    if (duration > 0 && s_animationsEnabled && s_withoutAnimationDepth == 0)
        before = view.snapshotImage();
    performWithoutAnimation(animations);
    if (before) {
        view.layoutIfNeeded();
        auto fade = TransitionAnimation::create(before);
        fade->duration = duration;
        fade->timingFunction = curveFunction(options);
        group->enter();
        fade->onStop = [group](Animation&, bool finished) { group->leave(finished); };
        view.layer().addAnimation(fade, "transition");
    }
    group->seal();
}

// The counter is restored after changes only on a normal return.
void View::performWithoutAnimation(const std::function<void()>& changes)
{
    assertMainThread();
    ++s_withoutAnimationDepth;
    if (changes)
        changes();
    --s_withoutAnimationDepth;
}

bool View::areAnimationsEnabled() { return s_animationsEnabled; }
void View::setAnimationsEnabled(bool e)
{
    assertMainThread();
    s_animationsEnabled = e;
}
// All three conditions must hold: a block open, not inside performWithoutAnimation, and animations
// globally enabled.
bool View::isInAnimationBlock() { return !blocks().empty() && s_withoutAnimationDepth == 0 && s_animationsEnabled; }

bool View::wantsActions() const { return isInAnimationBlock(); }

// Only the five listed keys animate; other properties change at once even inside a block.
std::shared_ptr<Animation> View::actionForLayer(Layer&, const std::string& key, const AnimationValue& from,
    const AnimationValue& to)
{
    if (!isInAnimationBlock())
        return nullptr;
    static const char* keys[] = { "position", "bounds", "transform", "opacity", "backgroundColor" };
    if (std::none_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; }))
        return nullptr;
    AnimationBlock& block = blocks().back();
    auto a = BasicAnimation::create(key);
    a->fromValue = from;
    a->toValue = to;
    // A zero duration becomes a tiny positive one, so a delayed or zero-length block still yields
    // an animation that carries the delay and reports to the group.
    a->duration = block.duration > 0 ? block.duration : 1e-6;
    a->timingFunction = block.timing;
    // A delayed animation starts in the future. Backwards fill shows the from value until then,
    // instead of jumping to the new value.
    if (block.delay > 0) {
        a->beginTime = mediaTime() + block.delay;
        a->fillMode = FillMode::Backwards;
    }
    if (block.repeat)
        a->repeatCount = std::numeric_limits<double>::infinity();
    a->autoreverses = block.autoreverse;
    auto group = block.group;
    // Each animation enters the block's group and leaves it when stopped, passing whether it
    // finished. The group therefore completes after the last one stops.
    group->enter();
    a->onStop = [group](Animation&, bool finished) { group->leave(finished); };
    return a;
}
