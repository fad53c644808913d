#pragma once
// View: a rectangle of the interface in a tree of views, backed by a layer.
// It has a frame in its superview, bounds in its own coordinates, a centre
// and a transform; it lays out its subviews (from anchor constraints by
// default), draws on demand with drawRect, is hit-tested and handles touches
// and gesture recognisers.  Changes of frame, bounds, centre, transform, alpha
// and background colour made inside `View::animate` animate.
//
// Ownership: a view holds its subviews, its layer, its constraints (those it
// is the first item of) and its gesture recognisers; superview and window are
// back references.
// Threading: main thread only.

#include "platform/foundation/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TimingFunction.h"

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class GestureRecognizer;
class GraphicsContext;
class Image;
class Layer;
class ViewController;
class Window;

enum class ContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
    TopLeft, TopRight, BottomLeft, BottomRight
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct ViewAnimationOptions {
    AnimationCurve curve = AnimationCurve::EaseInOut;
    // Use a custom cubic Bézier instead of the curve (may overshoot).
    std::optional<TimingFunction> timingFunction;
    bool allowUserInteraction = false;
    bool repeat = false;
    bool autoreverse = false;
    bool transitionCrossDissolve = false;
};

// Autoresizing: which margins and sizes follow the superview's size changes.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

class View : public Responder, public LayerDelegate, public std::enable_shared_from_this<View> {
public:
    static std::shared_ptr<View> create(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry.
    Rect frame() const;
    void setFrame(const Rect& r);
    Rect bounds() const;
    void setBounds(const Rect& r);
    Point center() const;
    void setCenter(Point p);
    // The box before the transform: where bounds and centre put it, as
    // constraints see it.
    Rect untransformedFrame() const;
    void setUntransformedFrame(const Rect& r);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);

    // Appearance.
    double alpha() const;
    void setAlpha(double a);
    bool isHidden() const;
    void setHidden(bool h);
    bool clipsToBounds() const;
    void setClipsToBounds(bool c);
    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> c);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool o) { m_opaque = o; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode m);
    std::optional<Color> tintColor() const;
    void setTintColor(std::optional<Color> c);
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool e) { m_userInteractionEnabled = e; }
    bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool e) { m_multipleTouchEnabled = e; }
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    std::shared_ptr<View> viewWithTag(int tag);
    // The name automation and end-to-end tests find this view by.
    const std::string& accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string id) { m_accessibilityIdentifier = std::move(id); }
    Layer& layer() const { return *m_layer; }
    std::shared_ptr<Layer> layerShared() const { return m_layer; }

    // Tree.
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOf(const View* ancestor) const;
    Window* window() const;
    // The controller whose root view this is, if any.
    ViewController* viewController() const { return m_viewController; }
    void setViewController(ViewController* c) { m_viewController = c; }
    // Whether this view covers what lies beneath it for gestures: a touch that
    // lands on it reaches the recognisers of this view and of its subviews,
    // never those of its superviews.  The root view of a presented controller
    // always covers (a screen shown over another keeps the other's gestures
    // out of its touches); a card or drawer laid over its screen says so itself.
    bool coversGesturesBeneath() const;
    void setCoversGesturesBeneath(bool covers) { m_coversGesturesBeneath = covers; }

    // Hooks for subclasses.
    virtual void willMoveToSuperview(View* newSuperview) { }
    virtual void didMoveToSuperview() { }
    virtual void willMoveToWindow(Window* newWindow) { }
    virtual void didMoveToWindow();
    virtual void didAddSubview(View*) { }
    virtual void willRemoveSubview(View*) { }

    // Layout.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    // Places subviews from their constraints; override and call the base first.
    virtual void layoutSubviews();
    // Makes or changes constraints before the layout pass that needs them
    // (once at first, then after setNeedsUpdateConstraints).
    virtual void updateConstraints() { }
    void setNeedsUpdateConstraints();
    void updateConstraintsIfNeeded();
    virtual Size intrinsicContentSize() const { return { NoIntrinsicMetric, NoIntrinsicMetric }; }
    void invalidateIntrinsicContentSize();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    static constexpr double NoIntrinsicMetric = -1;
    bool translatesAutoresizingMaskIntoConstraints() const { return m_translatesAutoresizing; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t);
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned m) { m_autoresizingMask = m; }
    EdgeInsets safeAreaInsets() const;
    void setSafeAreaInsets(EdgeInsets insets);
    std::vector<std::shared_ptr<LayoutConstraint>> constraints() const;
    void addConstraint(std::shared_ptr<LayoutConstraint> c) { c->setActive(true); }
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& c) { c->setActive(false); }

    LayoutAnchor leadingAnchor() { return { shared_from_this(), LayoutAttribute::Leading }; }
    LayoutAnchor trailingAnchor() { return { shared_from_this(), LayoutAttribute::Trailing }; }
    LayoutAnchor leftAnchor() { return { shared_from_this(), LayoutAttribute::Left }; }
    LayoutAnchor rightAnchor() { return { shared_from_this(), LayoutAttribute::Right }; }
    LayoutAnchor topAnchor() { return { shared_from_this(), LayoutAttribute::Top }; }
    LayoutAnchor bottomAnchor() { return { shared_from_this(), LayoutAttribute::Bottom }; }
    LayoutAnchor widthAnchor() { return { shared_from_this(), LayoutAttribute::Width }; }
    LayoutAnchor heightAnchor() { return { shared_from_this(), LayoutAttribute::Height }; }
    LayoutAnchor centerXAnchor() { return { shared_from_this(), LayoutAttribute::CenterX }; }
    LayoutAnchor centerYAnchor() { return { shared_from_this(), LayoutAttribute::CenterY }; }
    // Anchors of the safe area (the bounds less the safe-area insets).
    LayoutAnchor safeAreaAnchor(LayoutAttribute a) { return { shared_from_this(), a, true }; }
    // Pins this view to all four edges of `other` (normally its superview).
    std::vector<std::shared_ptr<LayoutConstraint>> pinToEdges(View& other);

    // Drawing.
    void setNeedsDisplay();
    // Override to draw the view's content in bounds coordinates.
    virtual void drawRect(GraphicsContext& context, const Rect& rect);
    // A picture of the view as it is on screen now (after a layout pass).
    std::shared_ptr<const Image> snapshotImage();

    // Makes the first responder resign when it is this view or inside it
    // (so an editing text field lets the keyboard go); true when none is
    // left editing here.  `force` makes it resign even when it would refuse.
    bool endEditing(bool force);

    // Hit-testing and coordinates.
    virtual std::shared_ptr<View> hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;
    // Hidden, non-interactive or nearly transparent views take no touches.
    virtual bool canReceiveTouches() const;
    Point convertPointToView(Point p, const View* view) const;
    Point convertPointFromView(Point p, const View* view) const;
    Rect convertRectToView(const Rect& r, const View* view) const;
    Rect convertRectFromView(const Rect& r, const View* view) const;
    Point convertPointToWindow(Point p) const;
    Point convertPointFromWindow(Point p) const;
    // Maps this view's bounds coordinates into the root of its tree.
    AffineTransform transformToRoot() const;

    // Gesture recognisers.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestureRecognizers; }
    // Asked before a recogniser of an ancestor begins; a control says no to taps on itself.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    // A wheel or trackpad scroll over this view, in notches (fractions from a
    // trackpad); answers whether the view took it (else its superview is asked).
    virtual bool handleScrollWheel(Point delta) { return false; }

    Responder* nextResponder() const override;

    // Animations.
    static void animate(double duration, const std::function<void()>& animations,
        std::function<void(bool finished)> completion = nullptr);
    static void animate(double duration, double delay, ViewAnimationOptions options, const std::function<void()>& animations,
        std::function<void(bool finished)> completion = nullptr);
    static void animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
        ViewAnimationOptions options, const std::function<void()>& animations,
        std::function<void(bool finished)> completion = nullptr);
    // Cross-dissolves `view` from its current look to the look after `animations`.
    static void transition(View& view, double duration, ViewAnimationOptions options, const std::function<void()>& animations,
        std::function<void(bool finished)> completion = nullptr);
    static void performWithoutAnimation(const std::function<void()>& changes);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    static bool isInAnimationBlock();

    // LayerDelegate.
    bool drawLayer(Layer& layer, GraphicsContext& context) override;
    bool wantsActions() const override;
    std::shared_ptr<Animation> actionForLayer(Layer& layer, const std::string& key, const AnimationValue& from,
        const AnimationValue& to) override;

    // Appearance registry support: a style is applied once when the view first enters a window.
    bool appearanceApplied() const { return m_appearanceApplied; }
    void setAppearanceApplied(bool a) { m_appearanceApplied = a; }
    virtual std::string className() const { return "View"; }

protected:
    explicit View(const Rect& frame = {}, std::shared_ptr<Layer> layer = nullptr);

private:
    friend class LayoutConstraint;
    void notifyWindowChange(Window* newWindow);
    void autoresizeSubviews(Size oldSize);
    void solveConstraints();

    std::shared_ptr<Layer> m_layer;
    View* m_superview = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    ViewController* m_viewController = nullptr;
    std::optional<Color> m_backgroundColor;
    std::optional<Color> m_tintColor;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    bool m_opaque = false;
    bool m_userInteractionEnabled = true;
    bool m_coversGesturesBeneath = false;
    bool m_multipleTouchEnabled = false;
    int m_tag = 0;
    std::string m_accessibilityIdentifier;
    bool m_needsLayout = true;
    bool m_needsUpdateConstraints = true;
    bool m_inLayout = false;
    bool m_translatesAutoresizing = true;
    unsigned m_autoresizingMask = AutoresizingNone;
    std::optional<EdgeInsets> m_safeAreaInsets;
    bool m_baseDrawCalled = false;
    bool m_appearanceApplied = false;
    std::vector<std::shared_ptr<LayoutConstraint>> m_ownedConstraints;
    std::vector<std::weak_ptr<LayoutConstraint>> m_referencingConstraints;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestureRecognizers;
};

// Makes a view of a subclass whose constructor is accessible to the caller.
template<typename T, typename... Args> std::shared_ptr<T> makeView(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...));
}
