#pragma once
// WhiteBalanceFunctionViewController: the camera-function controller for
// white balance — a mode control (automatic, manual, grey world), a
// colour-temperature slider in kelvin and a tint slider.  Manual values are
// temperature and tint, turned into device gains by the capture manager;
// "Gray" locks once at the gains that make the picture neutral.  The
// temperature slider's pop-up shows a picture for six lighting presets and
// snaps to them.
//
// Threading: main thread only (see FunctionViewController).

#include "app/recorder/FunctionViewController.h"
#include "app/recorder/PopUpSlider.h"
#include "platform/ui/ImageView.h"

class WhiteBalanceFunctionViewController final : public FunctionViewController, public PopUpSliderDelegate {
public:
    static constexpr const char* Identifier = "white_balance_function_controller";
    static constexpr float MinimumTemperature = 3000;
    static constexpr float MaximumTemperature = 8000;
    static constexpr float MinimumTint = -150;
    static constexpr float MaximumTint = 150;
    // How near a preset the temperature must be for its picture.
    static constexpr float PresetReach = 200;

    struct Preset {
        int kelvin;
        const char* imageName;
    };

    static std::shared_ptr<WhiteBalanceFunctionViewController> create();
    std::string className() const override { return "WhiteBalanceFunctionViewController"; }

    // Device white-balance mode per segment: continuous automatic, locked (segment 2 has none).
    static const std::vector<CaptureWhiteBalanceMode>& whiteBalanceModes();
    // In the order they are checked.
    static const std::vector<Preset>& presets();
    // The preset whose picture a temperature shows, if any.
    static std::optional<Preset> presetForTemperature(float temperature);
    static float temperatureTappedToIncrease(float value, bool increase);

    std::string identifier() const override { return Identifier; }
    std::string displayName() const override;
    std::string shortDisplayName() const override;
    std::string defaultSavedSequenceText() const override;
    std::string noSavedSequenceText() const override;
    std::string firstSequenceStepText() const override;
    std::string currentModeForAnalytics() const override;
    FunctionType functionType() const override { return FunctionType::WhiteBalance; }
    std::optional<std::string> controlButtonTitleForMode(int segment) const override;

    bool checkModesAreSupported() override;
    void configureView() override;
    std::shared_ptr<FunctionValues> currentFunctionValues() override;
    void setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values) override;
    std::vector<std::shared_ptr<Slider>> slidersToBeMarked() const override { return { m_temperatureSlider, m_tintSlider }; }
    float valueForSlider(Slider& slider, bool tappedToIncrease) override;
    std::shared_ptr<Slider> activeSlider() const override { return m_lastTouchedSlider.lock(); }
    void remoteControlNext() override;
    void remoteControlToggle() override;

    void showHUDForWhiteBalanceMode(CaptureWhiteBalanceMode mode);
    void updateSliderLabelsWithTempAndTintValues(FunctionCaptureControl::TemperatureAndTint values);
    void updateSliderValuesWithTempAndTintValues(FunctionCaptureControl::TemperatureAndTint values);
    void lockWithGrayWorld();
    void changeWhiteBalanceMode();
    void changeTemperature();
    void changeTint();

    std::shared_ptr<View> viewForPopUpSlider(PopUpSlider& slider, float value) override;
    std::shared_ptr<View> selectedViewForPopUpSlider(PopUpSlider& slider, float value) override;
    float popUpSlider(PopUpSlider& slider, View& selectedPopUpView) override;

    const std::shared_ptr<PopUpSlider>& temperatureSlider() const { return m_temperatureSlider; }
    const std::shared_ptr<Slider>& tintSlider() const { return m_tintSlider; }
    const std::shared_ptr<Label>& temperatureValueLabel() const { return m_temperatureValueLabel; }
    const std::shared_ptr<Label>& tintValueLabel() const { return m_tintValueLabel; }
    const std::shared_ptr<ImageView>& popUpView();

protected:
    void buildPanel(View& panel) override;
    void addObservers() override;
    void clampFunctionValuesToRanges(FunctionValues& values) const override;

private:
    WhiteBalanceFunctionViewController() = default;

    std::shared_ptr<PopUpSlider> m_temperatureSlider;
    std::shared_ptr<Slider> m_tintSlider;
    std::shared_ptr<Label> m_temperatureLabel;
    std::shared_ptr<Label> m_tintLabel;
    std::shared_ptr<Label> m_temperatureValueLabel;
    std::shared_ptr<Label> m_tintValueLabel;
    std::weak_ptr<Slider> m_lastTouchedSlider;
    std::shared_ptr<ImageView> m_popUpView;
};
