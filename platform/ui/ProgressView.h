/*
 * Keeps the fraction, the two colors and the bar view, and leaves sizing the bar to
 * layoutSubviews. Its intrinsic size asks for a height of 2 points and no particular width, so the
 * width comes from the surrounding layout.
 */
#pragma once
// ProgressView: a thin bar filled to a fraction (0..1).
// Threading: main thread only.

#include "platform/ui/View.h"

class ProgressView : public View {
public:
    static std::shared_ptr<ProgressView> create(const Rect& frame = {});

    double progress() const { return m_progress; }
    void setProgress(double p, bool animated = false);
    Color progressTintColor() const { return m_tint; }
    void setProgressTintColor(const Color& c);
    Color trackTintColor() const { return m_track; }
    void setTrackTintColor(const Color& c);

    void layoutSubviews() override;
    Size intrinsicContentSize() const override { return { NoIntrinsicMetric, 2 }; }
    std::string className() const override { return "ProgressView"; }

protected:
    explicit ProgressView(const Rect& frame);

private:
    double m_progress = 0;
    Color m_tint = Color::rgb(0, 0.478, 1);
    Color m_track = Color::white(0.72);
    std::shared_ptr<View> m_bar;
};
