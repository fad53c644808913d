#pragma once
// VisualEffectView: blurs whatever lies beneath it (on the CPU, from the
// pixels already drawn) and tints it light or dark; its content view holds
// what is drawn sharp on top.  Setting the effect inside a view animation
// fades the blur in or out.  Style values are the platform's: extra light 0,
// light 1, dark 2.
// Threading: main thread only.

#include "platform/ui/View.h"

enum class BlurEffectStyle { ExtraLight = 0, Light = 1, Dark = 2 };

class VisualEffectView : public View {
public:
    static std::shared_ptr<VisualEffectView> create(std::optional<BlurEffectStyle> effect = std::nullopt, const Rect& frame = {});

    std::optional<BlurEffectStyle> effect() const { return m_effect; }
    void setEffect(std::optional<BlurEffectStyle> effect);
    View& contentView() const { return *m_contentView; }
    std::shared_ptr<View> contentViewShared() const { return m_contentView; }
    // Blur radius in points.
    static constexpr double BlurRadius = 20;

    void layoutSubviews() override;
    std::string className() const override { return "VisualEffectView"; }

protected:
    VisualEffectView(std::optional<BlurEffectStyle> effect, const Rect& frame);

private:
    std::optional<BlurEffectStyle> m_effect;
    std::shared_ptr<View> m_backdrop;
    std::shared_ptr<View> m_contentView;
};
