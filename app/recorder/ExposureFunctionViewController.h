#pragma once
// ExposureFunctionViewController: the camera-function controller for
// exposure — a mode control (automatic, locked, manual), a shutter slider
// (a position 0 to 1, mapped to seconds by the capture manager), an ISO
// slider and an exposure-bias slider.  The shutter slider's pop-up offers
// shutter speeds that are whole multiples of the frame time (1/24 to 1/120 s
// at 24 frames per second) and snaps to them.
//
// Threading: main thread only (see FunctionViewController).

#include "app/recorder/FunctionViewController.h"
#include "app/recorder/PopUpSlider.h"

class ExposureFunctionViewController final : public FunctionViewController, public PopUpSliderDelegate {
public:
    static constexpr const char* Identifier = "exposure_function_controller";
    // The largest multiple of the frame time the pop-up offers.
    static constexpr long MaximumFrameMultiple = 5;

    static std::shared_ptr<ExposureFunctionViewController> create();
    std::string className() const override { return "ExposureFunctionViewController"; }

    // Device exposure mode per segment: continuous automatic, locked, custom.
    static const std::vector<CaptureExposureMode>& exposureModes();
    // The multiple n of the frame time that a shutter of `seconds` lies near
    // (denominator within a quarter of the frame rate of n × frame rate, n
    // at most 5); none for shutters longer than a frame or a rate below 1.
    static std::optional<long> frameMultipleForExposureDuration(double seconds, double frameRate);

    std::string identifier() const override { return Identifier; }
    std::string displayName() const override;
    std::string shortDisplayName() const override;
    std::string defaultSavedSequenceText() const override;
    std::string noSavedSequenceText() const override;
    std::string firstSequenceStepText() const override;
    std::string currentModeForAnalytics() const override;
    FunctionType functionType() const override { return FunctionType::Exposure; }
    std::optional<std::string> controlButtonTitleForMode(int segment) const override;

    bool checkModesAreSupported() override;
    void configureView() override;
    std::shared_ptr<FunctionValues> currentFunctionValues() override;
    void setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values) override;
    std::vector<std::shared_ptr<Slider>> slidersToBeMarked() const override { return { m_exposureDurationSlider, m_ISOSlider }; }
    float valueForSlider(Slider& slider, bool tappedToIncrease) override;
    void resetToAuto() override;
    void lockToManual() override;
    std::shared_ptr<Slider> activeSlider() const override { return m_lastTouchedSlider.lock(); }
    void remoteControlNext() override;
    void remoteControlToggle() override;

    void showHUDForExposureMode(CaptureExposureMode mode);
    void setExposureDurationLabelWithDuration(double seconds);
    void setISOLabelWithValue(float value);
    void setBiasLabelWithValue(float value);
    std::optional<long> multiplierForPopUpSliderValue(float position) const;
    void changeExposureMode();
    void changeExposureDuration();
    void changeISO();
    void changeExposureTargetBias();

    std::shared_ptr<View> viewForPopUpSlider(PopUpSlider& slider, float value) override;
    std::shared_ptr<View> selectedViewForPopUpSlider(PopUpSlider& slider, float value) override;
    float popUpSlider(PopUpSlider& slider, View& selectedPopUpView) override;

    const std::shared_ptr<PopUpSlider>& exposureDurationSlider() const { return m_exposureDurationSlider; }
    const std::shared_ptr<Slider>& ISOSlider() const { return m_ISOSlider; }
    const std::shared_ptr<Slider>& exposureTargetBiasSlider() const { return m_exposureTargetBiasSlider; }
    const std::shared_ptr<Label>& exposureDurationValueLabel() const { return m_exposureDurationValueLabel; }
    const std::shared_ptr<Label>& ISOValueLabel() const { return m_ISOValueLabel; }
    const std::shared_ptr<Label>& biasValueLabel() const { return m_biasValueLabel; }
    const std::shared_ptr<Label>& exposureDurationLabel() const { return m_exposureDurationLabel; }
    const std::shared_ptr<Label>& ISOLabel() const { return m_ISOLabel; }
    const std::vector<std::shared_ptr<View>>& basicExposureHUDViews() const { return m_basicExposureHUDViews; }
    const std::shared_ptr<Label>& popUpView();

protected:
    void buildPanel(View& panel) override;
    void addObservers() override;
    void clampFunctionValuesToRanges(FunctionValues& values) const override;

private:
    ExposureFunctionViewController() = default;
    double frameRate() const;

    std::vector<std::shared_ptr<View>> m_basicExposureHUDViews;
    std::shared_ptr<PopUpSlider> m_exposureDurationSlider;
    std::shared_ptr<Slider> m_ISOSlider;
    std::shared_ptr<Slider> m_exposureTargetBiasSlider;
    std::shared_ptr<Label> m_exposureDurationValueLabel;
    std::shared_ptr<Label> m_ISOValueLabel;
    std::shared_ptr<Label> m_biasValueLabel;
    std::shared_ptr<Label> m_exposureDurationLabel;
    std::shared_ptr<Label> m_ISOLabel;
    std::shared_ptr<Label> m_biasLabel;
    std::weak_ptr<Slider> m_lastTouchedSlider;
    std::shared_ptr<Label> m_popUpView;
};
