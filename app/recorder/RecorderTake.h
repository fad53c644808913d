#pragma once
// RecorderTake: the recorder screen's side of a take.  It turns the capture
// engine's `recording` flag into the record button's state and the record
// counter, and when a take ends raises the dropped-frames alert, refreshes
// the disk-space level, sends "clip recorded" and counts the clip.  It also
// runs launcher shortcuts, which apply a stored preset and start a take once
// the session runs.
//
// Ownership: owned by the recorder screen, which it reaches weakly.
// Threading: main thread only; the apply completion hops to main itself.

#include "app/core/capture/MovieWriterProtocol.h"
#include "platform/foundation/Value.h"
#include "platform/system/ShortcutItem.h"

#include <memory>
#include <optional>
#include <string>

class Button;
class CameraRecorderViewController;
class RecorderHeader;
class Timer;

class RecorderTake final : public std::enable_shared_from_this<RecorderTake> {
public:
    static std::shared_ptr<RecorderTake> create(std::weak_ptr<CameraRecorderViewController> screen,
        std::shared_ptr<Button> recordButton, RecorderHeader& header);
    ~RecorderTake();

    void didChangeRecording(bool recording);
    void toggleRecordCounter(bool on);
    void updateRecordCounter();
    void timelapseFrameWritten(const Value& info);
    long recordedSeconds() const { return m_recordedSeconds; }
    // The alert after a take that lost frames: how many of how many, and a lighter format.
    static std::string droppedFramesMessage(const VideoFrameCounts& counts);
    // The whole frame rate of a timelapse notification's rate.
    static long timelapseFrameRate(const Value& rate);

    // Applies the preset a launcher shortcut names, then resets every function and starts a take.
    void runShortcut(const ShortcutItem& item);
    // The stored preset a shortcut item names, if it names one.
    static std::optional<std::string> presetIdentifier(const ShortcutItem& item);
    static bool storedPresetExists(const std::string& identifier);

private:
    RecorderTake(std::weak_ptr<CameraRecorderViewController> screen, std::shared_ptr<Button> recordButton,
        RecorderHeader& header);

    std::weak_ptr<CameraRecorderViewController> m_screen;
    std::shared_ptr<Button> m_recordButton;
    RecorderHeader& m_header;
    std::shared_ptr<Timer> m_recordCounterTimer;
    long m_recordedSeconds = 0;
};
