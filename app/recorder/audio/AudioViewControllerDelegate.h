#pragma once
// AudioViewControllerDelegate: the owner of the audio panel, which slides
// the whole panel in and out when the panel asks and says whether it is off
// screen.  A completion runs once the slide has ended; it may be null.
// Threading: main thread only.

#include <functional>

class AudioPanel;

class AudioViewControllerDelegate {
public:
    virtual ~AudioViewControllerDelegate() = default;
    virtual void audioViewControllerWantsToHide(AudioPanel& panel, bool animated, std::function<void()> completion) = 0;
    virtual void audioViewControllerWantsToShow(AudioPanel& panel, bool animated, std::function<void()> completion) = 0;
    virtual bool audioViewControllerIsHidden(AudioPanel& panel) = 0;
};
