/*
 * Runs one camera function's panel: a mode segmented control, name and value labels, sliders that
 * step on tap, memory slots and a playable sequence of steps. viewDidLoad builds the panel, styles
 * its labels, watches for the app going to background or terminating, and restores archived state;
 * configure runs per capture session, watches the device's active format and applies restored
 * function values once a video device exists. Memory slots map a decimal index string to stored
 * function values plus slider markers. Memory recalls with a duration and sequence plays share one
 * lazily made operation queue. Operations report back through the sequenceOperation callbacks,
 * which a play generation number filters.
 */
#include "app/recorder/FunctionViewController.h"

#include "app/core/model/FunctionStateArchive.h"
#include "app/core/model/SequenceMarker.h"
#include "app/recorder/SequenceOperation.h"
#include "app/services/AnalyticsLogger.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Analytics event names; logMemoryEvent and playSequenceWithCompletion add their parameters to
// them.
constexpr const char* FunctionMemoryEvent = "function memory";
constexpr const char* PlaySequenceEvent = "play sequence";

// Memory-slot keys are the decimal form of the index, for example 3 becomes "3"; resetMemorySlots
// turns keys back into indexes with std::stol, so this form must stay parseable.
std::string slotKey(long index)
{
    return std::to_string(index);
}

// A step for the queue: the operation reads it on its own thread while the
// sequence panel may edit the original.
std::shared_ptr<SequenceStep> copyOfStep(const SequenceStep& step)
{
    // The copy takes the step's duration as it is at enqueue time; during a play,
    // durationForSequenceStep reads the live duration from the original through the play's source
    // map instead.
    auto copy = SequenceStep::create();
    copy->setSequenceStepType(step.sequenceStepType());
    copy->setStepNumber(step.stepNumber());
    copy->setDuration(step.duration());
    if (step.functionValues())
        copy->setFunctionValues(step.functionValues());
    copy->setMarkers(step.markers());
    return copy;
}

}

// Each value-label font falls back to the system font of the same size when the appearance helper
// yields none; the 10-point font is used at rest and the 15-point one while a slider is being
// dragged.
FunctionViewController::FunctionViewController()
    : m_valueLabelNormalFont(AppearanceHelper::regularCondFontOfSize(10).value_or(Font::systemFont(10)))
    , m_valueLabelLargeFont(AppearanceHelper::regularCondFontOfSize(15).value_or(Font::systemFont(15)))
{
}

// The stored observation tokens are dropped before any queued memory-recall or sequence operations
// are cancelled.
FunctionViewController::~FunctionViewController()
{
    m_applicationObservations.clear();
    m_observations.clear();
    m_sliderObservations.clear();
    if (m_sequenceQueue)
        m_sequenceQueue->cancelAllOperations();
}

// Gives the stable word used to prefix accessibility identifiers, for example "focus.mode" or
// "focus.slider.0"; None falls through to "none".
const char* FunctionViewController::automationName(FunctionType type)
{
    switch (type) {
    case FunctionType::Exposure:
        return "exposure";
    case FunctionType::Focus:
        return "focus";
    case FunctionType::WhiteBalance:
        return "whiteBalance";
    case FunctionType::Zoom:
        return "zoom";
    case FunctionType::None:
        break;
    }
    return "none";
}

// Fetched from the shared capture control on every call rather than cached.
std::shared_ptr<FunctionCaptureControl> FunctionViewController::sessionManager() const
{
    return FunctionCaptureControl::shared();
}

// The work is posted to the main queue through a weak binding to this controller.
void FunctionViewController::onMain(std::function<void(FunctionViewController&)> work)
{
    DispatchQueue::main()->async(bindWeak(sharedAs<FunctionViewController>(), std::move(work)));
}

// MARK: Loading

void FunctionViewController::viewDidLoad()
{
    // buildPanel must run first: it creates the labels through makeNameLabel and makeValueLabel,
    // which fill the lists styled just below.
    ViewController::viewDidLoad();
    buildPanel(*view());
    for (auto& label : m_nameLabels) {
        label->setFont(AppearanceHelper::regularCondFontOfSize(12).value_or(Font::systemFont(12)));
        label->setTextColor(AppearanceHelper::redTextColor());
    }
    for (auto& label : m_valueLabels) {
        label->setFont(m_valueLabelNormalFont);
        label->setTextColor(AppearanceHelper::whiteTextColor());
    }
    // Inline, on the posting (main) thread: at termination the run loop has
    // stopped, so work posted for later would never reach the disk.
    auto ending = bindWeak(sharedAs<FunctionViewController>(),
        [](FunctionViewController& self, const Notification&) { self.applicationEnding(); });
    // The tokens are kept in m_applicationObservations, which the destructor clears.
    auto& center = NotificationCenter::defaultCenter();
    m_applicationObservations.push_back(center.addObserver(ApplicationDidEnterBackgroundNotification, {}, ending));
    m_applicationObservations.push_back(center.addObserver(ApplicationWillTerminateNotification, {}, ending));
    // The view is configured before restoring, so restoreFunctionMode can act on an already built
    // mode control.
    configureView();
    unarchiveLastState();
}

// On attachment to a parent, every stored slot's markers are placed again;
// showMarkerViewsForMemorySlot reuses existing markers, so no new ones are made. Detaching does
// nothing.
void FunctionViewController::didMoveToParentViewController(ViewController* parent)
{
    ViewController::didMoveToParentViewController(parent);
    if (!parent)
        return;
    for (auto& [key, markers] : m_memorySlotMarkers)
        showMarkerViewsForMemorySlot(key);
}

std::shared_ptr<SegmentedControl> FunctionViewController::makeModeControl(View& panel, const Rect& frame)
{
    // The control is kept in m_functionModeControl; its identifier is the automation word plus
    // ".mode", for example "zoom.mode".
    m_functionModeControl = SegmentedControl::create({}, frame);
    m_functionModeControl->setAccessibilityIdentifier(std::string(automationName(functionType())) + ".mode");
    panel.addSubview(m_functionModeControl);
    return m_functionModeControl;
}

std::shared_ptr<Label> FunctionViewController::makeNameLabel(View& panel, const Rect& frame)
{
    // Each label is recorded both in its role list and in m_labels, which
    // shouldShowVisibilityHelper walks to add text shadows.
    auto label = Label::create(frame);
    label->setBackgroundColor(Color::clearColor());
    panel.addSubview(label);
    m_nameLabels.push_back(label);
    m_labels.push_back(label);
    return label;
}

std::shared_ptr<Label> FunctionViewController::makeValueLabel(View& panel, const Rect& frame)
{
    // Value labels get the normal value font in viewDidLoad and switch fonts while their slider
    // tracks.
    auto label = Label::create(frame);
    label->setBackgroundColor(Color::clearColor());
    panel.addSubview(label);
    m_valueLabels.push_back(label);
    m_labels.push_back(label);
    return label;
}

void FunctionViewController::addSlider(
    View& panel, const std::shared_ptr<Slider>& slider, const std::shared_ptr<Label>& valueLabel)
{
    // m_sliderCount rises once per added slider, so identifiers number sliders in the order they
    // were added: the first focus slider is "focus.slider.0".
    panel.addSubview(slider);
    slider->setAccessibilityIdentifier(
        std::string(automationName(functionType())) + ".slider." + std::to_string(m_sliderCount++));
    std::weak_ptr<FunctionViewController> weakSelf = sharedAs<FunctionViewController>();
    // A tap anywhere on the slider goes to sliderTapGesture, which steps the value toward the tap.
    slider->addGestureRecognizer(TapGestureRecognizer::create(
        bindWeak(weakSelf, [](FunctionViewController& self, GestureRecognizer& recognizer) {
            self.sliderTapGesture(static_cast<TapGestureRecognizer&>(recognizer));
        })));
    // The label is held weakly, so the observation never keeps it alive; the font swap is skipped
    // if it is gone.
    std::weak_ptr<Label> weakLabel = valueLabel;
    m_sliderObservations.push_back(slider->observe(
        "tracking", ObservingOptions::New | ObservingOptions::Old, [weakSelf, weakLabel](const ObservedChange& change) {
            // Notifications whose old and new tracking values match are ignored, so the font is
            // only switched on a real start or end of a drag.
            if (change.oldValue == change.newValue)
                return;
            bool tracking = change.newValue.value().toBool();
            // The font change and setTracking run later on the main queue and only while the
            // controller still exists.
            DispatchQueue::main()->async(bindWeak(weakSelf, [weakLabel, tracking](FunctionViewController& controller) {
                if (auto label = weakLabel.lock())
                    label->setFont(tracking ? controller.m_valueLabelLargeFont : controller.m_valueLabelNormalFont);
                controller.setTracking(tracking);
            }));
        }));
}

// MARK: Configuration

void FunctionViewController::configure()
{
    // A second configuration (a new session) replaces the device observations.
    m_observations.clear();
    // On a format change, memory slots and sequences are cleared before the view is reconfigured,
    // all on the main queue.
    auto formatChanged = bindWeak(sharedAs<FunctionViewController>(), [](FunctionViewController& controller) {
        controller.resetMemorySlots();
        controller.resetSequences();
        controller.configureView();
    });
    // Started with initial set to false, this observer fires only on later format changes, and
    // only posts work when the callback reports a change.
    keepObservation(sessionManager()->observeDevice("activeFormat", false, [formatChanged](bool changed) {
        if (changed)
            DispatchQueue::main()->async(formatChanged);
    }));
    // Restored values are applied last, after modes are checked, the view is configured and
    // observers are installed.
    checkModesAreSupported();
    configureView();
    addObservers();
    applyPendingRestoredValues();
}

// The callback ignores its flag and always posts the work to the main queue, weakly bound; the
// observation is kept like the format one.
void FunctionViewController::observeDeviceOnMain(
    const std::string& key, bool initial, std::function<void(FunctionViewController&)> work)
{
    auto onMain = bindWeak(sharedAs<FunctionViewController>(), std::move(work));
    keepObservation(
        sessionManager()->observeDevice(key, initial, [onMain](bool) { DispatchQueue::main()->async(onMain); }));
}

// Runs from unarchiveLastState and from configure; it does nothing until restored values exist and
// the session has a video device.
void FunctionViewController::applyPendingRestoredValues()
{
    if (!m_pendingRestoredValues || !sessionManager()->hasVideoDevice())
        return;
    // The values are moved out of the member and clamped to the device's current ranges before
    // being applied.
    auto values = std::move(m_pendingRestoredValues);
    clampFunctionValuesToRanges(*values);
    setFunctionToSavedValues(values);
}

// MARK: Control button

void FunctionViewController::configureWithControlButton(const std::shared_ptr<Button>& button)
{
    // The button is enabled here; setDisabled may disable it again later.
    setControlButton(button);
    if (button)
        button->setEnabled(true);
}

void FunctionViewController::setControlButton(const std::shared_ptr<Button>& button)
{
    m_controlButton = button;
    if (!button)
        return;
    // Layout is forced first so the frame width used below is final. For a 44-wide button, the
    // mode label spans 1 to 45 and the right-aligned sequence label is 42 wide.
    button->layoutIfNeeded();
    double width = button->frame().width();
    m_controlButtonModeLabel = Label::create({ 1, 1, width, 10 });
    m_controlButtonModeLabel->setFont(AppearanceHelper::heavyCondFontOfSize(9).value_or(Font::systemFont(9)));
    m_controlButtonModeLabel->setTextColor(AppearanceHelper::whiteTextColor());
    button->addSubview(m_controlButtonModeLabel);
    m_controlButtonSequenceLabel = Label::create({ 0, 1, width - 2, 10 });
    m_controlButtonSequenceLabel->setTextAlignment(TextAlignment::Right);
    m_controlButtonSequenceLabel->setFont(
        AppearanceHelper::heavyCondObliqueFontOfSize(9).value_or(Font::systemFont(9)));
    m_controlButtonSequenceLabel->setTextColor(AppearanceHelper::whiteTextColor());
    // The sequence label always reads "123"; updateControlButtonTitle only shows or hides it.
    m_controlButtonSequenceLabel->setText("123");
    button->addSubview(m_controlButtonSequenceLabel);
    updateControlButtonTitle();
}

void FunctionViewController::updateControlButtonTitle()
{
    // Does nothing until setControlButton has made both labels.
    if (!m_controlButtonModeLabel || !m_controlButtonSequenceLabel)
        return;
    // A disabled function hides both labels instead of updating their text.
    if (m_disabled) {
        m_controlButtonModeLabel->setHidden(true);
        m_controlButtonSequenceLabel->setHidden(true);
        return;
    }
    int segment = m_functionModeControl ? m_functionModeControl->selectedSegmentIndex() : SegmentedControl::NoSegment;
    // The mode label shows the title for the selected segment, or nothing when no title is given.
    m_controlButtonModeLabel->setText(controlButtonTitleForMode(segment).value_or(""));
    m_controlButtonModeLabel->setHidden(false);
    // The sequence badge appears only while sequences are enabled and at least one step exists.
    m_controlButtonSequenceLabel->setHidden(m_sequenceDisabled || m_sequenceStepsArray.empty());
}

void FunctionViewController::setDisabled(bool disabled)
{
    m_disabled = disabled;
    if (auto button = controlButton())
        button->setEnabled(!disabled);
    updateControlButtonTitle();
}

void FunctionViewController::setSelected(bool selected)
{
    m_selected = selected;
    if (auto button = controlButton())
        button->setSelected(selected);
}

// The flag is ignored: every call adds the shadows.
void FunctionViewController::shouldShowVisibilityHelper(bool)
{
    // A shadow of the text itself: a layer shadow here would darken the whole box.
    for (auto& label : m_labels) {
        label->setShadowColor(AppearanceHelper::blackColor().withAlpha(0.8));
        label->setShadowOffset({ 0, 0 });
    }
    if (!m_functionModeControl)
        return;
    // Without normal-state title attributes, the mode control keeps its titles unshadowed.
    auto normal = m_functionModeControl->titleTextAttributesForState(ControlStateNormal);
    if (!normal)
        return;
    Shadow shadow { AppearanceHelper::blackColor(), { 0, 0 }, 0.5 };
    normal->shadow = shadow;
    // When no selected-state attributes exist, the normal ones, already shadowed, are copied for
    // the selected state.
    auto selected = m_functionModeControl->titleTextAttributesForState(ControlStateSelected).value_or(*normal);
    selected.shadow = shadow;
    m_functionModeControl->setTitleTextAttributes(normal, ControlStateNormal);
    m_functionModeControl->setTitleTextAttributes(selected, ControlStateSelected);
}

// MARK: Modes and resets

void FunctionViewController::selectModeSegment(int segment)
{
    // Sending the value-changed event makes the mode action handlers run just as for a user tap.
    if (!m_functionModeControl)
        return;
    m_functionModeControl->setSelectedSegmentIndex(segment);
    m_functionModeControl->sendActionsForControlEvents(ControlEventValueChanged);
}

// Only moves the selection; no actions are sent, so no mode change runs.
void FunctionViewController::showModeSegment(int segment)
{
    m_functionModeControl->setSelectedSegmentIndex(segment);
}

int FunctionViewController::selectedModeSegment() const
{
    return m_functionModeControl ? m_functionModeControl->selectedSegmentIndex() : SegmentedControl::NoSegment;
}

// Picks the word at the selected segment's index: segment 1 with {"auto", "manual"} gives
// "manual". No control, no selection or an index past the list gives "unknown".
std::string FunctionViewController::modeWordForSelectedSegment(const std::vector<std::string>& words) const
{
    int segment = m_functionModeControl ? m_functionModeControl->selectedSegmentIndex() : SegmentedControl::NoSegment;
    if (segment < 0 || static_cast<size_t>(segment) >= words.size())
        return "unknown";
    return words[segment];
}

// Selects segment 0 through selectModeSegment, so the mode's action handlers run.
void FunctionViewController::resetToAuto()
{
    selectModeSegment(0);
}

void FunctionViewController::lockToManual()
{
    selectModeSegment(1);
}

// Slots and sequences are cleared before the mode returns to segment 0.
void FunctionViewController::resetAll()
{
    resetMemorySlots();
    resetSequences();
    resetToAuto();
}

void FunctionViewController::setMemorySlotDuration(double duration)
{
    // NaN fails the comparison and infinity fails isfinite, so only finite values of zero or more
    // are kept; zero makes recalls apply at once.
    if (!(duration >= 0) || !std::isfinite(duration))
        return;
    m_memorySlotDuration.set(duration);
}

// MARK: Memory slots

bool FunctionViewController::isMemorySlotFullAtIndex(long index) const
{
    return m_memorySlotValues.contains(slotKey(index));
}

bool FunctionViewController::setOrRecallValuesForMemorySlotAtIndex(long index)
{
    return setOrRecallValuesForMemorySlotAtIndexWithDuration(index, memorySlotDuration());
}

// Returns true only when the slot was empty and the current values were stored. A negative index,
// a recall, or stored values equal to the current ones all return false. For example, an empty
// slot 2 stores the current values under "2", shows its markers, logs a store and returns true.
bool FunctionViewController::setOrRecallValuesForMemorySlotAtIndexWithDuration(long index, double duration)
{
    if (index < 0)
        return false;
    auto key = slotKey(index);
    auto current = currentFunctionValues();
    auto stored = m_memorySlotValues.value(key);
    if (!stored) {
        m_memorySlotValues.setValue(key, current);
        showMarkerViewsForMemorySlot(key);
        logMemoryEvent(key, "memory store", std::nullopt);
        return true;
    }
    // A recall that would change nothing is not logged.
    if ((*stored)->isEqual(*current))
        return false;
    if (duration == 0) {
        // An immediate recall applies a copy, so later changes to the live values do not reach the
        // stored ones.
        setFunctionToSavedValues((*stored)->copy());
    } else {
        // A recall with a duration runs as a single step numbered 0 on the shared queue; step 0
        // makes sequenceOperationWillBeginStep skip the timer.
        auto step = SequenceStep::create();
        step->setSequenceStepType(static_cast<SequenceStepType>(functionType()));
        step->setDuration(duration);
        step->setFunctionValues(*stored);
        step->setStepNumber(0);
        sequenceQueue()->addOperation(
            SequenceOperation::create(step, std::static_pointer_cast<FunctionViewController>(shared_from_this())));
    }
    updateControlButtonTitle();
    logMemoryEvent(key, "memory recall", duration);
    return false;
}

// A slot's marker views are removed from their superview before its markers and values are erased,
// and the delete is logged.
void FunctionViewController::removeValuesForMemorySlotAtIndex(long index)
{
    auto key = slotKey(index);
    // An empty slot has nothing to delete and sends nothing.
    if (!m_memorySlotValues.contains(key) && !m_memorySlotMarkers.contains(key))
        return;
    if (auto it = m_memorySlotMarkers.find(key); it != m_memorySlotMarkers.end()) {
        for (auto& marker : it->second) {
            if (auto view = m_markerViews.viewForMarker(marker))
                view->removeFromSuperview();
        }
        m_memorySlotMarkers.erase(it);
    }
    m_memorySlotValues.removeValue(key);
    logMemoryEvent(key, "memory delete", std::nullopt);
}

void FunctionViewController::resetMemorySlots()
{
    // Keys are gathered first because removeValuesForMemorySlotAtIndex changes both maps. The
    // union covers slots that have values without markers, or markers without values.
    std::vector<std::string> keys;
    for (auto& [key, values] : m_memorySlotValues.get())
        keys.push_back(key);
    for (auto& [key, markers] : m_memorySlotMarkers) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    for (auto& key : keys)
        removeValuesForMemorySlotAtIndex(std::stol(key));
    // The recall duration goes back to zero, so later recalls apply at once.
    setMemorySlotDuration(0);
}

void FunctionViewController::logMemoryEvent(
    const std::string& key, const std::string& eventType, std::optional<double> duration)
{
    // Only recalls pass a duration, so store and delete events carry no duration or recording
    // flag.
    ValueDictionary parameters { { "memory slot", Value(key) }, { "function name", Value(displayName()) },
        { "event type", Value(eventType) } };
    if (duration) {
        parameters["memory duration"] = Value(*duration);
        parameters["is recording"] = Value(sessionManager()->isRecording() ? "yes" : "no");
    }
    AnalyticsLogger::logEventWithName(FunctionMemoryEvent, parameters);
}

void FunctionViewController::placeMarker(const std::shared_ptr<Marker>& marker, const std::shared_ptr<Slider>& slider)
{
    if (!marker || !slider)
        return;
    // The view comes from the marker view store for this slider; it is placed in the slider's
    // superview and brought to the front on every call so it stays above the slider.
    auto view = m_markerViews.markerViewWithSlider(marker, *slider);
    auto superview = slider->superview();
    if (!view || !superview)
        return;
    if (view->superview() != superview)
        superview->addSubview(view);
    superview->bringSubviewToFront(view.get());
}

void FunctionViewController::showMarkerViewsForMemorySlot(const std::string& key)
{
    auto sliders = slidersToBeMarked();
    // The subscript makes an empty entry for a new key. Markers are made once per key, one per
    // slider, at the slider's vertical centre, for example y 100 and height 30 gives 115, and at
    // its current value.
    auto& markers = m_memorySlotMarkers[key];
    if (markers.empty()) {
        for (auto& slider : sliders) {
            Rect frame = slider->frame();
            markers.push_back(MemoryMarker::create(
                frame.y() + frame.height() / 2, static_cast<float>(slider->value()), std::optional<std::string>(key)));
        }
    }
    // Markers and sliders pair by index; any extras on either side are skipped.
    for (size_t i = 0; i < markers.size() && i < sliders.size(); ++i)
        placeMarker(markers[i], sliders[i]);
}

// MARK: Sequence

std::vector<std::shared_ptr<Marker>> FunctionViewController::makeSequenceMarkers() const
{
    // Built like memory markers but with no slot key, one per marked slider.
    std::vector<std::shared_ptr<Marker>> markers;
    for (auto& slider : slidersToBeMarked()) {
        Rect frame = slider->frame();
        markers.push_back(SequenceMarker::create(frame.y() + frame.height() / 2, static_cast<float>(slider->value())));
    }
    return markers;
}

void FunctionViewController::addSequenceStepForCurrentValues()
{
    // A new step starts with zero duration, the current values and markers for each slider. Its
    // number is the count after the append, so the third step gets 3.
    auto step = SequenceStep::create();
    step->setSequenceStepType(static_cast<SequenceStepType>(functionType()));
    step->setDuration(0);
    step->setFunctionValues(currentFunctionValues());
    step->setMarkers(makeSequenceMarkers());
    m_sequenceStepsArray.push_back(step);
    step->setStepNumber(m_sequenceStepsArray.size());
    updateControlButtonTitle();
    showMarkersForSequenceStep(step);
}

void FunctionViewController::addWaitSequence()
{
    // A wait step carries no function values and no markers.
    auto step = SequenceStep::create();
    step->setSequenceStepType(SequenceStepType::Wait);
    step->setDuration(0);
    m_sequenceStepsArray.push_back(step);
    step->setStepNumber(m_sequenceStepsArray.size());
    updateControlButtonTitle();
}

void FunctionViewController::renumberSequenceSteps()
{
    // Steps are numbered from 1 in list order after every edit.
    for (size_t i = 0; i < m_sequenceStepsArray.size(); ++i)
        m_sequenceStepsArray[i]->setStepNumber(i + 1);
}

// Edits stop a running or paused play first. m_play stays set until the cancelled operations
// report their completion.
void FunctionViewController::stopPlayBeforeEditingSteps()
{
    if (m_play)
        stopSequence();
}

void FunctionViewController::removeSequenceStepAtIndex(long index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_sequenceStepsArray.size())
        return;
    stopPlayBeforeEditingSteps();
    m_sequenceStepsArray.erase(m_sequenceStepsArray.begin() + index);
    renumberSequenceSteps();
    updateControlButtonTitle();
}

void FunctionViewController::replaceSequenceSteps(std::vector<std::shared_ptr<SequenceStep>> steps)
{
    stopPlayBeforeEditingSteps();
    // Null entries are dropped before the list is taken over.
    std::erase(steps, nullptr);
    m_sequenceStepsArray = std::move(steps);
    renumberSequenceSteps();
    updateControlButtonTitle();
}

void FunctionViewController::moveSequenceStepAtIndex(long from, long to)
{
    long count = static_cast<long>(m_sequenceStepsArray.size());
    // Both indexes must lie within the current list. After the erase, inserting at to still fits:
    // moving 0 to 2 in [A, B, C] gives [B, C] and then [B, C, A].
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    stopPlayBeforeEditingSteps();
    auto step = m_sequenceStepsArray[from];
    m_sequenceStepsArray.erase(m_sequenceStepsArray.begin() + from);
    m_sequenceStepsArray.insert(m_sequenceStepsArray.begin() + to, std::move(step));
    renumberSequenceSteps();
    updateControlButtonTitle();
}

void FunctionViewController::clearAllSequenceSteps()
{
    stopPlayBeforeEditingSteps();
    // The sequence panel is not refreshed here; resetSequences does that.
    m_sequenceStepsArray.clear();
    updateControlButtonTitle();
}

void FunctionViewController::resetSequences()
{
    clearAllSequenceSteps();
    if (auto panel = m_sequenceViewController.lock())
        panel->refreshSequenceTable();
}

void FunctionViewController::setSequenceDisabled(bool disabled)
{
    // Setting the same value does nothing, so the title is not redrawn.
    if (m_sequenceDisabled == disabled)
        return;
    m_sequenceDisabled = disabled;
    updateControlButtonTitle();
}

void FunctionViewController::showMarkersForSequenceStep(const std::shared_ptr<SequenceStep>& step)
{
    if (!step)
        return;
    auto sliders = slidersToBeMarked();
    auto& markers = step->markers();
    // Each marker is placed on its slider and then animated; a step with no markers, such as a
    // wait step, shows nothing.
    for (size_t i = 0; i < markers.size() && i < sliders.size(); ++i) {
        placeMarker(markers[i], sliders[i]);
        m_markerViews.animateMarker(markers[i]);
    }
}

bool FunctionViewController::hasSequenceToPlay() const
{
    return !m_sequenceDisabled && !m_sequenceStepsArray.empty();
}

const std::shared_ptr<OperationQueue>& FunctionViewController::sequenceQueue()
{
    // Made on first use and shared by memory recalls and sequence plays.
    if (!m_sequenceQueue)
        m_sequenceQueue = OperationQueue::create(SequenceQueueName, 1);
    return m_sequenceQueue;
}

bool FunctionViewController::isPlayingSequence() const
{
    // A paused queue counts as not playing even while operations remain.
    return m_sequenceQueue && m_sequenceQueue->operationCount() > 0 && !m_sequenceQueue->isSuspended();
}

void FunctionViewController::playSequenceWithCompletion(Completion completion)
{
    // With nothing to play, the completion runs at once.
    if (!hasSequenceToPlay()) {
        if (completion)
            completion();
        return;
    }
    if (m_play) {
        // A paused play goes on; the new request's completion is not kept.
        if (sequenceQueue()->isSuspended())
            sequenceQueue()->setSuspended(false);
        return;
    }
    // Each play gets a new generation number, so callbacks from an earlier, cancelled play are
    // ignored. remaining starts at the step count and falls as steps complete.
    auto generation = ++m_lastPlayGeneration;
    m_play = Play { generation, m_sequenceStepsArray.size(), std::move(completion), {} };
    auto self = std::static_pointer_cast<FunctionViewController>(shared_from_this());
    double totalDuration = 0;
    for (auto& step : m_sequenceStepsArray) {
        totalDuration += step->duration();
        auto copy = copyOfStep(*step);
        // The copy's address maps back to its original through a link that is checked before use,
        // so durationForSequenceStep can read the original's live duration.
        m_play->sources[copy.get()] = step;
        sequenceQueue()->addOperation(SequenceOperation::create(copy, self, generation));
    }
    // The total is summed from the durations at play start: steps of 2, 0 and 3 log 5.
    AnalyticsLogger::logEventWithName(PlaySequenceEvent,
        { { "function name", Value(displayName()) },
            { "steps count", Value(static_cast<std::int64_t>(m_sequenceStepsArray.size())) },
            { "total duration", Value(totalDuration) },
            { "is recording", Value(sessionManager()->isRecording() ? "yes" : "no") } });
}

void FunctionViewController::pauseSequence()
{
    // m_play stays set, so a later playSequenceWithCompletion resumes instead of starting again.
    sequenceQueue()->setSuspended(true);
}

void FunctionViewController::stopSequence()
{
    auto& queue = sequenceQueue();
    queue->cancelAllOperations();
    // Cancelled operations report their completion only from a running queue.
    queue->setSuspended(false);
}

const std::shared_ptr<SequenceTimerView>& FunctionViewController::sequenceTimer()
{
    // Made once, with the control button's frame at that moment, or 44 by 44 at the origin without
    // a button; it ignores touches.
    if (!m_sequenceTimer) {
        auto button = controlButton();
        m_sequenceTimer = SequenceTimerView::create(button ? button->frame() : Rect { 0, 0, 44, 44 });
        m_sequenceTimer->setUserInteractionEnabled(false);
    }
    return m_sequenceTimer;
}

void FunctionViewController::showSequenceTimer()
{
    auto button = controlButton();
    auto& timer = sequenceTimer();
    // The timer joins the button's superview when it is not there yet, and the button is hidden so
    // the timer takes its place.
    if (button && button->superview() && timer->superview() != button->superview())
        button->superview()->addSubview(timer);
    if (button)
        button->setHidden(true);
}

void FunctionViewController::hideSequenceTimer()
{
    // Nothing to hide if the timer was never made.
    if (!m_sequenceTimer)
        return;
    m_sequenceTimer->stopAnimating();
    m_sequenceTimer->removeFromSuperview();
    if (auto button = controlButton())
        button->setHidden(false);
}

void FunctionViewController::sequenceOperationWillBeginStep(unsigned long stepNumber, double duration)
{
    // Step 0 is a memory recall, which shows no timer.
    if (stepNumber == 0)
        return;
    showSequenceTimer();
    sequenceTimer()->beginTimerAnimationStep(stepNumber, duration);
}

void FunctionViewController::sequenceOperationDidEndStep(unsigned long)
{
    // Only stops the animation; the timer stays visible until the play finishes.
    if (m_sequenceTimer)
        m_sequenceTimer->stopAnimating();
}

double FunctionViewController::durationForSequenceStep(const SequenceStep& step, std::uint64_t playGeneration)
{
    // During the matching play, the original step's current duration wins, so a change made while
    // playing takes effect: an original changed from 2 to 5 gives 5. A stale generation or a
    // released original falls back to the copy's duration.
    if (m_play && m_play->generation == playGeneration) {
        auto source = m_play->sources.find(&step);
        if (source != m_play->sources.end())
            if (auto original = source->second.lock())
                return original->duration();
    }
    return step.duration();
}

void FunctionViewController::sequenceOperationDidCompleteStep(unsigned long, std::uint64_t playGeneration)
{
    // Steps from an older play, or arriving after the play ended, are ignored.
    if (!m_play || playGeneration != m_play->generation)
        return;
    if (m_play->remaining > 0)
        --m_play->remaining;
    if (m_play->remaining > 0)
        return;
    // The completion is moved out and m_play cleared before it runs, so the completion may start a
    // new play.
    auto completion = std::move(m_play->completion);
    m_play.reset();
    hideSequenceTimer();
    if (completion)
        completion();
}

// MARK: Tap stepping

float FunctionViewController::valueForSlider(Slider& slider, bool)
{
    // This version returns the current value whatever the direction, so sliderTappedToIncrease
    // finds no change and returns.
    return static_cast<float>(slider.value());
}

void FunctionViewController::sliderTapGesture(TapGestureRecognizer& recognizer)
{
    auto slider = std::dynamic_pointer_cast<Slider>(recognizer.view());
    // Taps are ignored while the slider is being dragged, and when it has no width.
    if (!slider || slider->isHighlighted())
        return;
    double width = slider->bounds().width();
    if (!(width > 0))
        return;
    double x = recognizer.locationInView(slider.get()).x;
    // The tap's x is mapped onto the slider's range: width 200, x 150 and range 0 to 1 give 0.75,
    // which steps up when the current value is below it.
    double tapped = x / width * (slider->maximumValue() - slider->minimumValue()) + slider->minimumValue();
    sliderTappedToIncrease(*slider, tapped > slider->value());
}

void FunctionViewController::sliderTappedToIncrease(Slider& slider, bool increase)
{
    double value = valueForSlider(slider, increase);
    // The comparison is at float precision, matching how slider values are read elsewhere in this
    // controller.
    if (value == static_cast<double>(static_cast<float>(slider.value())))
        return;
    // The upper bound is at least the minimum, so the clamp always has a valid range. The
    // value-changed event then lets targets react as to a drag.
    slider.setValue(std::clamp(value, slider.minimumValue(), std::max(slider.minimumValue(), slider.maximumValue())));
    slider.sendActionsForControlEvents(ControlEventValueChanged);
}

void FunctionViewController::remoteControlVolumeChange(bool up)
{
    // Volume buttons step the active slider; with none, nothing happens.
    if (auto slider = activeSlider())
        sliderTappedToIncrease(*slider, up);
}

// MARK: Archiving

std::string FunctionViewController::archiveKeyWithConstant(const std::string& constant) const
{
    // Keys are prefixed with the controller's identifier, so each function keeps its own
    // preference entries.
    return identifier() + constant;
}

void FunctionViewController::applicationEnding()
{
    assertMainThread();
    archiveCurrentState();
}

void FunctionViewController::archiveCurrentState()
{
    auto preferences = Preferences::standard();
    // A failed archive leaves a breadcrumb and leaves the previously stored entry in place.
    auto store = [&](const ErrorOr<Data>& archive, const char* constant) {
        if (archive.isError()) {
            Breadcrumbs::leave(__PRETTY_FUNCTION__, __LINE__,
                "archive of " + archiveKeyWithConstant(constant) + " failed: " + archive.error().localizedDescription);
            return;
        }
        preferences->setObject(Value(archive.value()), archiveKeyWithConstant(constant));
    };
    store(FunctionStateArchive::archiveSequenceSteps(m_sequenceStepsArray), SequenceStepsArchiveKey);
    store(FunctionStateArchive::archiveMemorySlotValues(m_memorySlotValues.get()), MemoryValuesArchiveKey);
    store(FunctionStateArchive::archiveMemorySlotMarkers(m_memorySlotMarkers), MemoryMarkersArchiveKey);
    preferences->setDouble(memorySlotDuration(), archiveKeyWithConstant(MemoryDurationArchiveKey));
    // Without a mode control, segment 0 is stored.
    int segment = m_functionModeControl ? m_functionModeControl->selectedSegmentIndex() : 0;
    preferences->setInteger(segment, archiveKeyWithConstant(FunctionModeArchiveKey));
    // Current values are kept only outside segment 0, or always for zoom. Otherwise the stored
    // entry is removed, so a restore in segment 0 applies no values.
    if (segment != 0 || functionType() == FunctionType::Zoom)
        store(FunctionStateArchive::archiveFunctionValues(currentFunctionValues()), CurrentFunctionValuesArchiveKey);
    else
        preferences->removeObjectForKey(archiveKeyWithConstant(CurrentFunctionValuesArchiveKey));
}

void FunctionViewController::unarchiveLastState()
{
    auto preferences = Preferences::standard();
    auto read = [&](const char* constant) { return preferences->dataForKey(archiveKeyWithConstant(constant)); };
    auto note = [&](const char* constant, const Error& error) {
        Breadcrumbs::leave(__PRETTY_FUNCTION__, __LINE__,
            "unreadable " + archiveKeyWithConstant(constant) + ": " + error.localizedDescription);
    };
    // The flag is raised only around the restore below.
    m_restoringState = true;
    // Each archive is read on its own; an unreadable one leaves a breadcrumb and is skipped
    // without affecting the others.
    if (auto data = read(SequenceStepsArchiveKey)) {
        auto steps = FunctionStateArchive::unarchiveSequenceSteps(*data);
        if (steps.isError())
            note(SequenceStepsArchiveKey, steps.error());
        else {
            m_sequenceStepsArray = std::move(steps).value();
            // Restored steps are renumbered from 1.
            renumberSequenceSteps();
        }
    }
    if (auto data = read(MemoryValuesArchiveKey)) {
        auto values = FunctionStateArchive::unarchiveMemorySlotValues(*data);
        if (values.isError())
            note(MemoryValuesArchiveKey, values.error());
        else
            m_memorySlotValues.set(std::move(values).value());
    }
    if (auto data = read(MemoryMarkersArchiveKey)) {
        auto markers = FunctionStateArchive::unarchiveMemorySlotMarkers(*data);
        if (markers.isError())
            note(MemoryMarkersArchiveKey, markers.error());
        else
            m_memorySlotMarkers = std::move(markers).value();
    }
    double duration = preferences->doubleForKey(archiveKeyWithConstant(MemoryDurationArchiveKey));
    // A stored duration that is not finite or not above zero becomes 0.
    m_memorySlotDuration.set(std::isfinite(duration) && duration > 0 ? duration : 0);
    if (auto data = read(CurrentFunctionValuesArchiveKey)) {
        auto values = FunctionStateArchive::unarchiveFunctionValues(*data);
        if (values.isError())
            note(CurrentFunctionValuesArchiveKey, values.error());
        else
            m_pendingRestoredValues = std::move(values).value();
    }
    long segment = static_cast<long>(preferences->integerForKey(archiveKeyWithConstant(FunctionModeArchiveKey)));
    // Only a non-zero stored mode is restored, so segment 0 leaves the control as configureView
    // set it.
    if (segment != 0)
        restoreFunctionMode(segment);
    m_restoringState = false;
    // Refreshed here because the restored steps decide whether the sequence badge shows.
    updateControlButtonTitle();
    // Without a device the values wait for `configure`.
    applyPendingRestoredValues();
}
