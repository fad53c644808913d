#pragma once
// QVMSwipeableCell: a table cell whose content slides sideways under the
// finger to reveal a view beneath: the right-hand view (a leftward swipe)
// can stay open; the left-hand view (a rightward swipe) is a swipe-to-act
// that always springs back, a full drag onto it closing "from the left".
// The offset (points the content is pushed left; negative shows the left
// view) lives in two constraints of the content view.  Every stage goes to
// the optional delegate and to hooks subclasses override.
//
// Reuse returns the cell to closed at once: the running animation stops,
// the opening and closing flags clear, and animations begun before the reuse
// complete without effect, so a reused cell never opens late nor reports a
// row it no longer shows.
//
// Ownership: the cell holds its pan and constraints; outlets and delegate are weak.
// Threading: main thread only.

#include "app/toolkit/QVMSwipeableCellDelegate.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TableViewCell.h"

#include <functional>
#include <memory>
#include <vector>

class Label;
class PanGestureRecognizer;

class QVMSwipeableCell : public TableViewCell, public GestureRecognizerDelegate {
public:
    static std::shared_ptr<QVMSwipeableCell> create(std::string reuseIdentifier = {});

    // Outlets: a builder sets them, then calls awakeFromNib.
    std::vector<std::shared_ptr<Label>>& highlightLabels() { return m_highlightLabels; }
    std::shared_ptr<View> swipeableContentView() const { return m_swipeableContentView.lock(); }
    void setSwipeableContentView(const std::shared_ptr<View>& v) { m_swipeableContentView = v; }
    std::shared_ptr<View> highlightView() const { return m_highlightView.lock(); }
    void setHighlightView(const std::shared_ptr<View>& v) { m_highlightView = v; }
    std::shared_ptr<View> underlyingRightView() const { return m_underlyingRightView.lock(); }
    void setUnderlyingRightView(const std::shared_ptr<View>& v) { m_underlyingRightView = v; }
    std::shared_ptr<View> underlyingLeftView() const { return m_underlyingLeftView.lock(); }
    void setUnderlyingLeftView(const std::shared_ptr<View>& v) { m_underlyingLeftView = v; }

    bool cannotOpenFromLeft() const { return m_cannotOpenFromLeft; }
    void setCannotOpenFromLeft(bool c) { m_cannotOpenFromLeft = c; }
    bool cannotOpenFromRight() const { return m_cannotOpenFromRight; }
    void setCannotOpenFromRight(bool c) { m_cannotOpenFromRight = c; }
    bool bouncesOpen() const { return m_bouncesOpen; }
    void setBouncesOpen(bool b) { m_bouncesOpen = b; }
    bool bouncesClosed() const { return m_bouncesClosed; }
    void setBouncesClosed(bool b) { m_bouncesClosed = b; }
    std::weak_ptr<QVMSwipeableCellDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<QVMSwipeableCellDelegate> d) { m_delegate = std::move(d); }

    bool isOpening() const { return m_isOpening; }
    bool isClosing() const { return m_isClosing; }
    bool isOpen() const { return m_isOpen; }
    // The current offset (the trailing constraint's constant).
    double offset() const;

    double underlyingRightViewWidth() const;
    double underlyingLeftViewWidth() const;
    double underlyingRightViewOpeningThreshold() const { return underlyingRightViewWidth() / 3; }
    double underlyingRightViewClosingThreshold() const { return underlyingRightViewWidth() - underlyingRightViewOpeningThreshold(); }

    virtual void awakeFromNib();
    void configureSwipeableCell();
    void updateConstraints() override;
    void prepareForReuse() override;

    void openCell(bool animated, bool notifyDelegate);
    void closeCell(bool animated, bool notifyDelegate);
    bool canOpen();
    void setConstraintsToShowUnderlyingRightView(bool animated, bool notifyDelegateDidOpen);
    // The design spells it so; kept for its callers.
    void resetConstraintContstantsToZero(bool animated, bool notifyDelegateDidClose, bool fromLeft);
    void setPanningConstraintsWithRightConstant(double constant);
    using View::updateConstraintsIfNeeded;
    void updateConstraintsIfNeeded(bool animated, bool bounce, std::function<void(bool finished)> completion);
    void panThisCell(PanGestureRecognizer& recognizer);
    PanGestureRecognizer* panRecognizer() const { return m_pan.get(); }

    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other) override;
    std::string className() const override { return "QVMSwipeableCell"; }

protected:
    explicit QVMSwipeableCell(std::string reuseIdentifier);
    // Hooks for subclasses, sent to the cell itself.
    virtual void willBeginDragging() { }
    virtual void willOpen() { }
    virtual void willClose() { }
    virtual void isPartOpenFromRight(bool fromRight, double amount) { }
    // Declared by the design and never sent.
    virtual void didOpen() { }
    virtual void didClose() { }

private:
    std::vector<std::shared_ptr<Label>> m_highlightLabels;
    std::weak_ptr<View> m_swipeableContentView;
    std::weak_ptr<View> m_highlightView;
    std::weak_ptr<View> m_underlyingRightView;
    std::weak_ptr<View> m_underlyingLeftView;
    bool m_cannotOpenFromLeft = false;
    bool m_cannotOpenFromRight = false;
    bool m_bouncesOpen = false;
    bool m_bouncesClosed = false;
    std::weak_ptr<QVMSwipeableCellDelegate> m_delegate;

    bool m_isOpening = false;
    bool m_isClosing = false;
    bool m_isOpen = false;
    bool m_panStartClosed = true;
    Point m_panStartPoint;
    bool m_isPanningHorizontally = false;
    double m_startingRightLayoutConstraintConstant = 0;
    std::shared_ptr<LayoutConstraint> m_contentViewRightConstraint;
    std::shared_ptr<LayoutConstraint> m_contentViewLeftConstraint;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    // Bumped by reuse: animations of an earlier generation finish without effect.
    unsigned m_generation = 0;
};
