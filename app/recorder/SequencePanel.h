#pragma once
// SequencePanel: what the recorder screen and the camera-function
// controllers ask of the sequence panel, where the active function's
// automation sequence is edited.  The panel attaches to the screen through
// CameraRecorderViewController::setSequenceViewController, which makes the
// screen its delegate and, when the panel is also a ViewController, embeds
// its view in the screen's sequence container.  The screen slides the
// container; the panel slides its own options drawer.
//
// Threading: main thread only.

#include <functional>
#include <memory>

class FunctionViewController;
class SequenceViewControllerDelegate;

class SequencePanel {
public:
    // Receives whether the drawer's animation ran to its end.
    using DrawCompletion = std::function<void(bool finished)>;

    virtual ~SequencePanel() = default;

    virtual void setDelegate(std::weak_ptr<SequenceViewControllerDelegate> delegate) = 0;
    virtual void setActiveFunctionController(std::shared_ptr<FunctionViewController> controller) = 0;
    // Told before the panel slides in and before it slides out.
    virtual void willShow() = 0;
    virtual void willHide() = 0;
    // The completion may be null.
    virtual void openOptionsDraw(bool animated, DrawCompletion completion) = 0;
    virtual void closeOptionsDraw(bool animated, DrawCompletion completion) = 0;
    // The active function's steps changed behind the panel's back.
    virtual void refreshSequenceTable() = 0;
};
