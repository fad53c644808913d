#pragma once
// AudioLevelMeterViewController: a vertical bar of small segments with a
// decibel scale beside it.  While polling it reads the recording levels ten
// times a second and colours the segments by the first channel's average
// level, marking its peak-hold level.  The bar is built on the first poll
// (the view's height then fixes the number of segments and the scale) and
// afterwards only recoloured.
//
// A polling meter keeps its one timer: starting it again changes nothing,
// and stopping stops it.  No channel at all reads as silence.
//
// Threading: main thread only.

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Label;
class Timer;

class AudioLevelMeterViewController : public ViewController {
public:
    // One dictionary per channel with "QVMAudioLevelAverageKey" and "QVMAudioLevelPeakKey" in dB.
    using LevelsSource = std::function<std::vector<ValueDictionary>()>;
    static constexpr double PollingInterval = 0.1;
    static constexpr double SegmentPitch = 6;
    static constexpr double SegmentWidth = 20;
    static constexpr double SegmentHeight = 4;

    // Reads the capture manager's `currentAudioLevels` when no source is given.
    static std::shared_ptr<AudioLevelMeterViewController> create(LevelsSource levels = nullptr);
    ~AudioLevelMeterViewController() override;

    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_timer != nullptr; }

    // Empty until the meter is built; bottom segment first.
    const std::vector<std::shared_ptr<View>>& segments() const { return m_segments; }
    View* scaleView() const { return m_scaleView.get(); }
    Color emptyColor() const;
    void setEmptyColor(std::optional<Color> color) { m_emptyColor = color; }
    Color fullColor() const;
    void setFullColor(std::optional<Color> color) { m_fullColor = color; }
    Color peakColor() const;
    void setPeakColor(std::optional<Color> color) { m_peakColor = color; }
    // How many times the levels were read (for automation).
    std::size_t updateCount() const { return m_updateCount; }

    void createMeterView();
    void createScale();
    std::shared_ptr<Label> labelForScalePosition(double decibels);
    std::shared_ptr<Label> labelWithText(const std::string& text, double yPositon);
    void updateLevels();

    // The distance from the top of a meter `height` high at which `level` dB lies.
    static double yForLevel(double level, double height);

    std::string className() const override { return "AudioLevelMeterViewController"; }

private:
    explicit AudioLevelMeterViewController(LevelsSource levels);

    LevelsSource m_levels;
    std::shared_ptr<Timer> m_timer;
    std::vector<std::shared_ptr<View>> m_segments;
    std::shared_ptr<View> m_scaleView;
    std::optional<Color> m_emptyColor;
    std::optional<Color> m_fullColor;
    std::optional<Color> m_peakColor;
    std::size_t m_updateCount = 0;
};
