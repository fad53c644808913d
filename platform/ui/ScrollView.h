#pragma once
// ScrollView: a view whose bounds origin (the content offset) moves over a
// larger content area.  A pan drags the content (rubber-banding past the
// edges), a release flings it on with inertia to a resting place that the
// delegate may replace, past-the-edge content bounces back, paging rests on
// whole pages, and the wheel or a trackpad scrolls and then comes to rest
// through the same path as a released drag.  All motion runs on a 60 Hz
// timer of the run loop's clock and is a function of elapsed time, so a test
// on the virtual clock samples it in flight.
//
// The pan is an ordinary recogniser (`panGestureRecognizer`) that other
// recognisers may share or veto through its delegate.  A scroll view that
// scrolls along one axis only never begins its pan on a movement mostly
// along the other, so a horizontal strip inside a vertical list and the list
// each keep their own pans.
//
// Ownership: the scroll view owns its pan and indicators; the delegate is weak.
// Threading: main thread only.

#include "platform/ui/View.h"

#include <memory>

class CompletionGroup;
class PanGestureRecognizer;
class ScrollView;
class Timer;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) { }
    virtual void scrollViewWillBeginDragging(ScrollView&) { }
    // `velocity` in points per second of the content; the content comes to
    // rest exactly at `targetContentOffset` (kept inside the scrollable range).
    virtual void scrollViewWillEndDragging(ScrollView&, Point velocity, Point& targetContentOffset) { }
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) { }
    virtual void scrollViewDidEndDecelerating(ScrollView&) { }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) { }
};

class ScrollView : public View {
public:
    static std::shared_ptr<ScrollView> create(const Rect& frame = {});
    ~ScrollView() override;

    // Deceleration per millisecond of a fling: normal and fast rates.
    static constexpr double DecelerationRateNormal = 0.998;
    static constexpr double DecelerationRateFast = 0.99;

    Point contentOffset() const { return bounds().origin; }
    // Moves at once; stops any deceleration or scrolling animation.
    void setContentOffset(Point offset);
    // Animated offsets join the current Transaction's completion.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return m_contentSize; }
    // An explicit size; without one the size comes from the subviews laid out by constraints.
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(EdgeInsets insets);
    // The smallest and largest offsets at rest.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    double decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(double rate) { m_decelerationRate = rate; }
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool p) { m_pagingEnabled = p; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool b) { m_bounces = b; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool b) { m_alwaysBounceVertical = b; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool b) { m_alwaysBounceHorizontal = b; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool e);
    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool s);
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
    void setShowsHorizontalScrollIndicator(bool s);

    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_motion == Motion::Decelerating || m_motion == Motion::Bouncing; }
    bool isTracking() const { return m_dragging; }

    std::weak_ptr<ScrollViewDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { m_delegate = std::move(d); }
    PanGestureRecognizer& panGestureRecognizer() const;
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizerShared() const;

    // Whether the content can move along each axis (with bouncing allowed).
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    bool handleScrollWheel(Point delta) override;
    std::string className() const override { return "ScrollView"; }

protected:
    explicit ScrollView(const Rect& frame);
    // Called after every change of the offset, before the delegate hears of it.
    virtual void didChangeContentOffset() { }
    // Subclasses that compute their content size say so here (tables, collections).
    void setContentSizeFromSubclass(Size size);
    // Whether the finger now down landed on moving content and stopped it
    // (its tap then only stops the content).
    bool touchStoppedMotion() const { return m_touchStoppedMotion; }

private:
    enum class Motion { None, Decelerating, Bouncing, Animating };
    class Pan;
    void handlePan();
    void touchDown();
    void endDragging(Point velocity);
    Point restingOffsetFor(Point target) const;
    Point rubberBanded(Point raw) const;
    void applyOffset(Point offset);
    void startMotion(Motion kind, Point to, double duration);
    void stepMotion();
    void stopMotion(bool finished);
    void finishWheel();
    void flashIndicators();
    void placeIndicators();

    std::shared_ptr<Pan> m_pan;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
    Size m_contentSize;
    bool m_contentSizeExplicit = false;
    EdgeInsets m_contentInset;
    double m_decelerationRate = DecelerationRateNormal;
    bool m_pagingEnabled = false;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_scrollEnabled = true;
    bool m_showsVertical = true;
    bool m_showsHorizontal = true;
    bool m_dragging = false;
    bool m_touchStoppedMotion = false;
    Point m_dragStartOffset;

    Motion m_motion = Motion::None;
    Point m_motionFrom;
    Point m_motionTo;
    double m_motionStart = 0;
    double m_motionDuration = 0;
    std::shared_ptr<Timer> m_motionTimer;
    std::shared_ptr<CompletionGroup> m_motionGroup;

    struct WheelSample {
        double time;
        Point delta;
    };
    std::vector<WheelSample> m_wheelSamples;
    bool m_wheelScrolling = false;
    std::shared_ptr<Timer> m_wheelTimer;

    std::shared_ptr<View> m_verticalIndicator;
    std::shared_ptr<View> m_horizontalIndicator;
    std::shared_ptr<Timer> m_indicatorTimer;
    bool m_indicatorsShown = false;
};
