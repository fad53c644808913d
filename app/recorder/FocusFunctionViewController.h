/*
 * Declares the focus controller, which is built only through create(); that call also sets its
 * storyboard identifier. buildPanel makes the controls, configureView refreshes them, and the
 * accessors then expose the slider and the value label it owns.
 */
#pragma once
// FocusFunctionViewController: the camera-function controller for focus — a
// mode control (automatic, manual) and a lens-position slider from 0
// (nearest) to 1 (farthest).  Applying stored values locks the focus at the
// stored lens position.
//
// Threading: main thread only (see FunctionViewController).

#include "app/recorder/FunctionViewController.h"

class FocusFunctionViewController final : public FunctionViewController {
public:
    // The value returned by identifier().
    static constexpr const char* Identifier = "focus_function_controller";

    static std::shared_ptr<FocusFunctionViewController> create();
    std::string className() const override { return "FocusFunctionViewController"; }

    // Device focus mode per segment: continuous autofocus, locked.
    static const std::vector<CaptureFocusMode>& focusModes();

    std::string identifier() const override { return Identifier; }
    std::string displayName() const override;
    std::string shortDisplayName() const override;
    std::string defaultSavedSequenceText() const override;
    std::string noSavedSequenceText() const override;
    std::string firstSequenceStepText() const override;
    std::string currentModeForAnalytics() const override;
    FunctionType functionType() const override { return FunctionType::Focus; }
    std::optional<std::string> controlButtonTitleForMode(int segment) const override;

    bool checkModesAreSupported() override;
    void configureView() override;
    std::shared_ptr<FunctionValues> currentFunctionValues() override;
    void setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values) override;
    std::vector<std::shared_ptr<Slider>> slidersToBeMarked() const override { return { m_lensPositionSlider }; }
    float valueForSlider(Slider& slider, bool tappedToIncrease) override;
    // The lens slider is the only slider, so it is returned whichever control was last touched.
    std::shared_ptr<Slider> activeSlider() const override { return m_lensPositionSlider; }
    void remoteControlNext() override;

    // Brings the mode segment, the slider's selected state and the control button title in line
    // with a device mode.
    void showHUDForFocusMode(CaptureFocusMode mode);
    void setLensPositionLabelWithValue(float value);
    void changeFocusMode();
    void changeLensPosition();

    // These accessors stay null until buildPanel has run.
    const std::shared_ptr<Slider>& lensPositionSlider() const { return m_lensPositionSlider; }
    const std::shared_ptr<Label>& lensPositionValueLabel() const { return m_lensPositionValueLabel; }

protected:
    void buildPanel(View& panel) override;
    void addObservers() override;
    void clampFunctionValuesToRanges(FunctionValues& values) const override;

private:
    // Private, so every instance comes from create() as a shared_ptr.
    FocusFunctionViewController() = default;

    std::shared_ptr<Slider> m_lensPositionSlider;
    std::shared_ptr<Label> m_lensPositionValueLabel;
    // The name label; configureView resets its text.
    std::shared_ptr<Label> m_focusLabel;
};
