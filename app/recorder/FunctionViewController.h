#pragma once
// FunctionViewController: the base of the four camera-function controllers
// (exposure, focus, white balance, zoom).  It owns the function's panel (a
// mode control and its sliders with captions and read-outs) and what the
// system does with the function beyond a single adjustment: the mode shown on
// the recorder's control button, memory slots stored and recalled (at once or
// over a duration), the automation sequence played step by step on the
// controller's own operation queue, marks on the sliders, tap stepping, the
// reset on a change of the device format, and keeping slots, sequence,
// memory duration, mode and values in the preferences store.
//
// The subclasses drive the device through `sessionManager()`; the base only
// through `currentFunctionValues` and `setFunctionToSavedValues`.
//
// Each play of the sequence has a generation of its own: its completion runs
// exactly once, when the last of its own steps has completed (also after a
// stop), and is then dropped.  Editing the steps away (remove, clear, replace,
// move) stops the play first.  A timed memory recall runs on the same queue
// but is no play: a play asked for meanwhile queues behind it.
//
// Observable keys: "memorySlotValues" (and its entries, "memorySlotValues.1"),
// "memorySlotDuration", "tracking"; announced on the main thread.
//
// Threading: main thread only, except that sequence operations run on the
// sequence queue (they touch the controller only on the main thread) and
// device announcements, arriving on any thread, are handled on the main queue.

#include "app/core/model/FunctionTypes.h"
#include "app/core/model/FunctionValues.h"
#include "app/core/model/MemoryMarker.h"
#include "app/core/model/SequenceStep.h"
#include "app/recorder/FunctionCaptureControl.h"
#include "app/recorder/MarkerViewStore.h"
#include "app/recorder/SequenceOperationDelegate.h"
#include "app/recorder/SequencePanel.h"
#include "app/recorder/SequenceTimerView.h"
#include "platform/foundation/ObservableDictionary.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TapGestureRecognizer;

class FunctionViewController : public ViewController, public ObservableObject, public SequenceOperationDelegate {
public:
    using Completion = std::function<void()>;
    using SlotValues = std::map<std::string, std::shared_ptr<FunctionValues>>;
    using SlotMarkers = std::map<std::string, std::vector<std::shared_ptr<MemoryMarker>>>;

    static constexpr const char* SequenceQueueName = "focus_sequence_queue";
    static constexpr const char* SequenceStepsArchiveKey = "SequenceStepsArchiveKey";
    static constexpr const char* MemoryValuesArchiveKey = "MemoryValuesArchiveKey";
    static constexpr const char* MemoryMarkersArchiveKey = "MemoryMarkersArchiveKey";
    static constexpr const char* MemoryDurationArchiveKey = "MemoryDurationArchiveKey";
    static constexpr const char* FunctionModeArchiveKey = "FunctionModeArchiveKey";
    static constexpr const char* CurrentFunctionValuesArchiveKey = "CurrentFunctionValuesArchiveKey";

    // The name automation knows the function by ("focus", "whiteBalance"...),
    // as its recorder button; its panel's mode control is "<name>.mode" and
    // its sliders "<name>.slider.<n>" in the order the panel shows them.
    static const char* automationName(FunctionType type);

    ~FunctionViewController() override;
    // The appearance groups find the function panels by this name.
    std::string className() const override { return "FunctionViewController"; }

    // What each function says of itself.
    virtual std::string identifier() const = 0;
    virtual std::string displayName() const = 0;
    virtual std::string shortDisplayName() const = 0;
    virtual std::string defaultSavedSequenceText() const = 0;
    virtual std::string noSavedSequenceText() const = 0;
    virtual std::string firstSequenceStepText() const = 0;
    virtual std::string currentModeForAnalytics() const = 0;
    virtual FunctionType functionType() const = 0;
    virtual std::optional<std::string> controlButtonTitleForMode(int segment) const { return std::nullopt; }

    // Set-up: `configure` once the capture session is configured: it watches
    // the device format, checks the modes, draws the panel from the device,
    // adds the device observers and applies values restored at load.
    void configure();
    virtual void configureView() { }
    // Whether the device runs the function's modes; disables the controller
    // when not.  A function without device modes (zoom) is always enabled.
    virtual bool checkModesAreSupported()
    {
        setDisabled(false);
        return true;
    }
    void viewDidLoad() override;
    void didMoveToParentViewController(ViewController* parent) override;

    // The function's values and sliders.
    std::shared_ptr<FunctionValues> currentFunctionValues() override = 0;
    void setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values) override = 0;
    virtual std::vector<std::shared_ptr<Slider>> slidersToBeMarked() const = 0;
    // The value one tap step up or down from the slider's.
    virtual float valueForSlider(Slider& slider, bool tappedToIncrease);
    virtual void resetToAuto();
    virtual void lockToManual();
    virtual std::shared_ptr<Slider> activeSlider() const { return nullptr; }
    virtual void remoteControlNext() { }
    virtual void remoteControlToggle() { }
    void remoteControlVolumeChange(bool up);

    // The recorder's side.
    void configureWithControlButton(const std::shared_ptr<Button>& button);
    std::shared_ptr<Button> controlButton() const { return m_controlButton.lock(); }
    void setControlButton(const std::shared_ptr<Button>& button);
    const std::shared_ptr<Label>& controlButtonModeLabel() const { return m_controlButtonModeLabel; }
    const std::shared_ptr<Label>& controlButtonSequenceLabel() const { return m_controlButtonSequenceLabel; }
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool disabled);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    unsigned long sequenceIsPlayingBitMask() const { return m_sequenceIsPlayingBitMask; }
    void setSequenceIsPlayingBitMask(unsigned long mask) { m_sequenceIsPlayingBitMask = mask; }
    void resetAll();
    void resetMemorySlots();
    void resetSequences();
    double memorySlotDuration() const { return m_memorySlotDuration.get(); }
    // A negative or non-finite duration is ignored.
    void setMemorySlotDuration(double duration);
    bool isTracking() const { return m_tracking.get(); }
    void setTracking(bool tracking) { m_tracking.set(tracking); }
    void shouldShowVisibilityHelper(bool show);
    std::shared_ptr<FunctionCaptureControl> sessionManager() const override;
    const std::shared_ptr<SegmentedControl>& functionModeControl() const { return m_functionModeControl; }

    // Playing the sequence.
    bool hasSequenceToPlay() const;
    void playSequenceWithCompletion(Completion completion);
    // The queue holds operations (a play or a timed recall) and is not paused.
    bool isPlayingSequence() const;
    void pauseSequence();
    void stopSequence();
    const std::shared_ptr<OperationQueue>& sequenceQueue();
    const std::shared_ptr<SequenceTimerView>& sequenceTimer();

    // Memory slots (the memory-slot panel's side).
    bool setOrRecallValuesForMemorySlotAtIndex(long index);
    bool setOrRecallValuesForMemorySlotAtIndexWithDuration(long index, double duration);
    void removeValuesForMemorySlotAtIndex(long index);
    bool isMemorySlotFullAtIndex(long index) const;
    SlotValues memorySlotValues() const { return m_memorySlotValues.get(); }
    const SlotMarkers& memorySlotMarkers() const { return m_memorySlotMarkers; }
    void showMarkerViewsForMemorySlot(const std::string& key);
    MarkerViewStore& markerViews() { return m_markerViews; }

    // The sequence (the sequence panel's side).
    const std::vector<std::shared_ptr<SequenceStep>>& sequenceStepsArray() const { return m_sequenceStepsArray; }
    void addSequenceStepForCurrentValues();
    void addWaitSequence();
    void clearAllSequenceSteps();
    void removeSequenceStepAtIndex(long index);
    // A saved sequence loaded in place of the steps, and one step dragged to
    // another place; both renumber the steps and refresh the button's labels.
    void replaceSequenceSteps(std::vector<std::shared_ptr<SequenceStep>> steps);
    void moveSequenceStepAtIndex(long from, long to);
    bool isSequenceDisabled() const { return m_sequenceDisabled; }
    void setSequenceDisabled(bool disabled);
    void showMarkersForSequenceStep(const std::shared_ptr<SequenceStep>& step) override;
    // The sequence panel, set by the recorder; `resetSequences` refreshes its table.
    std::shared_ptr<SequencePanel> sequenceViewController() const { return m_sequenceViewController.lock(); }
    void setSequenceViewController(std::weak_ptr<SequencePanel> panel) { m_sequenceViewController = std::move(panel); }

    // Step reports of the sequence operations.
    void sequenceOperationWillBeginStep(unsigned long stepNumber, double duration) override;
    void sequenceOperationDidEndStep(unsigned long stepNumber) override;
    void sequenceOperationDidCompleteStep(unsigned long stepNumber, std::uint64_t playGeneration) override;
    // A play runs copies of the steps; a duration picked since then still counts
    // for the steps that have not begun.
    double durationForSequenceStep(const SequenceStep& step, std::uint64_t playGeneration) override;

    // Tap stepping on a slider's track.
    void sliderTapGesture(TapGestureRecognizer& recognizer);
    void sliderTappedToIncrease(Slider& slider, bool increase);

    // Keeping state between launches.
    std::string archiveKeyWithConstant(const std::string& constant) const;
    void archiveCurrentState();
    void unarchiveLastState();
    void updateControlButtonTitle();

protected:
    FunctionViewController();

    // Builds the function's panel: mode control, sliders, captions and read-outs.
    virtual void buildPanel(View& panel) = 0;
    // Clamps restored values into the ranges the sliders now offer.
    virtual void clampFunctionValuesToRanges(FunctionValues& values) const { }
    // The zoom restores its range at load; the others take their mode from the device.
    virtual void restoreFunctionMode(long segment) { }
    bool isRestoringState() const { return m_restoringState; }

    // The mode control: select a segment and send its action; show the
    // segment whose device mode is `mode` (none when the table lacks it);
    // the device mode of the selected segment; the analytics word of the
    // selected segment ("unknown" beyond the words given).
    void selectModeSegment(int segment);
    template <typename Mode> void showSegmentForDeviceMode(const std::vector<Mode>& modes, Mode mode)
    {
        auto it = std::find(modes.begin(), modes.end(), mode);
        showModeSegment(it == modes.end() ? SegmentedControl::NoSegment : static_cast<int>(it - modes.begin()));
    }
    template <typename Mode> std::optional<Mode> deviceModeForSelectedSegment(const std::vector<Mode>& modes) const
    {
        int segment = selectedModeSegment();
        if (segment < 0 || static_cast<size_t>(segment) >= modes.size())
            return std::nullopt;
        return modes[segment];
    }
    std::string modeWordForSelectedSegment(const std::vector<std::string>& words) const;

    // Panel helpers.
    std::shared_ptr<SegmentedControl> makeModeControl(View& panel, const Rect& frame);
    std::shared_ptr<Label> makeNameLabel(View& panel, const Rect& frame);
    std::shared_ptr<Label> makeValueLabel(View& panel, const Rect& frame);
    // Adds the slider with its tap recogniser and watches its tracking.
    void addSlider(View& panel, const std::shared_ptr<Slider>& slider, const std::shared_ptr<Label>& valueLabel);
    // Calls `method` on the control's `events` while the controller lives; the
    // target goes with the controller.
    template <typename Controller> void addAction(Control& control, unsigned events, void (Controller::*method)())
    {
        m_controlTargets.push_back(control.addTargetToken(events,
            bindWeak(
                sharedAs<Controller>(), [method](Controller& self, Control&, const Event*) { (self.*method)(); })));
    }
    // Runs `work` on the main queue with the controller, if it still lives.
    void onMain(std::function<void(FunctionViewController&)> work);
    virtual void addObservers() { }
    // Watches a device key; `work` runs on the main queue with the controller.
    void observeDeviceOnMain(const std::string& key, bool initial, std::function<void(FunctionViewController&)> work);
    // Keeps a device observation for the controller's life.
    void keepObservation(ObserverToken token) { m_observations.push_back(std::move(token)); }
    template <typename T> std::shared_ptr<T> sharedAs() { return std::static_pointer_cast<T>(shared_from_this()); }

    const Font& valueLabelNormalFont() const { return m_valueLabelNormalFont; }
    const Font& valueLabelLargeFont() const { return m_valueLabelLargeFont; }
    std::vector<std::shared_ptr<Label>> m_labels;
    std::vector<std::shared_ptr<Label>> m_nameLabels;
    std::vector<std::shared_ptr<Label>> m_valueLabels;

private:
    // Shows `segment` without sending its action; the selected segment, or none without a control.
    void showModeSegment(int segment);
    int selectedModeSegment() const;
    struct Play {
        std::uint64_t generation = 0;
        size_t remaining = 0;
        Completion completion;
        // The queued copy of each step and the step of the list it was made from.
        std::map<const SequenceStep*, std::weak_ptr<SequenceStep>> sources;
    };

    void applicationEnding();
    void applyPendingRestoredValues();
    void logMemoryEvent(const std::string& key, const std::string& eventType, std::optional<double> duration);
    void showSequenceTimer();
    void hideSequenceTimer();
    void renumberSequenceSteps();
    // Removing, clearing, replacing or moving steps first stops the play of
    // this function, so no step that is gone goes on playing.
    void stopPlayBeforeEditingSteps();
    std::vector<std::shared_ptr<Marker>> makeSequenceMarkers() const;
    void placeMarker(const std::shared_ptr<Marker>& marker, const std::shared_ptr<Slider>& slider);

    std::weak_ptr<Button> m_controlButton;
    std::shared_ptr<Label> m_controlButtonModeLabel;
    std::shared_ptr<Label> m_controlButtonSequenceLabel;
    std::shared_ptr<SegmentedControl> m_functionModeControl;
    std::shared_ptr<OperationQueue> m_sequenceQueue;
    std::shared_ptr<SequenceTimerView> m_sequenceTimer;
    std::vector<std::shared_ptr<SequenceStep>> m_sequenceStepsArray;
    SlotMarkers m_memorySlotMarkers;
    MarkerViewStore m_markerViews;
    std::weak_ptr<SequencePanel> m_sequenceViewController;
    Font m_valueLabelNormalFont;
    Font m_valueLabelLargeFont;
    bool m_disabled = false;
    bool m_selected = false;
    bool m_sequenceDisabled = false;
    bool m_restoringState = false;
    unsigned long m_sequenceIsPlayingBitMask = 0;
    std::uint64_t m_lastPlayGeneration = 0;
    std::optional<Play> m_play;
    std::shared_ptr<FunctionValues> m_pendingRestoredValues;
    std::vector<ObserverToken> m_observations;
    std::vector<ObserverToken> m_controlTargets;
    std::vector<ObserverToken> m_sliderObservations;
    // Numbers the sliders for automation, in the order the panel adds them.
    int m_sliderCount = 0;
    std::vector<ObserverToken> m_applicationObservations;

    ObservableDictionary<std::shared_ptr<FunctionValues>> m_memorySlotValues { this, "memorySlotValues" };
    ObservableProperty<double> m_memorySlotDuration { this, "memorySlotDuration", 0.0 };
    ObservableProperty<bool> m_tracking { this, "tracking", false };
};
