/*
 * Builds the zoom panel, with a range control and a zoom-factor slider, and keeps the slider's
 * bounds matched to the selected range through showHUDForZoomMode. A slider move goes through
 * changeZoomFactor to the session manager. Device zoom changes come back through the
 * videoZoomFactor observer, which updates the label and, unless the user is dragging, the slider.
 * Switching ranges clamps a zoom that is now too high and clears memory slots and sequences,
 * except while state is being restored. Saved values go through the same slider action, so they
 * reach the device by the same path.
 */
#include "app/recorder/ZoomFunctionViewController.h"

#include "app/core/model/SettingsManagerQueries.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"

#include <algorithm>

// Uses new rather than std::make_shared because the constructor is private.
std::shared_ptr<ZoomFunctionViewController> ZoomFunctionViewController::create()
{
    auto controller = std::shared_ptr<ZoomFunctionViewController>(new ZoomFunctionViewController());
    controller->setStoryboardIdentifier("ZoomFunctionViewController");
    return controller;
}

std::string ZoomFunctionViewController::displayName() const { return Strings::localized("Zoom"); }
std::string ZoomFunctionViewController::shortDisplayName() const { return Strings::localized("Zm"); }
std::string ZoomFunctionViewController::defaultSavedSequenceText() const { return Strings::localized("Zoom sequence %lu"); }
std::string ZoomFunctionViewController::noSavedSequenceText() const
{
    return Strings::localized("You do not have any saved zoom sequences");
}
std::string ZoomFunctionViewController::firstSequenceStepText() const
{
    return Strings::localized("Add current zoom values or wait duration as your first automation step");
}

std::string ZoomFunctionViewController::currentModeForAnalytics() const
{
    // showHUDForZoomMode disables the slider when the range allows no zoom above 1, and that state
    // is reported ahead of any range word.
    if (!m_zoomFactorSlider->isEnabled())
        return "disabled";
    return modeWordForSelectedSegment({ "lossy", "lossless" });
}

void ZoomFunctionViewController::buildPanel(View& panel)
{
    auto modeControl = makeModeControl(panel, { 10, 4, 160, 26 });
    modeControl->insertSegmentWithTitle(Strings::localized("Lossy"), 0);
    modeControl->insertSegmentWithTitle(Strings::localized("Lossless"), 1);
    modeControl->setSelectedSegmentIndex(0);
    // The range the panel starts with, before any state is restored.
    m_currentZoomMode = 0;
    addAction(*modeControl, ControlEventValueChanged, &ZoomFunctionViewController::changeZoomMode);
    m_zoomLabel = makeNameLabel(panel, { 10, 40, 56, 14 });
    m_zoomLabel->setText(Strings::localized("Zoom"));
    m_zoomValueLabel = makeValueLabel(panel, { 270, 40, 44, 14 });
    m_zoomFactorSlider = Slider::create({ 66, 32, 200, 30 });
    // Minimum and maximum both start at 1, so the slider is pinned until configureView calls
    // showHUDForZoomMode with the active format's real upper bound.
    m_zoomFactorSlider->setMinimumValue(1);
    m_zoomFactorSlider->setMaximumValue(1);
    addAction(*m_zoomFactorSlider, ControlEventValueChanged, &ZoomFunctionViewController::changeZoomFactor);
    addSlider(panel, m_zoomFactorSlider, m_zoomValueLabel);
}

void ZoomFunctionViewController::configureView()
{
    functionModeControl()->setTitle(Strings::localized("Lossy"), 0);
    functionModeControl()->setTitle(Strings::localized("Lossless"), 1);
    m_zoomLabel->setText(Strings::localized("Zoom"));
    float factor = static_cast<float>(sessionManager()->videoZoomFactor());
    setZoomFactorLabelWithValue(factor);
    m_zoomFactorSlider->setValue(factor);
    // Runs after the slider has taken the device zoom, so if that zoom is above the range's
    // maximum it is pulled down and sent on to the device.
    showHUDForZoomMode(m_currentZoomMode);
}

void ZoomFunctionViewController::addObservers()
{
    observeDeviceOnMain("videoZoomFactor", false, [](FunctionViewController& controller) {
        auto& self = static_cast<ZoomFunctionViewController&>(controller);
        float factor = static_cast<float>(self.sessionManager()->videoZoomFactor());
        self.setZoomFactorLabelWithValue(factor);
        // Follows also during a zoom sequence: the device's ramp moves the slider.
        if (!self.m_zoomFactorSlider->isTracking())
            self.m_zoomFactorSlider->setValue(factor);
    });
}

double ZoomFunctionViewController::maximumZoomFactorForMode(unsigned long mode) const
{
    auto manager = sessionManager();
    // Range 1 is uncapped, while every other range takes the smaller of the format's maximum and
    // CappedMaximumZoomFactor.
    if (mode == 1)
        return manager->maximumLosslessZoomFactorForActiveFormat();
    return std::min(manager->maximumZoomFactorForActiveFormat(), static_cast<double>(CappedMaximumZoomFactor));
}

void ZoomFunctionViewController::showHUDForZoomMode(unsigned long mode)
{
    // Flooring at 1 keeps the bounds from inverting. A format offering a lossless maximum of 1.0
    // gives a 1…1 slider, which is then disabled.
    double maximum = std::max(1.0, maximumZoomFactorForMode(mode));
    m_zoomFactorSlider->setMinimumValue(1);
    m_zoomFactorSlider->setMaximumValue(maximum);
    m_zoomFactorSlider->setEnabled(maximum > 1);
    // For example, the device is at 6x and the user switches to a range whose maximum is 2. The
    // slider is set to 2, and its action calls changeZoomFactor, which moves the device down to 2.
    if (sessionManager()->videoZoomFactor() > maximum) {
        m_zoomFactorSlider->setValue(maximum);
        m_zoomFactorSlider->sendActionsForControlEvents(ControlEventValueChanged);
    }
}

void ZoomFunctionViewController::setZoomFactorLabelWithValue(float value)
{
    m_zoomValueLabel->setText(format("%1.1fx", static_cast<double>(value)));
}

void ZoomFunctionViewController::changeZoomMode()
{
    int segment = functionModeControl()->selectedSegmentIndex();
    // A negative index means no segment is selected. Reselecting the current range does nothing,
    // so it does not clear slots or sequences.
    if (segment < 0 || static_cast<unsigned long>(segment) == m_currentZoomMode)
        return;
    m_currentZoomMode = static_cast<unsigned long>(segment);
    showHUDForZoomMode(m_currentZoomMode);
    // The slots and steps restored with the range belong to it.
    if (isRestoringState())
        return;
    resetMemorySlots();
    resetSequences();
}

void ZoomFunctionViewController::restoreFunctionMode(long segment)
{
    // Range 0 is what buildPanel already starts with, so only segment 1 needs selecting and any
    // other value is ignored.
    if (segment != 1)
        return;
    selectModeSegment(static_cast<int>(segment));
}

void ZoomFunctionViewController::changeZoomFactor()
{
    sessionManager()->changeZoomFactor(static_cast<float>(m_zoomFactorSlider->value()));
}

std::shared_ptr<FunctionValues> ZoomFunctionViewController::currentFunctionValues()
{
    return FunctionValues::create(static_cast<float>(m_zoomFactorSlider->value()));
}

void ZoomFunctionViewController::setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values)
{
    if (!values)
        return;
    m_zoomFactorSlider->setValue(values->zoomFactor());
    // Setting the value alone does not reach the device; firing the value-changed action runs
    // changeZoomFactor.
    m_zoomFactorSlider->sendActionsForControlEvents(ControlEventValueChanged);
}

void ZoomFunctionViewController::clampFunctionValuesToRanges(FunctionValues& values) const
{
    // Flooring at 1 keeps std::clamp's lower bound at or below its upper bound. A saved 5.0 with a
    // slider maximum of 3 is stored as 3.0.
    float maximum = static_cast<float>(std::max(1.0, m_zoomFactorSlider->maximumValue()));
    values.setZoomFactor(std::clamp(values.zoomFactor(), 1.0f, maximum));
}

float ZoomFunctionViewController::valueForSlider(Slider& slider, bool tappedToIncrease)
{
    float value = static_cast<float>(slider.value());
    // Only the zoom slider gets a tap step; any other slider's value is returned unchanged.
    if (&slider != m_zoomFactorSlider.get())
        return value;
    // No clamping happens here, so 2.0 becomes 2.1 or 1.9.
    return tappedToIncrease ? value + ZoomTapStep : value - ZoomTapStep;
}

void ZoomFunctionViewController::remoteControlNext()
{
    // Toggles between the two ranges. Any index other than 0, including -1 for no selection, goes
    // to 0.
    selectModeSegment(functionModeControl()->selectedSegmentIndex() == 0 ? 1 : 0);
}
