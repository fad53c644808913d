#pragma once
// FocusHelperView: the inspection window's view: the magnified picture with a
// thin edge, and the mode's name in a box in one corner, turned and mirrored
// as the camera's picture is.  The recorder makes it, hands it to the
// window's engine (FocusHelperController, which keeps it) and puts `view()`
// above the preview; the engine says what shows, this lays it out.
//
// Threading: main thread only.

#include "app/core/capture/FocusHelperDisplay.h"

#include <memory>
#include <vector>

class FocusHelperController;
class Label;
class LayoutConstraint;
class View;

class FocusHelperView final : public FocusHelperDisplay {
public:
    static std::shared_ptr<FocusHelperView> create();
    // The view attached to an engine; null when it has none or another kind.
    static FocusHelperView* of(const FocusHelperController& controller);

    const std::shared_ptr<View>& view() const { return m_view; }
    Label* infoLabel() const { return m_infoLabel.get(); }
    View* infoView() const { return m_infoView.get(); }

    // FocusHelperDisplay.
    void showModeName(const std::string& name) override;
    void setDisplayHidden(bool hidden) override;
    void moveToFrame(const Rect& frame) override;
    void turn(CaptureVideoOrientation orientation, bool mirrored) override;
    void setModeNameOffset(Point offset) override;
    Size pixelSize() const override;
    void showPicture(std::shared_ptr<PixelBuffer> picture) override;

private:
    FocusHelperView();

    std::shared_ptr<View> m_view;
    std::shared_ptr<View> m_infoView;
    std::shared_ptr<Label> m_infoLabel;
    std::vector<std::shared_ptr<LayoutConstraint>> m_infoConstraints;
    std::shared_ptr<LayoutConstraint> m_infoWidth;
    std::shared_ptr<LayoutConstraint> m_infoHeight;
};
