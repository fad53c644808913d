#pragma once
// RecorderHeader: the strip along the top of the recorder screen: what the
// camera records, the record counter, the disk-space and battery levels, and
// the warning shown while the take in progress is losing frames.  The record
// counter shows whole seconds, or in timelapse the output's minutes, seconds
// and frame, and refreshes the disk-space level as it goes.
//
// Ownership: owned by the recorder screen; its view sits in the screen's interface.
// Threading: main thread only.

#include <memory>
#include <string>

class BatteryLevelView;
class HardDriveSpaceIndicatorView;
class Label;
class UserSettings;
class View;

class RecorderHeader final {
public:
    static std::unique_ptr<RecorderHeader> create();

    const std::shared_ptr<View>& view() const { return m_view; }
    Label* recordCounterLabel() const { return m_recordCounterLabel.get(); }
    HardDriveSpaceIndicatorView& hardDriveLevel() const { return *m_hardDriveLevel; }
    BatteryLevelView* batteryLevel() const { return m_batteryLevel.get(); }
    Label* droppedFramesIndicator() const { return m_droppedFramesLabel.get(); }

    // The look of the counter, applied when the screen configures its views.
    void configure();
    void layout(double width);
    void showSettings(const UserSettings& settings);
    void showDroppingFrames(bool dropping);
    void updateDiskLevel();

    // hours:minutes:seconds; the disk level is refreshed at seconds 0, 20 and 40.
    void setRecordCounterWithTotalSeconds(long total);
    // minutes:seconds.frame of the output, the point and frame in red; the
    // disk level is refreshed at each whole second but a full minute's.
    void setRecordCounterWithTotalFrames(long frames, long frameRate);
    static std::string recordCounterText(long totalSeconds);
    static std::string timelapseCounterText(long frames, long frameRate);

private:
    RecorderHeader() = default;

    std::shared_ptr<View> m_view;
    std::shared_ptr<Label> m_settingsSummaryLabel;
    std::shared_ptr<Label> m_recordCounterLabel;
    std::shared_ptr<HardDriveSpaceIndicatorView> m_hardDriveLevel;
    std::shared_ptr<BatteryLevelView> m_batteryLevel;
    std::shared_ptr<Label> m_droppedFramesLabel;
};
