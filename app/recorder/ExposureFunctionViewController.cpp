/*
 * Runs the exposure panel: a three-segment mode control (auto, lock, manual) plus shutter, ISO and
 * bias sliders. Slider actions push values into the session manager, and device observers push
 * them back into the labels and sliders. buildPanel must run before configureView and
 * addObservers, because both use the labels and sliders it creates. showHUDForExposureMode dims
 * shutter and ISO outside Custom mode and sets m_lastTouchedSlider, which taps and remote toggles
 * act on. The shutter slider is a PopUpSlider with this controller as delegate, offering exposure
 * durations that divide the frame time by a whole number.
 */
#include "app/recorder/ExposureFunctionViewController.h"

#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKCameraValueText.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The shutter slider spans 0 to 1 (set in configureView), so this tap step is in slider-position
// units, not seconds; the ISO step is one ISO unit.
constexpr float ShutterTapStep = 0.002f;
constexpr float ISOTapStep = 1;
}

std::shared_ptr<ExposureFunctionViewController> ExposureFunctionViewController::create()
{
    // Held by a shared_ptr from the start so buildPanel can call shared_from_this to hand the
    // controller to the shutter slider as its delegate.
    auto controller = std::shared_ptr<ExposureFunctionViewController>(new ExposureFunctionViewController());
    controller->setStoryboardIdentifier("ExposureFunctionViewController");
    return controller;
}

const std::vector<CaptureExposureMode>& ExposureFunctionViewController::exposureModes()
{
    // Order must match the segment indices 0, 1, 2 inserted in buildPanel; segment lookups in both
    // directions go through this list.
    static const std::vector<CaptureExposureMode> modes { CaptureExposureMode::ContinuousAutoExposure,
        CaptureExposureMode::Locked, CaptureExposureMode::Custom };
    return modes;
}

std::string ExposureFunctionViewController::displayName() const { return Strings::localized("Exposure"); }
std::string ExposureFunctionViewController::shortDisplayName() const { return Strings::localized("Exp"); }
std::string ExposureFunctionViewController::defaultSavedSequenceText() const
{
    return Strings::localized("Exposure sequence %lu");
}
std::string ExposureFunctionViewController::noSavedSequenceText() const
{
    return Strings::localized("You do not have any saved exposure sequences");
}
std::string ExposureFunctionViewController::firstSequenceStepText() const
{
    return Strings::localized("Add current exposure values or wait duration as your first automation step");
}

std::string ExposureFunctionViewController::currentModeForAnalytics() const
{
    // Words follow the same segment order as exposureModes.
    return modeWordForSelectedSegment({ "auto", "lock", "manual" });
}

std::optional<std::string> ExposureFunctionViewController::controlButtonTitleForMode(int segment) const
{
    if (segment == 1)
        return Strings::localized("EL");
    if (segment == 2)
        return Strings::localized("ME");
    // Auto (segment 0) and any unknown segment get no control-button title.
    return std::nullopt;
}

void ExposureFunctionViewController::buildPanel(View& panel)
{
    auto modeControl = makeModeControl(panel, { 10, 4, 200, 26 });
    modeControl->insertSegmentWithTitle(Strings::localized("Auto"), 0);
    modeControl->insertSegmentWithTitle(Strings::localized("Lock"), 1);
    modeControl->insertSegmentWithTitle(Strings::localized("Man"), 2);
    addAction(*modeControl, ControlEventValueChanged, &ExposureFunctionViewController::changeExposureMode);

    m_exposureDurationLabel = makeNameLabel(panel, { 10, 40, 56, 14 });
    m_exposureDurationLabel->setText(Strings::localized("Shutter"));
    m_exposureDurationValueLabel = makeValueLabel(panel, { 270, 40, 44, 14 });
    m_exposureDurationSlider = PopUpSlider::create({ 66, 32, 200, 30 });
    addAction(*m_exposureDurationSlider, ControlEventValueChanged, &ExposureFunctionViewController::changeExposureDuration);
    addSlider(panel, m_exposureDurationSlider, m_exposureDurationValueLabel);
    m_exposureDurationSlider->setDelegate(std::static_pointer_cast<ExposureFunctionViewController>(shared_from_this()));

    m_ISOLabel = makeNameLabel(panel, { 10, 72, 56, 14 });
    m_ISOLabel->setText(Strings::localized("ISO"));
    m_ISOValueLabel = makeValueLabel(panel, { 270, 72, 44, 14 });
    m_ISOSlider = Slider::create({ 66, 64, 200, 30 });
    addAction(*m_ISOSlider, ControlEventValueChanged, &ExposureFunctionViewController::changeISO);
    addSlider(panel, m_ISOSlider, m_ISOValueLabel);

    // Outside manual mode the bias row is the one that still acts: a band and
    // a red bar behind it say so.
    auto liveRow = View::create({ 4, 96, 316, 30 });
    liveRow->setUserInteractionEnabled(false);
    liveRow->setBackgroundColor(AppearanceHelper::whiteColor().withAlpha(0.1));
    liveRow->layer().setCornerRadius(4);
    auto liveBar = View::create({ 0, 4, 2, 22 });
    liveBar->setBackgroundColor(AppearanceHelper::redColor());
    liveRow->addSubview(liveBar);
    // Inserted at index 0 so the band sits behind the bias row's controls; with interaction
    // disabled, touches pass through to the slider.
    panel.insertSubview(liveRow, 0);
    // Only these views are hidden in Custom mode by showHUDForExposureMode.
    m_basicExposureHUDViews = { liveRow };

    m_biasLabel = makeNameLabel(panel, { 10, 104, 56, 14 });
    m_biasLabel->setText(Strings::localized("Bias"));
    m_biasValueLabel = makeValueLabel(panel, { 270, 104, 44, 14 });
    m_exposureTargetBiasSlider = Slider::create({ 66, 96, 200, 30 });
    addAction(*m_exposureTargetBiasSlider, ControlEventValueChanged, &ExposureFunctionViewController::changeExposureTargetBias);
    addSlider(panel, m_exposureTargetBiasSlider, m_biasValueLabel);
    // Bias is the default tap target until a mode is shown.
    m_lastTouchedSlider = m_exposureTargetBiasSlider;
}

bool ExposureFunctionViewController::checkModesAreSupported()
{
    auto manager = sessionManager();
    // Every mode in exposureModes must be supported; one missing mode disables the whole function,
    // and configureView then stops early.
    bool supported = std::all_of(exposureModes().begin(), exposureModes().end(),
        [&](CaptureExposureMode mode) { return manager->isExposureModeSupported(mode); });
    setDisabled(!supported);
    return supported;
}

void ExposureFunctionViewController::configureView()
{
    if (!checkModesAreSupported())
        return;
    functionModeControl()->setTitle(Strings::localized("Auto"), 0);
    functionModeControl()->setTitle(Strings::localized("Lock"), 1);
    functionModeControl()->setTitle(Strings::localized("Man"), 2);
    m_exposureDurationLabel->setText(Strings::localized("Shutter"));
    m_ISOLabel->setText(Strings::localized("ISO"));
    m_biasLabel->setText(Strings::localized("Bias"));
    auto manager = sessionManager();
    m_exposureDurationSlider->setMinimumValue(0);
    m_exposureDurationSlider->setMaximumValue(1);
    auto iso = manager->isoRange();
    m_ISOSlider->setMinimumValue(iso.minimum);
    m_ISOSlider->setMaximumValue(iso.maximum);
    auto bias = manager->exposureTargetBiasRange();
    m_exposureTargetBiasSlider->setMinimumValue(bias.minimum);
    m_exposureTargetBiasSlider->setMaximumValue(bias.maximum);
    double seconds = manager->exposureDurationSeconds();
    // Without a video device the shutter slider rests at 0 instead of converting the reported
    // duration.
    m_exposureDurationSlider->setValue(manager->hasVideoDevice() ? manager->exposureSliderValueFromExposureDuration(seconds) : 0);
    m_ISOSlider->setValue(manager->ISO());
    m_exposureTargetBiasSlider->setValue(manager->exposureTargetBias());
    setExposureDurationLabelWithDuration(seconds);
    setISOLabelWithValue(manager->ISO());
    setBiasLabelWithValue(manager->exposureTargetBias());
    showHUDForExposureMode(manager->exposureMode());
}

void ExposureFunctionViewController::addObservers()
{
    observeDeviceOnMain("exposureMode", true, [](FunctionViewController& controller) {
        // The callback receives the base controller and casts it back; this holds because the
        // callbacks are registered on this controller.
        auto& self = static_cast<ExposureFunctionViewController&>(controller);
        self.showHUDForExposureMode(self.sessionManager()->exposureMode());
    });
    observeDeviceOnMain("exposureDuration", false, [](FunctionViewController& controller) {
        auto& self = static_cast<ExposureFunctionViewController&>(controller);
        auto manager = self.sessionManager();
        double seconds = manager->exposureDurationSeconds();
        self.setExposureDurationLabelWithDuration(seconds);
        // The label always updates, but the slider is left alone while the user drags it or a
        // sequence plays, so device reports don't fight the thumb or the playback. Bias has no
        // observer; its label is set in changeExposureTargetBias.
        if (!self.m_exposureDurationSlider->isTracking() && !self.isPlayingSequence())
            self.m_exposureDurationSlider->setValue(manager->exposureSliderValueFromExposureDuration(seconds));
    });
    observeDeviceOnMain("ISO", false, [](FunctionViewController& controller) {
        auto& self = static_cast<ExposureFunctionViewController&>(controller);
        float iso = self.sessionManager()->ISO();
        self.setISOLabelWithValue(iso);
        if (!self.m_ISOSlider->isTracking() && !self.isPlayingSequence())
            self.m_ISOSlider->setValue(iso);
    });
}

void ExposureFunctionViewController::showHUDForExposureMode(CaptureExposureMode mode)
{
    bool custom = mode == CaptureExposureMode::Custom;
    // Shutter and ISO stay visible but dimmed to 0.3 when they aren't in control.
    double alpha = custom ? 1.0 : 0.3;
    m_ISOValueLabel->setAlpha(alpha);
    m_exposureDurationValueLabel->setAlpha(alpha);
    m_ISOLabel->setAlpha(alpha);
    m_exposureDurationLabel->setAlpha(alpha);
    for (auto& view : m_basicExposureHUDViews)
        view->setHidden(custom);
    m_exposureDurationSlider->setSelected(!custom);
    m_ISOSlider->setSelected(!custom);
    showSegmentForDeviceMode(exposureModes(), mode);
    updateControlButtonTitle();
    // Changing mode retargets taps and remote toggles: shutter in manual, bias otherwise.
    if (custom)
        m_lastTouchedSlider = m_exposureDurationSlider;
    else
        m_lastTouchedSlider = m_exposureTargetBiasSlider;
}

void ExposureFunctionViewController::setExposureDurationLabelWithDuration(double seconds)
{
    m_exposureDurationValueLabel->setText(VLKCameraValueText::stringFromExposureDuration(seconds));
}

void ExposureFunctionViewController::setISOLabelWithValue(float value)
{
    m_ISOValueLabel->setText(format("%1.0f", static_cast<double>(value)));
}

void ExposureFunctionViewController::setBiasLabelWithValue(float value)
{
    m_biasValueLabel->setText(format("%1.1f", static_cast<double>(value)));
}

void ExposureFunctionViewController::changeExposureMode()
{
    auto mode = deviceModeForSelectedSegment(exposureModes());
    auto manager = sessionManager();
    // If the segment maps to no mode or the manager rejects the change, the HUD is redrawn from
    // the device's actual mode, which snaps the segment back.
    if (!mode || !manager->changeExposureMode(*mode))
        showHUDForExposureMode(manager->exposureMode());
}

void ExposureFunctionViewController::changeExposureDuration()
{
    // Passes the 0–1 slider position, not a duration in seconds.
    sessionManager()->changeExposureDuration(static_cast<float>(m_exposureDurationSlider->value()));
    m_lastTouchedSlider = m_exposureDurationSlider;
}

void ExposureFunctionViewController::changeISO()
{
    sessionManager()->changeISO(static_cast<float>(m_ISOSlider->value()));
    m_lastTouchedSlider = m_ISOSlider;
}

void ExposureFunctionViewController::changeExposureTargetBias()
{
    float bias = static_cast<float>(m_exposureTargetBiasSlider->value());
    setBiasLabelWithValue(bias);
    sessionManager()->changeExposureTargetBias(bias);
    m_lastTouchedSlider = m_exposureTargetBiasSlider;
}

std::shared_ptr<FunctionValues> ExposureFunctionViewController::currentFunctionValues()
{
    // Duration is saved as the slider position, in the same units setFunctionToSavedValues later
    // passes back to the manager and slider.
    return FunctionValues::create(static_cast<float>(m_exposureDurationSlider->value()),
        static_cast<float>(m_ISOSlider->value()), static_cast<float>(m_exposureTargetBiasSlider->value()));
}

void ExposureFunctionViewController::setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values)
{
    // Bias is not restored here, and the sliders move only if the manager accepted the
    // duration/ISO pair.
    if (!values || !sessionManager()->changeExposureDurationISO(values->exposureDuration(), values->exposureISO()))
        return;
    m_exposureDurationSlider->setValue(values->exposureDuration());
    m_ISOSlider->setValue(values->exposureISO());
}

void ExposureFunctionViewController::clampFunctionValuesToRanges(FunctionValues& values) const
{
    auto clampTo = [](float value, const Slider& slider) {
        float low = static_cast<float>(slider.minimumValue());
        // Raising high to at least low keeps std::clamp's precondition when a range is inverted;
        // for example, with minimum 0 and maximum -1 every value becomes 0.
        float high = std::max(low, static_cast<float>(slider.maximumValue()));
        return std::clamp(value, low, high);
    };
    values.setExposureDuration(clampTo(values.exposureDuration(), *m_exposureDurationSlider));
    values.setExposureISO(clampTo(values.exposureISO(), *m_ISOSlider));
    values.setExposureBias(clampTo(values.exposureBias(), *m_exposureTargetBiasSlider));
}

float ExposureFunctionViewController::valueForSlider(Slider& slider, bool tappedToIncrease)
{
    float value = static_cast<float>(slider.value());
    if (&slider == m_exposureTargetBiasSlider.get()) {
        // To the next half stop strictly beyond the value.
        if (tappedToIncrease) {
            // Example: 0.3 gives ceil(0.6)/2 = 0.5; 0.5 gives ceil(1)/2 = 0.5, which equals the
            // value, so it steps on to 1.0. Going down, 0.3 gives 0 and -0.5 gives -1.0.
            float next = std::ceil(value * 2) / 2;
            return next == value ? next + 0.5f : next;
        }
        float next = std::floor(value * 2) / 2;
        return next == value ? next - 0.5f : next;
    }
    if (&slider == m_exposureDurationSlider.get())
        return tappedToIncrease ? value + ShutterTapStep : value - ShutterTapStep;
    if (&slider == m_ISOSlider.get())
        return tappedToIncrease ? value + ISOTapStep : value - ISOTapStep;
    // Any other slider keeps its value.
    return value;
}

void ExposureFunctionViewController::resetToAuto()
{
    FunctionViewController::resetToAuto();
    m_exposureTargetBiasSlider->setValue(0);
    // Sending the event runs changeExposureTargetBias, so the label and the manager follow the
    // reset bias, not just the thumb.
    m_exposureTargetBiasSlider->sendActionsForControlEvents(ControlEventValueChanged);
}

void ExposureFunctionViewController::lockToManual()
{
    selectModeSegment(2);
}

void ExposureFunctionViewController::remoteControlNext()
{
    // Manual goes to auto; auto or lock go to manual.
    selectModeSegment(functionModeControl()->selectedSegmentIndex() == 2 ? 0 : 2);
}

void ExposureFunctionViewController::remoteControlToggle()
{
    int segment = functionModeControl()->selectedSegmentIndex();
    if (segment == 2) {
        // In manual mode the toggle swaps the remote target between shutter and ISO without
        // changing mode; if the last target was bias or has expired, it becomes shutter.
        m_lastTouchedSlider = m_lastTouchedSlider.lock() == m_exposureDurationSlider
            ? std::static_pointer_cast<Slider>(m_ISOSlider)
            : std::static_pointer_cast<Slider>(m_exposureDurationSlider);
        return;
    }
    // Outside manual, auto and lock swap.
    selectModeSegment(segment == 0 ? 1 : 0);
}

// MARK: Frame-multiple pop-up

double ExposureFunctionViewController::frameRate() const
{
    return sessionManager()->currentSettingsFrameRate();
}

std::optional<long> ExposureFunctionViewController::frameMultipleForExposureDuration(double seconds, double frameRate)
{
    // Written as !(seconds > 0) so NaN is rejected along with zero and negative durations.
    if (!(seconds > 0) || !std::isfinite(frameRate))
        return std::nullopt;
    double reciprocal = 1 / seconds;
    // Keeps the reciprocal small enough that the cast to long and the later denominator +
    // tolerance cannot overflow.
    if (!(reciprocal < static_cast<double>(std::numeric_limits<long>::max() / 2)))
        return std::nullopt;
    long denominator = static_cast<long>(reciprocal);
    long rate = static_cast<long>(frameRate);
    // No frame time to be a multiple of.
    if (rate < 1 || denominator < rate)
        return std::nullopt;
    // Example at 30 fps: tolerance is 7. For 1/60 s the denominator is 60 and n = (67/30) = 2, so
    // the window is 53..67, 60 fits, and 2 is returned. For 1/75 s, n = (82/30) = 2, 75 falls
    // outside 53..67, and no multiple is returned.
    long tolerance = rate / 4;
    long n = static_cast<long>(static_cast<float>(denominator + tolerance) / static_cast<float>(rate));
    if (n > MaximumFrameMultiple)
        return std::nullopt;
    if (n * rate - tolerance <= denominator && denominator <= n * rate + tolerance)
        return n;
    return std::nullopt;
}

std::optional<long> ExposureFunctionViewController::multiplierForPopUpSliderValue(float position) const
{
    return frameMultipleForExposureDuration(sessionManager()->exposureDurationSecondsFromSliderValue(position), frameRate());
}

const std::shared_ptr<Label>& ExposureFunctionViewController::popUpView()
{
    // Built once and reused: each pop-up request only retags and retexts this same label.
    if (!m_popUpView) {
        Size size = PopUpSlider::popUpViewContentSize();
        m_popUpView = Label::create({ 0, 0, size.width, size.height });
        m_popUpView->setFont(AppearanceHelper::regularCondFontOfSize(15).value_or(Font::systemFont(15)));
        m_popUpView->setTextAlignment(TextAlignment::Center);
        m_popUpView->setAdjustsFontSizeToFitWidth(true);
        m_popUpView->setMinimumScaleFactor(0.5);
        m_popUpView->setTextColor(AppearanceHelper::whiteTextColor());
    }
    return m_popUpView;
}

std::shared_ptr<View> ExposureFunctionViewController::viewForPopUpSlider(PopUpSlider&, float value)
{
    auto multiple = multiplierForPopUpSliderValue(value);
    if (!multiple)
        return nullptr;
    auto& view = popUpView();
    // The tag carries n so popUpSlider can recover the chosen multiple from the view alone.
    view->setTag(static_cast<int>(*multiple));
    // Shows the exact duration 1/(rate × n) rather than the slider's own duration.
    view->setText(VLKCameraValueText::stringFromExposureDuration(1 / (frameRate() * static_cast<double>(*multiple))));
    return view;
}

std::shared_ptr<View> ExposureFunctionViewController::selectedViewForPopUpSlider(PopUpSlider& slider, float value)
{
    // The selected view is the same label as the hover view, built for the same value.
    return viewForPopUpSlider(slider, value);
}

float ExposureFunctionViewController::popUpSlider(PopUpSlider& slider, View& selectedPopUpView)
{
    double rate = frameRate();
    int multiple = selectedPopUpView.tag();
    // Falls back to the current slider position if the rate is below 1 or NaN, or the tag holds no
    // positive multiple.
    if (!(rate >= 1) || multiple < 1)
        return static_cast<float>(slider.value());
    // Snaps the slider to the exact frame-multiple duration; at 30 fps with tag 2 that is 1/60 s.
    return sessionManager()->exposureSliderValueFromExposureDuration(1 / (rate * multiple));
}
