/*
 * Tests that the focus, exposure, white-balance and zoom function controllers, driven as a user
 * would, change a simulated back camera and what it renders. SetUp loads the JSON profile,
 * configures the capture engine and installs an AppEnvironment scope with the settings, the
 * capture manager and a function control; make() then builds each controller with no arguments, so
 * it relies on that scope being in place first. select() and drag() set a control and fire its
 * value-changed action, and the assertions then read the device. picture() renders one frame from
 * the device's present settings and reduces it to averages that the last test compares.
 */
#include "app/recorder/AppEnvironment.h"
#include "app/recorder/ExposureFunctionViewController.h"
#include "app/recorder/FocusFunctionViewController.h"
#include "app/recorder/VideoCaptureSessionFunctionControl.h"
#include "app/recorder/WhiteBalanceFunctionViewController.h"
#include "app/recorder/ZoomFunctionViewController.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/Preferences.h"
#include "platform/media/capture/SimulatedCameraRenderer.h"
#include "tests/app/core/capture/CaptureEngineTestSupport.h"

namespace {

// One 1280×720 format; the zoom assertions depend on its maxZoom of 16 and upscaleThreshold of
// 2.5, and the exposure drags stay inside its 25–1600 ISO and 0.0005–0.5 s duration ranges.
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
        // ASSERT stops the test here if configuration fails, so every test can assume a video
        // device exists.
        ASSERT_TRUE(configure());
        device = manager->videoDevice();
        ASSERT_TRUE(device);
        environment.emplace(std::make_shared<AppEnvironment>(AppEnvironment {
            .settingsManager = settings,
            .captureManager = manager,
            .functionControl = VideoCaptureSessionFunctionControl::create(manager),
        }));
    }
    void TearDown() override
    {
        // The scope is released before the base fixture tears down, the reverse of SetUp's order.
        environment.reset();
        CaptureEngineTest::TearDown();
    }
    std::optional<AppEnvironment::Scope> environment;
    // Loads the view before configure() and then runs until idle, so any work the controller posts
    // has settled before the test asserts.
    template <typename Controller> std::shared_ptr<Controller> make()
    {
        auto controller = Controller::create();
        controller->loadViewIfNeeded();
        controller->configure();
        env.runUntilIdle();
        return controller;
    }
    // Setting the index alone triggers no handler; sending ValueChanged runs the controller's
    // action as a tap would.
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

    // What the simulated camera shows with the device's present settings.
    struct Picture {
        double luma = 0;
        double cb = 0;
        double cr = 0;
        double detail = 0; // mean step between neighbouring luma samples in the centre
        std::vector<double> coarse; // 16 × 9 block means of luma
    };
    // Builds frame settings from the device's current values, so it must be called after the drags
    // it is meant to observe.
    Picture picture()
    {
        CaptureDeviceFrameSettings settings;
        settings.format = device->activeFormat();
        settings.zoomFactor = device->videoZoomFactor();
        settings.lensPosition = device->lensPosition();
        settings.minimumFocusDistance = device->minimumFocusDistance();
        settings.exposureDuration = device->exposureDuration().seconds();
        settings.ISO = device->ISO();
        settings.exposureTargetBias = device->exposureTargetBias();
        settings.gains = device->deviceWhiteBalanceGains();
        // Full-range bi-planar: plane 0 holds luma, and plane 1 holds Cb and Cr interleaved, read
        // below as row[2x] and row[2x+1].
        auto buffer = PixelBuffer::create(PixelFormat::YUV420BiPlanar8Full, 1280, 720);
        SimulatedCameraRenderer renderer(320);
        renderer.render(settings, *buffer);
        Picture p;
        int width = buffer->planeWidth(0), height = buffer->planeHeight(0);
        p.coarse.assign(16 * 9, 0);
        for (int y = 0; y < height; ++y) {
            auto row = buffer->row<std::uint8_t>(0, y);
            for (int x = 0; x < width; ++x) {
                p.luma += row[x];
                // Block index is row band times 16 plus column band; for x = 1279, y = 719 on
                // 1280×720 this gives 8 × 16 + 15 = 143, the last block.
                p.coarse[(y * 9 / height) * 16 + x * 16 / width] += row[x];
                // Counts only the middle third in both directions, about x 427–853 and y 241–479
                // for this frame.
                if (x > 0 && x > width / 3 && x < 2 * width / 3 && y > height / 3 && y < 2 * height / 3)
                    p.detail += std::abs(row[x] - row[x - 1]);
            }
        }
        p.luma /= double(width) * height;
        p.detail /= (width / 3.0) * (height / 3.0);
        for (auto& block : p.coarse)
            block /= double(width) * height / (16 * 9);
        int chromaWidth = buffer->planeWidth(1), chromaHeight = buffer->planeHeight(1);
        for (int y = 0; y < chromaHeight; ++y) {
            auto row = buffer->row<std::uint8_t>(1, y);
            for (int x = 0; x < chromaWidth; ++x) {
                p.cb += row[2 * x];
                p.cr += row[2 * x + 1];
            }
        }
        p.cb /= double(chromaWidth) * chromaHeight;
        p.cr /= double(chromaWidth) * chromaHeight;
        return p;
    }

    std::shared_ptr<CaptureDevice> device;
};

}

// Segment indices map to modes as asserted here: focus 1 locked and 0 continuous, exposure 2
// custom and 1 locked, white balance 0 continuous and 2 locked.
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
    // The slider value is not seconds; the expected duration comes from the manager's own slider
    // mapping.
    EXPECT_NEAR(device->exposureDuration().seconds(), manager->exposureDurationSecondsFromSliderValue(0.5), 1e-3);
    env.runUntilIdle();
    // Custom stays selected after the ISO and duration drags have been applied.
    EXPECT_EQ(exposure->functionModeControl()->selectedSegmentIndex(), 2);
    select(*exposure, 1);
    EXPECT_EQ(device->exposureMode(), CaptureExposureMode::Locked);
    exposure->resetToAuto();
    EXPECT_EQ(device->exposureMode(), CaptureExposureMode::ContinuousAutoExposure);
    EXPECT_FLOAT_EQ(device->exposureTargetBias(), 0);

    // Releasing the temperature slider on a preset locks the white balance there.
    auto& temperature = *whiteBalance->temperatureSlider();
    // Asking at 5400 yields the preset whose gains read back as about 5500 K.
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
    // After idle, the white-balance control shows segment 1 for the locked mode rather than the 2
    // that was selected.
    EXPECT_EQ(whiteBalance->functionModeControl()->selectedSegmentIndex(), 1);

    // With maxZoom 16 the slider tops out at 15; selecting segment 1 lowers it to the 2.5 upscale
    // threshold and pulls the factor of 3 down with it.
    EXPECT_EQ(zoom->zoomFactorSlider()->maximumValue(), 15);
    drag(*zoom->zoomFactorSlider(), 3);
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 3);
    select(*zoom, 1);
    EXPECT_DOUBLE_EQ(zoom->zoomFactorSlider()->maximumValue(), 2.5);
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 2.5);
}

// Two steps, 1× and then 4× over 2 s; the slider is dragged back to 1 so playback starts from 1×.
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
    // One second into the two-second ramp, the factor should be near its midpoint of 2.5 between 1
    // and 4.
    EXPECT_GT(device->videoZoomFactor(), 1.5);
    EXPECT_LT(device->videoZoomFactor(), 2.5);
    ASSERT_TRUE(env.runUntil([&] { return done; }, 10));
    EXPECT_NEAR(Clock::toSeconds(Clock::current().now()) - start, 2, 0.2);
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 4);
    env.runUntilIdle();
    // The slider only catches up with the device once idle work has run.
    EXPECT_FLOAT_EQ(zoom->zoomFactorSlider()->value(), 4);
}

TEST_F(SimulatedCameraFunctions, TheManualModesShowInThePicture)
{
    auto focus = make<FocusFunctionViewController>();
    auto exposure = make<ExposureFunctionViewController>();
    auto whiteBalance = make<WhiteBalanceFunctionViewController>();
    auto zoom = make<ZoomFunctionViewController>();

    // Manual exposure: a longer shutter brightens, a shorter one darkens.
    select(*exposure, 2);
    // A low ISO of 200 leaves headroom, so doubling the duration slider from 0.15 to 0.3 raises
    // mean luma by more than 10.
    drag(*exposure->ISOSlider(), 200);
    drag(*exposure->exposureDurationSlider(), 0.15);
    double dark = picture().luma;
    drag(*exposure->exposureDurationSlider(), 0.3);
    double bright = picture().luma;
    EXPECT_GT(bright, dark + 10);

    // White-balance presets tint: tungsten cools the picture, shade warms it.
    auto& temperature = *whiteBalance->temperatureSlider();
    drag(temperature, whiteBalance->popUpSlider(temperature, *whiteBalance->viewForPopUpSlider(temperature, 3200)));
    auto tungsten = picture();
    drag(temperature, whiteBalance->popUpSlider(temperature, *whiteBalance->viewForPopUpSlider(temperature, 8000)));
    auto shade = picture();
    EXPECT_GT(tungsten.cb, shade.cb + 2);
    EXPECT_LT(tungsten.cr, shade.cr - 2);

    // Manual focus blurs what the lens is not focused on.
    double sharpest = 0, softest = 1e9;
    // Eleven positions from 0 to 1; dragging the lens slider also leaves focus locked, as checked
    // after the loop.
    for (double lens = 0; lens <= 1.0; lens += 0.1) {
        drag(*focus->lensPositionSlider(), lens);
        double detail = picture().detail;
        sharpest = std::max(sharpest, detail);
        softest = std::min(softest, detail);
    }
    EXPECT_EQ(device->focusMode(), CaptureFocusMode::Locked);
    EXPECT_GT(sharpest, softest * 1.5);

    // Zoom crops: the picture's layout changes.
    auto wide = picture();
    drag(*zoom->zoomFactorSlider(), 4);
    auto close = picture();
    double change = 0;
    for (size_t i = 0; i < wide.coarse.size(); ++i)
        change += std::abs(wide.coarse[i] - close.coarse[i]);
    // The average absolute change per 16 × 9 block must exceed 3 luma levels.
    EXPECT_GT(change / wide.coarse.size(), 3);
}
