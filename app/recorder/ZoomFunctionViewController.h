#pragma once
// ZoomFunctionViewController: the camera-function controller for zoom — a
// range control ("Lossy": up to the format's largest zoom, capped; "Lossless":
// up to the largest zoom that needs no upscaling) and a zoom-factor slider.
// Changing the range clears the zoom's memory slots and sequence; the range
// restored at load does not.  Zoom steps of a sequence ramp the device's zoom.
//
// Threading: main thread only (see FunctionViewController).

#include "app/recorder/FunctionViewController.h"

class ZoomFunctionViewController final : public FunctionViewController {
public:
    static constexpr const char* Identifier = "zoom_function_controller";
    static constexpr float ZoomTapStep = 0.1f;

    static std::shared_ptr<ZoomFunctionViewController> create();
    std::string className() const override { return "ZoomFunctionViewController"; }

    std::string identifier() const override { return Identifier; }
    std::string displayName() const override;
    std::string shortDisplayName() const override;
    std::string defaultSavedSequenceText() const override;
    std::string noSavedSequenceText() const override;
    std::string firstSequenceStepText() const override;
    std::string currentModeForAnalytics() const override;
    FunctionType functionType() const override { return FunctionType::Zoom; }

    void configureView() override;
    std::shared_ptr<FunctionValues> currentFunctionValues() override;
    void setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values) override;
    std::vector<std::shared_ptr<Slider>> slidersToBeMarked() const override { return { m_zoomFactorSlider }; }
    float valueForSlider(Slider& slider, bool tappedToIncrease) override;
    std::shared_ptr<Slider> activeSlider() const override { return m_zoomFactorSlider; }
    void lockToManual() override { }
    void remoteControlNext() override;

    // The slider's upper bound for a range.
    double maximumZoomFactorForMode(unsigned long mode) const;
    void showHUDForZoomMode(unsigned long mode);
    void setZoomFactorLabelWithValue(float value);
    void changeZoomMode();
    void changeZoomFactor();

    unsigned long currentZoomMode() const { return m_currentZoomMode; }
    const std::shared_ptr<Slider>& zoomFactorSlider() const { return m_zoomFactorSlider; }
    const std::shared_ptr<Label>& zoomValueLabel() const { return m_zoomValueLabel; }

protected:
    void buildPanel(View& panel) override;
    void addObservers() override;
    void clampFunctionValuesToRanges(FunctionValues& values) const override;
    void restoreFunctionMode(long segment) override;

private:
    ZoomFunctionViewController() = default;

    std::shared_ptr<Slider> m_zoomFactorSlider;
    std::shared_ptr<Label> m_zoomValueLabel;
    std::shared_ptr<Label> m_zoomLabel;
    unsigned long m_currentZoomMode = 0;
};
