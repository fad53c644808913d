#pragma once
// CustomAspectRatioViewControllerDelegate: hears how the custom-ratio editor
// ended, before it pops itself (the settings table).
// Threading: main thread only.

#include <memory>

class AspectRatio;
class CustomAspectRatioViewController;

class CustomAspectRatioViewControllerDelegate {
public:
    virtual ~CustomAspectRatioViewControllerDelegate() = default;
    // The ratio is stored under its name already.
    virtual void customAspectRatioViewControllerDidSaveNewAspectRatio(
        CustomAspectRatioViewController& editor, const std::shared_ptr<AspectRatio>& ratio) = 0;
    virtual void customAspectRatioViewControllerDidCancel(CustomAspectRatioViewController& editor) = 0;
};
