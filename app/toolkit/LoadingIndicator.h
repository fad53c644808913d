#pragma once
// LoadingIndicator: the activity indicator: three hexagons side by side that
// grow and shrink one after the other in a repeating wave.  It is sized by
// one number (each hexagon's square cell), shown centred over a view, and
// asked to hide, which it does at the end of the running wave before calling
// back once.  Built by the view builder registered under its nib name
// (registerNib, once at launch).
//
// A wave: every hexagon grows over 0.7 s, the second starting 0.16 s and the
// third 0.32 s after the first, and each shrinks over 0.7 s as soon as it has
// grown; the next wave starts 0.1 s after the third has shrunk.
//
// Ownership: the host view holds a shown indicator; the waves hold it weakly.
// Threading: main thread only.

#include "platform/ui/View.h"

#include <array>
#include <functional>
#include <memory>

class LoadingIndicator : public View {
public:
    static constexpr const char* NibName = "LoadingIndicator";
    static constexpr double GrowDuration = 0.7;
    static constexpr double ShrinkDuration = 0.7;
    static constexpr std::array<double, 3> GrowDelays { 0, 0.16, 0.32 };
    static constexpr double PauseBetweenWaves = 0.1;

    static void registerNib();
    // The registered indicator at `size`, or nothing when none is registered.
    static std::shared_ptr<LoadingIndicator> loadingIndicatorOfSize(double size);

    LayoutConstraint* hex1Width() const { return m_widths[0].get(); }
    LayoutConstraint* hex1Height() const { return m_heights[0].get(); }
    LayoutConstraint* hex2Width() const { return m_widths[1].get(); }
    LayoutConstraint* hex2Height() const { return m_heights[1].get(); }
    LayoutConstraint* hex3Width() const { return m_widths[2].get(); }
    LayoutConstraint* hex3Height() const { return m_heights[2].get(); }
    View* hexView1() const { return m_hexViews[0].get(); }
    View* hexView2() const { return m_hexViews[1].get(); }
    View* hexView3() const { return m_hexViews[2].get(); }

    double size() const { return m_size; }
    // The frame becomes 3 × size by size at the origin, the hexagons collapsed.
    void setSize(double size);
    bool shouldHide() const { return m_shouldHide; }

    // Shows over the root view of the application's main window.
    void show();
    // Centred on the middle of the view's bounds, then waves until hidden.
    void showInView(const std::shared_ptr<View>& view);
    // Leaves at the end of the running wave, then calls `completion` once.
    void hideWithCompletion(std::function<void()> completion);
    void animateConstraints();

    void layoutSubviews() override;
    std::string className() const override { return "LoadingIndicator"; }

protected:
    LoadingIndicator();

private:
    static std::shared_ptr<LoadingIndicator> build();
    void shrinkHexagon(std::size_t index);
    void waveDidEnd();

    std::array<std::shared_ptr<View>, 3> m_cells;
    std::array<std::shared_ptr<View>, 3> m_hexViews;
    std::array<std::shared_ptr<LayoutConstraint>, 3> m_widths;
    std::array<std::shared_ptr<LayoutConstraint>, 3> m_heights;
    double m_size = 0;
    bool m_shouldHide = false;
    std::function<void()> m_completion;
};
