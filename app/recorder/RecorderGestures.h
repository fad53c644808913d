#pragma once
// RecorderGestures: the gestures on the recorder's live picture and the
// zones that give them their meaning.  Swipes open and close the panels and
// step through the camera functions, double taps reset or lock every
// function or step through quick zoom, a long press opens the radial menu
// (or clears the memory slots in their duration band), a two-finger long
// press resets everything, and taps and pinches steer the inspection window.
// Every zone is recomputed from the current frames at each gesture.
//
// A swipe takes no touch that begins on a control, table or scroll view, so
// a quick drag of a slider stays the slider's; a long press takes none that
// begins on a button, text field, table or a slider's thumb, so holding a
// button never opens the menu, but one held on a panel's slider track does.
//
// Ownership: owned by the recorder screen, which it reaches weakly and only
// as a RecorderSurface; the recognisers live on the screen's views.
// Threading: main thread only.

#include "platform/foundation/Geometry.h"
#include "platform/ui/GestureRecognizer.h"

#include <memory>
#include <string>
#include <vector>

class RecorderSurface;
class LongPressGestureRecognizer;
class PinchGestureRecognizer;
class SwipeGestureRecognizer;
class TapGestureRecognizer;

class RecorderGestures final : public GestureRecognizerDelegate, public std::enable_shared_from_this<RecorderGestures> {
public:
    static std::shared_ptr<RecorderGestures> create(std::weak_ptr<RecorderSurface> screen);

    // Attaches the recognisers to the screen's views.
    void configureGestureRecognizers();

    // Zones: interface coordinates, but for focusHelperRect (the screen view's).
    Rect controlPanelRect() const;
    Rect functionControllerRect() const;
    Rect memorySlotDurationRect() const;
    Rect memorySlotRect() const;
    Rect changeFunctionRect() const;
    Rect quickZoomRect() const;
    Rect focusHelperRect() const;
    Rect extendedSafeAreaLeftFromRect(const Rect& rect) const;
    Rect extendedSafeAreaRightFromRect(const Rect& rect) const;
    Rect extendedSafeAreaLeftAndRightFromRect(const Rect& rect) const;
    bool isGestureInInterfaceRect(const GestureRecognizer& gesture, const Rect& rect) const;
    bool isGestureInPreviewRect(const GestureRecognizer& gesture, const Rect& rect) const;

    void swipeDownGesture(GestureRecognizer& gesture);
    void swipeUpGesture(GestureRecognizer& gesture);
    void swipeLeftGesture(GestureRecognizer& gesture);
    void swipeRightGesture(GestureRecognizer& gesture);
    void longpressGesture(GestureRecognizer& gesture);
    void longpressTwoFingerGesture(GestureRecognizer& gesture);
    // The misspelling is the design's name.
    void doubleTapGesutre(GestureRecognizer& gesture);
    void singleTapGesture(GestureRecognizer& gesture);
    void pinchGesture(GestureRecognizer& gesture);

    void nextActiveFunction();
    void previousActiveFunction();
    // The quick-zoom step after `current` for the settings' steps: 0 is off.
    static float nextQuickZoomStep(float current, float step1, float step2);
    void quickZoom();
    double currentZoomFactor() const { return m_currentZoomFactor; }
    double originalZoomFactor() const { return m_originalZoomFactor; }

    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) override;
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override
    {
        return false;
    }

    const std::shared_ptr<TapGestureRecognizer>& singleTapRecognizer() const { return m_singleTapGesture; }
    const std::shared_ptr<TapGestureRecognizer>& doubleTapRecognizer() const { return m_doubleTapGesture; }
    const std::shared_ptr<LongPressGestureRecognizer>& longpressRecognizer() const { return m_longpressGesture; }

private:
    explicit RecorderGestures(std::weak_ptr<RecorderSurface> screen);
    void logInterface(const std::string& type) const;
    void logFunctionality(const std::string& type, bool recordingTwin) const;
    void selectFunction(long start, int step, int tries);

    std::weak_ptr<RecorderSurface> m_screen;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    std::shared_ptr<TapGestureRecognizer> m_singleTapGesture;
    std::shared_ptr<TapGestureRecognizer> m_doubleTapGesture;
    std::shared_ptr<LongPressGestureRecognizer> m_longpressGesture;
    // The double tap in the control panel, which resets every function.
    std::shared_ptr<TapGestureRecognizer> m_controlPanelDoubleTap;
    double m_currentZoomFactor = 0;
    double m_originalZoomFactor = 1;
};
