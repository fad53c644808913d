#include "app/recorder/ExposureFunctionViewController.h"
#include "app/recorder/FocusFunctionViewController.h"
#include "app/recorder/VideoCaptureSessionFunctionControl.h"
#include "app/recorder/WhiteBalanceFunctionViewController.h"
#include "app/recorder/ZoomFunctionViewController.h"
#include "platform/foundation/Preferences.h"
#include "tests/app/core/capture/CaptureEngineTestSupport.h"

namespace {

constexpr const char* Camera = R"({
 "uniqueID": "functions.back", "localizedName": "Functions Camera", "deviceType": "wideAngle", "position": "back",
 "focusModes": ["locked", "auto", "continuous"], "exposureModes": ["locked", "auto", "continuous", "custom"],
 "whiteBalanceModes": ["locked", "auto", "continuous"], "focusPointOfInterest": true, "exposurePointOfInterest": true,
 "maxWhiteBalanceGain": 4.0, "exposureTargetBias": [-8, 8], "minimumFocusDistance": 0.1, "activeFormat": 0,
 "formats": [
  {"width": 1280, "height": 720, "pixelFormats": ["420v"], "frameRates": [[1, 30]],
   "exposureDuration": [0.0005, 0.5], "iso": [25, 1600], "colorSpaces": ["sRGB"], "stabilization": ["standard"],
   "maxZoom": 16, "upscaleThreshold": 2.5, "fieldOfView": 69.4}
 ]})";

class SimulatedCameraFunctions : public CaptureEngineTest {
protected:
    void SetUp() override
    {
        CaptureEngineTest::SetUp();
        Preferences::setStandardPath({});
        useCameraProfile(Camera);
        ASSERT_TRUE(configure());
        device = manager->videoDevice();
        ASSERT_TRUE(device);
        FunctionCaptureControl::setShared(VideoCaptureSessionFunctionControl::create(manager));
    }
    void TearDown() override
    {
        FunctionCaptureControl::setShared(nullptr);
        CaptureEngineTest::TearDown();
    }
    template <typename Controller> std::shared_ptr<Controller> make()
    {
        auto controller = Controller::create();
        controller->loadViewIfNeeded();
        controller->configure();
        env.runUntilIdle();
        return controller;
    }
    static void select(FunctionViewController& controller, int segment)
    {
        controller.functionModeControl()->setSelectedSegmentIndex(segment);
        controller.functionModeControl()->sendActionsForControlEvents(ControlEventValueChanged);
    }
    static void drag(Slider& slider, double value)
    {
        slider.setValue(value);
        slider.sendActionsForControlEvents(ControlEventValueChanged);
    }

    std::shared_ptr<CaptureDevice> device;
};

}

TEST_F(SimulatedCameraFunctions, EachModeOfEachFunctionDrivesTheDevice)
{
    auto focus = make<FocusFunctionViewController>();
    auto exposure = make<ExposureFunctionViewController>();
    auto whiteBalance = make<WhiteBalanceFunctionViewController>();
    auto zoom = make<ZoomFunctionViewController>();
    for (FunctionViewController* controller : std::initializer_list<FunctionViewController*> { focus.get(), exposure.get(), whiteBalance.get(), zoom.get() })
        EXPECT_FALSE(controller->isDisabled()) << controller->identifier();

    select(*focus, 1);
    EXPECT_EQ(device->focusMode(), CaptureFocusMode::Locked);
    drag(*focus->lensPositionSlider(), 0.2);
    EXPECT_FLOAT_EQ(device->lensPosition(), 0.2f);
    select(*focus, 0);
    EXPECT_EQ(device->focusMode(), CaptureFocusMode::ContinuousAutoFocus);

    select(*exposure, 2);
    EXPECT_EQ(device->exposureMode(), CaptureExposureMode::Custom);
    drag(*exposure->ISOSlider(), 800);
    EXPECT_FLOAT_EQ(device->ISO(), 800);
    drag(*exposure->exposureDurationSlider(), 0.5);
    EXPECT_NEAR(device->exposureDuration().seconds(), manager->exposureDurationSecondsFromSliderValue(0.5), 1e-3);
    env.runUntilIdle();
    EXPECT_EQ(exposure->functionModeControl()->selectedSegmentIndex(), 2);
    select(*exposure, 1);
    EXPECT_EQ(device->exposureMode(), CaptureExposureMode::Locked);
    exposure->resetToAuto();
    EXPECT_EQ(device->exposureMode(), CaptureExposureMode::ContinuousAutoExposure);
    EXPECT_FLOAT_EQ(device->exposureTargetBias(), 0);

    // Releasing the temperature slider on a preset locks the white balance there.
    auto& temperature = *whiteBalance->temperatureSlider();
    auto preset = whiteBalance->viewForPopUpSlider(temperature, 5400);
    ASSERT_TRUE(preset);
    drag(temperature, whiteBalance->popUpSlider(temperature, *preset));
    EXPECT_EQ(device->whiteBalanceMode(), CaptureWhiteBalanceMode::Locked);
    auto values = manager->valuesForWhiteBalanceGains(device->deviceWhiteBalanceGains());
    EXPECT_NEAR(values.temperature, 5500, 50);
    select(*whiteBalance, 0);
    EXPECT_EQ(device->whiteBalanceMode(), CaptureWhiteBalanceMode::ContinuousAutoWhiteBalance);
    select(*whiteBalance, 2);
    EXPECT_EQ(device->whiteBalanceMode(), CaptureWhiteBalanceMode::Locked);
    env.runUntilIdle();
    EXPECT_EQ(whiteBalance->functionModeControl()->selectedSegmentIndex(), 1);

    EXPECT_EQ(zoom->zoomFactorSlider()->maximumValue(), 15);
    drag(*zoom->zoomFactorSlider(), 3);
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 3);
    select(*zoom, 1);
    EXPECT_DOUBLE_EQ(zoom->zoomFactorSlider()->maximumValue(), 2.5);
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 2.5);
}

TEST_F(SimulatedCameraFunctions, AZoomStepRampsTheRunningCameraAndTheSliderFollows)
{
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }));
    auto zoom = make<ZoomFunctionViewController>();
    zoom->addSequenceStepForCurrentValues(); // 1×
    drag(*zoom->zoomFactorSlider(), 4);
    zoom->addSequenceStepForCurrentValues();
    zoom->sequenceStepsArray()[1]->setDuration(2);
    drag(*zoom->zoomFactorSlider(), 1);
    bool done = false;
    double start = Clock::toSeconds(Clock::current().now());
    zoom->playSequenceWithCompletion([&] { done = true; });
    env.advance(1);
    EXPECT_GT(device->videoZoomFactor(), 1.5);
    EXPECT_LT(device->videoZoomFactor(), 2.5);
    ASSERT_TRUE(env.runUntil([&] { return done; }, 10));
    EXPECT_NEAR(Clock::toSeconds(Clock::current().now()) - start, 2, 0.2);
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 4);
    env.runUntilIdle();
    EXPECT_FLOAT_EQ(zoom->zoomFactorSlider()->value(), 4);
}
