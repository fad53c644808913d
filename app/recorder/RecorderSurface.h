#pragma once
// RecorderSurface: the recorder screen as its gestures, its radial menu and
// inspection window, and automation see it: its hit areas by id, the state
// of its panels and take, and its actions, but none of its views.  The screen
// can rebuild its view tree without these callers changing.
//
// Threading: main thread only.

#include "app/recorder/PreviewFraming.h"
#include "platform/foundation/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioPanel;
class FocusHelperController;
class FunctionViewController;
class GestureRecognizer;
class KXContextMenuView;
class SequencePanel;
class Touch;
class VideoCaptureSessionManager;
class View;

// The screen's hit areas.  A frame is in the coordinates of the area's
// parent: the window's for Screen, the screen's for Interface and Picture,
// the interface's for the others.
enum class RecorderArea {
    Screen,
    Interface,
    Picture,
    ControlPanel,
    FunctionContainer,
    MemorySlotContainer,
    MainHexButtons,
};

// The controls automation presses by name.
enum class RecorderControl { Record, Settings, Clips, PlaySequence, ControlPanel, Info, OverlayClose };

// What the screen shows at a glance.
struct RecorderStatus {
    bool loaded = false;
    bool recordSelected = false;
    // A tap on the record button would reach it: enabled, and nothing (the splash, say) covers it.
    bool recordEnabled = false;
    std::string counter;
    int diskUpdates = 0;
    long framesShown = 0;
    bool splash = false;
    std::string quickZoom;
    // The class presented over the screen, or "none".
    std::string overlay = "none";
    // Of the peeking overlay held; 0 when none is.
    unsigned peekingDisplayState = 0;
    PreviewFraming framing;
    std::optional<Rect> framingGrid;
};

class RecorderSurface {
public:
    virtual ~RecorderSurface() = default;

    // Hit areas.
    virtual Rect frameOfArea(RecorderArea area) const = 0;
    virtual Rect boundsOfArea(RecorderArea area) const = 0;
    // The top of the shown buttons of the hexagon column, in the column's coordinates.
    virtual double topOfShownHexButtons() const = 0;
    virtual EdgeInsets screenSafeAreaInsets() const = 0;
    virtual Point locationOfGesture(const GestureRecognizer& gesture, RecorderArea area) const = 0;
    virtual Point locationOfTouch(const Touch& touch, RecorderArea area) const = 0;
    virtual Point convertPointToScreen(Point point, const View& from) const = 0;
    // Whether `view` is the screen's own view (where its gestures are attached).
    virtual bool isScreenView(const View& view) const = 0;
    // The middle of a control in its window, while the control is there.
    virtual std::optional<Point> windowPointOfControl(RecorderControl control) = 0;
    // Why a tap at that middle would not reach the control now: "splash" while
    // the splash covers the screen, "disabled", "absent", "not on the screen" or "covered by CLASS";
    // empty when the control would take it.
    virtual std::string whyControlTakesNoTap(RecorderControl control) const = 0;
    // Whether `view` is the control or lies inside it (where a touch on it lands).
    virtual bool isWithinControl(const View& view, RecorderControl control) const = 0;
    // Screen: the whole screen; ControlPanel: the panel's block, where a double tap resets.
    virtual void attachGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer, RecorderArea area) = 0;

    // The live picture.
    virtual void insertAbovePicture(const std::shared_ptr<View>& view) = 0;
    // The camera's point of interest under a point of the screen, as the picture shows it.
    virtual Point pictureDevicePointForPoint(Point point) const = 0;
    // Runs `handler` once the first picture shows (never, when one has shown already).
    virtual void whenFirstPictureShows(std::function<void()> handler) = 0;

    // State.
    virtual RecorderStatus recorderStatus() const = 0;
    virtual bool isControlPanelHidden() const = 0;
    virtual bool isMemorySlotContainerViewHidden() const = 0;
    virtual bool isSequenceViewControllerHidden() const = 0;
    virtual bool isAudioControllerHidden() const = 0;
    virtual bool isAudioOptionsHidden() const = 0;
    virtual const std::vector<std::shared_ptr<FunctionViewController>>& functionControllers() const = 0;
    virtual const std::shared_ptr<FunctionViewController>& currentFunctionViewController() const = 0;
    virtual const std::shared_ptr<FunctionViewController>& previousFunctionViewController() const = 0;
    virtual const std::shared_ptr<SequencePanel>& sequenceViewController() const = 0;
    virtual const std::shared_ptr<AudioPanel>& audioController() const = 0;
    virtual std::shared_ptr<VideoCaptureSessionManager> sessionManager() const = 0;
    virtual const std::shared_ptr<KXContextMenuView>& contextMenu() const = 0;
    // Null until the inspection window has been made.
    virtual FocusHelperController* existingFocusHelper() const = 0;
    virtual Rect focusHelperRect() const = 0;

    // Actions.
    virtual void setCurrentFunctionViewController(std::shared_ptr<FunctionViewController> controller) = 0;
    virtual void showControlPanel(bool show, bool animated) = 0;
    virtual void showMemorySlotsViewController(bool show, bool animated) = 0;
    virtual void showMessageHUDWithString(const std::string& text, double duration = 0.75) = 0;
    virtual void resetAllFunctionsToAuto() = 0;
    virtual void lockAllFunctionsToManual() = 0;
    // The quick-zoom factor beside the hexagon column ("" hides it).
    virtual void setMagnifyText(const std::string& text) = 0;
};
