#pragma once
// KXContextMenuView: the radial menu a long press opens on the live picture.
// Round item buttons fan out on an arc around the finger, away from a near
// screen edge; a thin red ring with a white dot marks the press point.  The
// owner forwards its long press (`longPressDetected`): moving the finger over
// an item highlights it (it grows and moves outward), releasing on it
// chooses it.  A delegate that answers true on a choice keeps the ring
// pulsing until it runs the completion; otherwise the items fly back and the
// ring shrinks away.  The owner keeps one menu and reuses it for every press.
//
// A cancelled or failed press ends as a release on no item, and a touch on
// the menu view itself closes it, so the menu never stays "showing" without a
// finger.
//
// Ownership: the data source and delegate are not retained.  The view puts
// itself into the key window while it shows and leaves it when closed.
// Threading: main thread only.

#include "app/recorder/KXContextOverlayViewDataSource.h"
#include "app/recorder/KXContextOverlayViewDelegate.h"
#include "app/recorder/KXMenuItemLocation.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <vector>

class GestureRecognizer;
class Layer;
class LongPressGestureRecognizer;
class ShapeLayer;

class KXContextMenuView : public View {
public:
    static std::shared_ptr<KXContextMenuView> create();

    static constexpr double ItemSize = 45;
    static constexpr double ImageSize = 30;
    static constexpr double DefaultRadius = 90;
    // The item's half diagonal (22.5 x sqrt 2), which sets the arc per item.
    static constexpr double ItemHalfDiagonal = 31.81980515339464;

    // Available to the owner; the menu itself does not use it.
    const std::shared_ptr<LongPressGestureRecognizer>& longPressRecognizer() const { return m_longPressRecognizer; }
    void setLongPressRecognizer(std::shared_ptr<LongPressGestureRecognizer> r) { m_longPressRecognizer = std::move(r); }

    std::weak_ptr<KXContextOverlayViewDataSource> dataSource() const { return m_dataSource; }
    // Reloads the items.
    void setDataSource(std::weak_ptr<KXContextOverlayViewDataSource> dataSource);
    std::weak_ptr<KXContextOverlayViewDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<KXContextOverlayViewDelegate> delegate) { m_delegate = std::move(delegate); }
    // 0: press, drag and release to choose; 1: release first, then tap an item.
    long menuActionType() const { return m_menuActionType; }
    void setMenuActionType(long type) { m_menuActionType = type; }

    bool isShowing() const { return m_isShowing; }
    bool isPaning() const { return m_isPaning; }
    Point longPressLocation() const { return m_longPressLocation; }
    Point currentLocation() const { return m_currentLocation; }
    const std::vector<std::shared_ptr<Layer>>& menuItems() const { return m_menuItems; }
    const std::vector<KXMenuItemLocation>& itemLocations() const { return m_itemLocations; }
    double radius() const { return m_radius; }
    void setRadius(double r) { m_radius = r; }
    double arcAngle() const { return m_arcAngle; }
    double angleBetweenItems() const { return m_angleBetweenItems; }
    long prevIndex() const { return m_prevIndex; }
    void setPrevIndex(long index);
    bool shouldWaitForCallBack() const { return m_shouldWaitForCallBack; }
    bool waitingForCallBack() const { return m_waitingForCallBack; }
    Color itemBGColor() const { return m_itemBGColor; }
    Color itemBGHighlightedColor() const { return m_itemBGHighlightedColor; }
    ShapeLayer* circleLayer() const { return m_circleLayer.get(); }
    ShapeLayer* dotLayer() const { return m_dotLayer.get(); }

    void reloadData();
    void longPressDetected(GestureRecognizer& recognizer);
    void dismissWithSelectedIndexForMenuAtPoint(Point point);
    void hideMenu();
    void layoutMenuItems();
    Point locationForItemAtIndex(long index) const;
    double itemAngleAtIndex(long index) const;
    Point bearingPointForPressLocation() const;
    // In (0, 2pi], from `start` towards `end`.  The misspelling is the design's name.
    static double angleBeweenStartinPoint(Point start, Point end);
    // The smaller turn between two angles, in [0, pi].
    static double angularDistance(double a, double b);
    void highlightMenuItemForPoint();
    void resetPreviousSelection();
    long indexOfClosestMatchAtPoint(Point point) const;
    void animateMenu(bool show);
    void pulsingCircleAnimation();
    void closingCircleAnimation();
    void createCircleLayer();
    double calculateRadius() const;
    static double validaAngle(double angle);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    // While it only plays its closing animation the menu lets touches through.
    std::shared_ptr<View> hitTest(Point point, const Event* event) override;
    std::string className() const override { return "KXContextMenuView"; }

protected:
    explicit KXContextMenuView(const Rect& frame);

private:
    std::shared_ptr<Layer> layerWithImage(std::shared_ptr<const Image> image) const;
    void showInKeyWindow();
    void leaveSuperview();
    void itemAnimationDidStart(long index, bool show);
    void itemAnimationDidStop(long index, bool show);
    long itemCount() const { return static_cast<long>(m_menuItems.size()); }

    std::shared_ptr<LongPressGestureRecognizer> m_longPressRecognizer;
    std::weak_ptr<KXContextOverlayViewDataSource> m_dataSource;
    std::weak_ptr<KXContextOverlayViewDelegate> m_delegate;
    bool m_isPaning = false;
    Point m_longPressLocation;
    Point m_currentLocation;
    std::vector<std::shared_ptr<Layer>> m_menuItems;
    double m_radius = DefaultRadius;
    double m_arcAngle = 1.5707963267948966;
    double m_angleBetweenItems = 0;
    std::vector<KXMenuItemLocation> m_itemLocations;
    long m_prevIndex = -1;
    Color m_itemBGHighlightedColor = Color::redColor();
    Color m_itemBGColor = Color::whiteColor();
    std::shared_ptr<ShapeLayer> m_circleLayer;
    std::shared_ptr<ShapeLayer> m_dotLayer;
    bool m_shouldWaitForCallBack = false;
    bool m_waitingForCallBack = false;
    long m_menuActionType = 0;
    bool m_isShowing = false;
    // Counts the menu's openings, so a late close of an earlier one leaves a newer one alone.
    std::uint64_t m_generation = 0;
};
