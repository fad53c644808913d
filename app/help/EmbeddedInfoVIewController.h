#pragma once
// EmbeddedInfoVIewController (the design's spelling, kept): a screen the
// help overlay shows inside its own frame.  It knows the overlay weakly and
// asks it to take the screen away with embeddedViewControllerWantsToClose.
//
// Threading: main thread only.

#include <memory>

class InfoViewController;

class EmbeddedInfoVIewController {
public:
    virtual ~EmbeddedInfoVIewController() = default;
    virtual std::weak_ptr<InfoViewController> parentInfoController() const = 0;
    virtual void setParentInfoController(std::weak_ptr<InfoViewController> controller) = 0;
};
