/*
 * Connects a two-segment focus mode control and a lens-position slider to the session manager.
 * User changes go out through changeFocusMode and changeLensPosition, and device changes come back
 * through the observers set in addObservers. Stored sequence values are applied by locking focus
 * and replaying the slider's action. Segment index i stands for focusModes()[i], so the segment
 * titles, the analytics words and the mode list must stay in the same order.
 */
#include "app/recorder/FocusFunctionViewController.h"

#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"

#include <algorithm>

namespace {
// The amount one tap moves the lens slider in valueForSlider, e.g. 0.50 becomes 0.51 or 0.49.
constexpr float LensPositionTapStep = 0.01f;
}

std::shared_ptr<FocusFunctionViewController> FocusFunctionViewController::create()
{
    auto controller = std::shared_ptr<FocusFunctionViewController>(new FocusFunctionViewController());
    controller->setStoryboardIdentifier("FocusFunctionViewController");
    return controller;
}

const std::vector<CaptureFocusMode>& FocusFunctionViewController::focusModes()
{
    // The index order is the segment order: 0 (Auto) is continuous autofocus and 1 (Manual) is
    // locked.
    static const std::vector<CaptureFocusMode> modes { CaptureFocusMode::ContinuousAutoFocus, CaptureFocusMode::Locked };
    return modes;
}

std::string FocusFunctionViewController::displayName() const { return Strings::localized("Focus"); }
std::string FocusFunctionViewController::shortDisplayName() const { return Strings::localized("Foc"); }
std::string FocusFunctionViewController::defaultSavedSequenceText() const { return Strings::localized("Focus sequence %lu"); }
std::string FocusFunctionViewController::noSavedSequenceText() const
{
    return Strings::localized("You do not have any saved focus sequences");
}
std::string FocusFunctionViewController::firstSequenceStepText() const
{
    return Strings::localized("Add current focus values or wait duration as your first automation step");
}

std::string FocusFunctionViewController::currentModeForAnalytics() const
{
    return modeWordForSelectedSegment({ "auto", "manual" });
}

std::optional<std::string> FocusFunctionViewController::controlButtonTitleForMode(int segment) const
{
    // Only the manual segment gets a button title; the automatic one gets none.
    if (segment == 1)
        return Strings::localized("MF");
    return std::nullopt;
}

void FocusFunctionViewController::buildPanel(View& panel)
{
    auto modeControl = makeModeControl(panel, { 10, 4, 160, 26 });
    modeControl->insertSegmentWithTitle(Strings::localized("Auto"), 0);
    modeControl->insertSegmentWithTitle(Strings::localized("Manual"), 1);
    addAction(*modeControl, ControlEventValueChanged, &FocusFunctionViewController::changeFocusMode);
    m_focusLabel = makeNameLabel(panel, { 10, 40, 56, 14 });
    m_focusLabel->setText(Strings::localized("Focus"));
    m_lensPositionValueLabel = makeValueLabel(panel, { 270, 40, 44, 14 });
    m_lensPositionSlider = Slider::create({ 66, 32, 200, 30 });
    m_lensPositionSlider->setMinimumValue(0);
    m_lensPositionSlider->setMaximumValue(1);
    addAction(*m_lensPositionSlider, ControlEventValueChanged, &FocusFunctionViewController::changeLensPosition);
    addSlider(panel, m_lensPositionSlider, m_lensPositionValueLabel);
}

// Support hinges on continuous autofocus alone; without it the whole controller is disabled.
bool FocusFunctionViewController::checkModesAreSupported()
{
    bool supported = sessionManager()->isFocusModeSupported(CaptureFocusMode::ContinuousAutoFocus);
    setDisabled(!supported);
    return supported;
}

void FocusFunctionViewController::configureView()
{
    // On an unsupported device the panel is left untouched; otherwise the titles, the slider range
    // and the values are refreshed from the device.
    if (!checkModesAreSupported())
        return;
    functionModeControl()->setTitle(Strings::localized("Auto"), 0);
    functionModeControl()->setTitle(Strings::localized("Manual"), 1);
    m_focusLabel->setText(Strings::localized("Focus"));
    m_lensPositionSlider->setMinimumValue(0);
    m_lensPositionSlider->setMaximumValue(1);
    auto manager = sessionManager();
    float position = manager->lensPosition();
    m_lensPositionSlider->setValue(position);
    setLensPositionLabelWithValue(position);
    showHUDForFocusMode(manager->focusMode());
}

void FocusFunctionViewController::addObservers()
{
    observeDeviceOnMain("focusMode", true, [](FunctionViewController& controller) {
        auto& self = static_cast<FocusFunctionViewController&>(controller);
        self.showHUDForFocusMode(self.sessionManager()->focusMode());
    });
    // The label follows every lens change, but the slider is left alone while the user drags it or
    // a sequence plays, so reports from the device do not pull the thumb away.
    observeDeviceOnMain("lensPosition", false, [](FunctionViewController& controller) {
        auto& self = static_cast<FocusFunctionViewController&>(controller);
        float position = self.sessionManager()->lensPosition();
        self.setLensPositionLabelWithValue(position);
        if (!self.m_lensPositionSlider->isTracking() && !self.isPlayingSequence())
            self.m_lensPositionSlider->setValue(position);
    });
}

void FocusFunctionViewController::showHUDForFocusMode(CaptureFocusMode mode)
{
    // The slider is marked selected for every mode other than locked.
    m_lensPositionSlider->setSelected(mode != CaptureFocusMode::Locked);
    showSegmentForDeviceMode(focusModes(), mode);
    updateControlButtonTitle();
}

void FocusFunctionViewController::setLensPositionLabelWithValue(float value)
{
    m_lensPositionValueLabel->setText(format("%1.2f", static_cast<double>(value)));
}

void FocusFunctionViewController::changeFocusMode()
{
    auto mode = deviceModeForSelectedSegment(focusModes());
    auto manager = sessionManager();
    // When the segment has no mode or the device refuses the change, the control is reset to the
    // device's actual mode.
    if (!mode || !manager->changeFocusMode(*mode))
        showHUDForFocusMode(manager->focusMode());
}

void FocusFunctionViewController::changeLensPosition()
{
    sessionManager()->changeLensPosition(static_cast<float>(m_lensPositionSlider->value()));
}

std::shared_ptr<FunctionValues> FocusFunctionViewController::currentFunctionValues()
{
    return FunctionValues::create(static_cast<float>(m_lensPositionSlider->value()));
}

void FocusFunctionViewController::setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values)
{
    // Focus is locked before the position is applied; a null value or a refused lock leaves both
    // the slider and the device unchanged.
    if (!values || !sessionManager()->changeFocusMode(CaptureFocusMode::Locked))
        return;
    m_lensPositionSlider->setValue(values->lensPosition());
    // Firing the value-changed action runs changeLensPosition, which was bound in buildPanel, so
    // the device moves to the restored position.
    m_lensPositionSlider->sendActionsForControlEvents(ControlEventValueChanged);
}

void FocusFunctionViewController::clampFunctionValuesToRanges(FunctionValues& values) const
{
    // Stored positions outside 0 to 1 are pulled back into range, e.g. 1.3 becomes 1.
    values.setLensPosition(std::clamp(values.lensPosition(), 0.0f, 1.0f));
}

float FocusFunctionViewController::valueForSlider(Slider& slider, bool tappedToIncrease)
{
    float value = static_cast<float>(slider.value());
    // Other sliders come back unchanged; the stepped lens value is not clamped here, so 0.995
    // becomes 1.005.
    if (&slider != m_lensPositionSlider.get())
        return value;
    return tappedToIncrease ? value + LensPositionTapStep : value - LensPositionTapStep;
}

void FocusFunctionViewController::remoteControlNext()
{
    // Toggles the segment: 0 goes to 1, and any other index goes to 0.
    selectModeSegment(functionModeControl()->selectedSegmentIndex() == 0 ? 1 : 0);
}
