/*
 * Drives the white balance function panel, which has a three-segment mode control (Auto, Man,
 * Gray) and temperature and tint sliders that act through sessionManager(). Moving either slider
 * sends both slider values to the device. Device gain changes come back through an observer that
 * converts them to temperature and tint and posts the result to the main queue. There the labels
 * always update, but the sliders update only when they are not being dragged and no sequence is
 * playing. The Gray segment is not a device mode: choosing it locks on the gray-world estimate.
 * The temperature slider's pop-up shows a preset picture near a preset's kelvin and snaps to that
 * kelvin through the view's tag.
 */
#include "app/recorder/WhiteBalanceFunctionViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>

namespace {
// whiteBalanceModes holds only two device modes, so changeWhiteBalanceMode handles this segment
// before any mode lookup.
constexpr int GrayWorldSegment = 2;
// A tap moves tint by one unit, while temperature moves to the next ten kelvin.
constexpr float TintTapStep = 1;
}

std::shared_ptr<WhiteBalanceFunctionViewController> WhiteBalanceFunctionViewController::create()
{
    auto controller = std::shared_ptr<WhiteBalanceFunctionViewController>(new WhiteBalanceFunctionViewController());
    controller->setStoryboardIdentifier("WhiteBalanceFunctionViewController");
    return controller;
}

const std::vector<CaptureWhiteBalanceMode>& WhiteBalanceFunctionViewController::whiteBalanceModes()
{
    // Listed in the same order as the Auto and Man segments inserted in buildPanel.
    static const std::vector<CaptureWhiteBalanceMode> modes { CaptureWhiteBalanceMode::ContinuousAutoWhiteBalance,
        CaptureWhiteBalanceMode::Locked };
    return modes;
}

const std::vector<WhiteBalanceFunctionViewController::Preset>& WhiteBalanceFunctionViewController::presets()
{
    // Not sorted by kelvin: flash (5000) comes after sunny (5500), which matters when a
    // temperature is within reach of both.
    static const std::vector<Preset> list { { 3200, "tungsten" }, { 4500, "fluro" }, { 5500, "sunny" }, { 5000, "flash" },
        { 7000, "cloud" }, { 8000, "shade" } };
    return list;
}

std::optional<WhiteBalanceFunctionViewController::Preset> WhiteBalanceFunctionViewController::presetForTemperature(float temperature)
{
    std::optional<Preset> match;
    for (auto& preset : presets()) {
        // Later presets overwrite earlier matches, so if 5250 lies within PresetReach of both 5500
        // and 5000, "flash" at 5000 wins because it is listed later.
        if (std::fabs(temperature - static_cast<float>(preset.kelvin)) <= PresetReach)
            match = preset;
    }
    return match;
}

float WhiteBalanceFunctionViewController::temperatureTappedToIncrease(float value, bool increase)
{
    // To the next multiple of 10 K strictly beyond the whole kelvin.
    if (increase) {
        // Increasing from 5003.4 rounds up to 5004, whose next ten is 5010; 5000 is already a
        // multiple of ten, so it also goes to 5010.
        float whole = std::ceil(value);
        float next = std::ceil(whole / 10) * 10;
        return next == whole ? next + 10 : next;
    }
    // Decreasing from 5003.4 gives 5000, while 5000 itself gives 4990.
    float whole = std::floor(value);
    float next = std::floor(whole / 10) * 10;
    return next == whole ? next - 10 : next;
}

std::string WhiteBalanceFunctionViewController::displayName() const { return Strings::localized("White balance"); }
std::string WhiteBalanceFunctionViewController::shortDisplayName() const { return Strings::localized("WB"); }
std::string WhiteBalanceFunctionViewController::defaultSavedSequenceText() const
{
    return Strings::localized("White balance sequence %lu");
}
std::string WhiteBalanceFunctionViewController::noSavedSequenceText() const
{
    return Strings::localized("You do not have any saved white balance sequences");
}
std::string WhiteBalanceFunctionViewController::firstSequenceStepText() const
{
    return Strings::localized("Add current white balance values or wait duration as your first automation step");
}

std::string WhiteBalanceFunctionViewController::currentModeForAnalytics() const
{
    return modeWordForSelectedSegment({ "auto", "manual" });
}

std::optional<std::string> WhiteBalanceFunctionViewController::controlButtonTitleForMode(int segment) const
{
    // The Man and Gray segments both get "MWB"; Auto gets no title.
    if (segment == 1 || segment == 2)
        return Strings::localized("MWB");
    return std::nullopt;
}

void WhiteBalanceFunctionViewController::buildPanel(View& panel)
{
    // Segments are inserted as Auto, Man, Gray; GrayWorldSegment and changeWhiteBalanceMode rely
    // on these indices.
    auto modeControl = makeModeControl(panel, { 10, 4, 200, 26 });
    modeControl->insertSegmentWithTitle(Strings::localized("Auto"), 0);
    modeControl->insertSegmentWithTitle(Strings::localized("Man"), 1);
    modeControl->insertSegmentWithTitle(Strings::localized("Gray"), 2);
    addAction(*modeControl, ControlEventValueChanged, &WhiteBalanceFunctionViewController::changeWhiteBalanceMode);

    m_temperatureLabel = makeNameLabel(panel, { 10, 40, 56, 14 });
    m_temperatureLabel->setText(Strings::localized("Temp"));
    m_temperatureValueLabel = makeValueLabel(panel, { 270, 40, 44, 14 });
    m_temperatureSlider = PopUpSlider::create({ 66, 32, 200, 30 });
    m_temperatureSlider->setMinimumValue(MinimumTemperature);
    m_temperatureSlider->setMaximumValue(MaximumTemperature);
    addAction(*m_temperatureSlider, ControlEventValueChanged, &WhiteBalanceFunctionViewController::changeTemperature);
    addSlider(panel, m_temperatureSlider, m_temperatureValueLabel);
    // The controller is the pop-up slider's delegate, so the preset callbacks at the end of this
    // file come here.
    m_temperatureSlider->setDelegate(std::static_pointer_cast<WhiteBalanceFunctionViewController>(shared_from_this()));

    m_tintLabel = makeNameLabel(panel, { 10, 72, 56, 14 });
    m_tintLabel->setText(Strings::localized("Tint"));
    m_tintValueLabel = makeValueLabel(panel, { 270, 72, 44, 14 });
    // Tint uses a plain Slider with no preset pop-up.
    m_tintSlider = Slider::create({ 66, 64, 200, 30 });
    m_tintSlider->setMinimumValue(MinimumTint);
    m_tintSlider->setMaximumValue(MaximumTint);
    addAction(*m_tintSlider, ControlEventValueChanged, &WhiteBalanceFunctionViewController::changeTint);
    addSlider(panel, m_tintSlider, m_tintValueLabel);
    // A remote toggle starts from the temperature slider.
    m_lastTouchedSlider = m_temperatureSlider;
}

bool WhiteBalanceFunctionViewController::checkModesAreSupported()
{
    auto manager = sessionManager();
    // Both auto and locked must be supported; otherwise the whole panel is disabled and
    // configureView stops early.
    bool supported = manager->isWhiteBalanceModeSupported(CaptureWhiteBalanceMode::ContinuousAutoWhiteBalance)
        && manager->isWhiteBalanceModeSupported(CaptureWhiteBalanceMode::Locked);
    setDisabled(!supported);
    return supported;
}

void WhiteBalanceFunctionViewController::configureView()
{
    if (!checkModesAreSupported())
        return;
    // Titles, labels and ranges are reapplied each time, then the controls are brought in line
    // with the device's current mode.
    functionModeControl()->setTitle(Strings::localized("Auto"), 0);
    functionModeControl()->setTitle(Strings::localized("Man"), 1);
    functionModeControl()->setTitle(Strings::localized("Gray"), 2);
    m_temperatureLabel->setText(Strings::localized("Temp"));
    m_tintLabel->setText(Strings::localized("Tint"));
    m_temperatureSlider->setMinimumValue(MinimumTemperature);
    m_temperatureSlider->setMaximumValue(MaximumTemperature);
    m_tintSlider->setMinimumValue(MinimumTint);
    m_tintSlider->setMaximumValue(MaximumTint);
    showHUDForWhiteBalanceMode(sessionManager()->whiteBalanceMode());
}

void WhiteBalanceFunctionViewController::addObservers()
{
    // The initial call makes the segment and slider selection match the device as soon as the
    // observer is set.
    observeDeviceOnMain("whiteBalanceMode", true, [](FunctionViewController& controller) {
        auto& self = static_cast<WhiteBalanceFunctionViewController&>(controller);
        self.showHUDForWhiteBalanceMode(self.sessionManager()->whiteBalanceMode());
    });
    // The gains handler holds only a weak pointer to the controller, so a pending update does not
    // keep it alive.
    std::weak_ptr<WhiteBalanceFunctionViewController> weakSelf = sharedAs<WhiteBalanceFunctionViewController>();
    auto manager = sessionManager();
    keepObservation(manager->observeDevice("deviceWhiteBalanceGains", false,
        bindWeak(manager, [weakSelf](FunctionCaptureControl& manager, bool) {
            // Converted where the gains changed; only the result crosses to main.
            auto values = manager.currentTemperatureAndTint();
            DispatchQueue::main()->async(bindWeak(weakSelf, [values](WhiteBalanceFunctionViewController& controller) {
                // The labels always show the device's values, even while a sequence plays or a
                // slider is being dragged.
                controller.updateSliderLabelsWithTempAndTintValues(values);
                if (controller.isPlayingSequence())
                    return;
                // A slider under the user's finger is left alone so its thumb does not jump back.
                if (!controller.m_temperatureSlider->isTracking())
                    controller.m_temperatureSlider->setValue(values.temperature);
                if (!controller.m_tintSlider->isTracking())
                    controller.m_tintSlider->setValue(values.tint);
            }));
        })));
}

void WhiteBalanceFunctionViewController::showHUDForWhiteBalanceMode(CaptureWhiteBalanceMode mode)
{
    // Selection is read from the manager's current mode, not from mode; any mode other than Locked
    // marks both sliders as selected.
    bool automatic = sessionManager()->whiteBalanceMode() != CaptureWhiteBalanceMode::Locked;
    m_temperatureSlider->setSelected(automatic);
    m_tintSlider->setSelected(automatic);
    showSegmentForDeviceMode(whiteBalanceModes(), mode);
    updateControlButtonTitle();
}

void WhiteBalanceFunctionViewController::updateSliderLabelsWithTempAndTintValues(FunctionCaptureControl::TemperatureAndTint values)
{
    // Temperature is rounded explicitly and tint is left to printf's rounding; 5432.6 shows as
    // "5433".
    m_temperatureValueLabel->setText(format("%1.0f", std::round(static_cast<double>(values.temperature))));
    m_tintValueLabel->setText(format("%1.0f", static_cast<double>(values.tint)));
}

void WhiteBalanceFunctionViewController::updateSliderValuesWithTempAndTintValues(FunctionCaptureControl::TemperatureAndTint values)
{
    m_temperatureSlider->setValue(values.temperature);
    m_tintSlider->setValue(values.tint);
}

void WhiteBalanceFunctionViewController::lockWithGrayWorld()
{
    auto manager = sessionManager();
    // The gray-world values are read before the lock and shown directly, without waiting for the
    // gains observer.
    auto values = manager->grayWorldTemperatureAndTint();
    manager->lockWithGrayWorld();
    updateSliderLabelsWithTempAndTintValues(values);
    updateSliderValuesWithTempAndTintValues(values);
    showHUDForWhiteBalanceMode(manager->whiteBalanceMode());
}

void WhiteBalanceFunctionViewController::changeWhiteBalanceMode()
{
    int segment = functionModeControl()->selectedSegmentIndex();
    if (segment == GrayWorldSegment) {
        lockWithGrayWorld();
        return;
    }
    auto mode = deviceModeForSelectedSegment(whiteBalanceModes());
    auto manager = sessionManager();
    // If the mode is missing or the change is rejected, the device's actual mode is shown again so
    // the segment snaps back.
    if (!mode || !manager->changeWhiteBalanceMode(*mode))
        showHUDForWhiteBalanceMode(manager->whiteBalanceMode());
}

void WhiteBalanceFunctionViewController::changeTemperature()
{
    m_lastTouchedSlider = m_temperatureSlider;
    // Both slider values are sent together because the manager takes temperature and tint as one
    // pair; changeTint does the same.
    sessionManager()->changeTemperature(static_cast<float>(m_temperatureSlider->value()), static_cast<float>(m_tintSlider->value()));
}

void WhiteBalanceFunctionViewController::changeTint()
{
    m_lastTouchedSlider = m_tintSlider;
    sessionManager()->changeTemperature(static_cast<float>(m_temperatureSlider->value()), static_cast<float>(m_tintSlider->value()));
}

std::shared_ptr<FunctionValues> WhiteBalanceFunctionViewController::currentFunctionValues()
{
    // Saved values come from the sliders, not from the device.
    return FunctionValues::create(static_cast<float>(m_temperatureSlider->value()), static_cast<float>(m_tintSlider->value()));
}

void WhiteBalanceFunctionViewController::setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values)
{
    // The sliders move only if the manager accepts the values, so after a rejected change they
    // still show their earlier values.
    if (!values || !sessionManager()->changeTemperature(values->temperature(), values->tint()))
        return;
    m_temperatureSlider->setValue(values->temperature());
    m_tintSlider->setValue(values->tint());
}

void WhiteBalanceFunctionViewController::clampFunctionValuesToRanges(FunctionValues& values) const
{
    // Clamps to the same ranges the sliders get in buildPanel and configureView.
    values.setTemperature(std::clamp(values.temperature(), MinimumTemperature, MaximumTemperature));
    values.setTint(std::clamp(values.tint(), MinimumTint, MaximumTint));
}

float WhiteBalanceFunctionViewController::valueForSlider(Slider& slider, bool tappedToIncrease)
{
    float value = static_cast<float>(slider.value());
    // The slider is matched by identity with the panel's own sliders; any other slider's value is
    // returned unchanged.
    if (&slider == m_temperatureSlider.get())
        return temperatureTappedToIncrease(value, tappedToIncrease);
    if (&slider == m_tintSlider.get())
        return tappedToIncrease ? value + TintTapStep : value - TintTapStep;
    return value;
}

void WhiteBalanceFunctionViewController::remoteControlNext()
{
    // Goes from Auto to Man, and from Man or Gray back to Auto, so the remote never selects Gray.
    selectModeSegment(functionModeControl()->selectedSegmentIndex() == 0 ? 1 : 0);
}

void WhiteBalanceFunctionViewController::remoteControlToggle()
{
    // Flips between the two sliders; when the weak reference is empty or expired, it goes to the
    // temperature slider.
    m_lastTouchedSlider = m_lastTouchedSlider.lock() == m_temperatureSlider ? std::static_pointer_cast<Slider>(m_tintSlider)
                                                                             : std::static_pointer_cast<Slider>(m_temperatureSlider);
}

const std::shared_ptr<ImageView>& WhiteBalanceFunctionViewController::popUpView()
{
    // Created once, lazily, at the pop-up slider's size, and reused for every preset.
    if (!m_popUpView) {
        Size size = PopUpSlider::popUpViewSize();
        m_popUpView = ImageView::create(Rect { 0, 0, size.width, size.height });
        m_popUpView->setContentMode(ContentMode::Center);
    }
    return m_popUpView;
}

std::shared_ptr<View> WhiteBalanceFunctionViewController::viewForPopUpSlider(PopUpSlider&, float value)
{
    auto& view = popUpView();
    // Cleared every time, so no earlier preset's picture or value lingers.
    view->setImage(nullptr);
    // A tag of 0 marks "no preset", and popUpSlider reads it that way.
    view->setTag(0);
    auto preset = presetForTemperature(value);
    if (!preset)
        return nullptr;
    auto image = Image::named(preset->imageName);
    if (!image)
        return nullptr;
    // The preset's kelvin is stored in the tag so popUpSlider can snap to it.
    view->setTag(preset->kelvin);
    view->setImage(image);
    return view;
}

std::shared_ptr<View> WhiteBalanceFunctionViewController::selectedViewForPopUpSlider(PopUpSlider& slider, float value)
{
    // The selected state shows the same picture as the normal one.
    return viewForPopUpSlider(slider, value);
}

float WhiteBalanceFunctionViewController::popUpSlider(PopUpSlider& slider, View& selectedPopUpView)
{
    // A chosen preset snaps the value to its kelvin; with tag 0 the slider keeps its own value.
    if (selectedPopUpView.tag() <= 0)
        return static_cast<float>(slider.value());
    return static_cast<float>(selectedPopUpView.tag());
}
