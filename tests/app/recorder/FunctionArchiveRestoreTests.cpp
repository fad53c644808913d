/*
 * Checks that the recorder's function controllers write their sequences, memory slots, durations
 * and modes into the preferences file, and read them back after a simulated restart. The fixture
 * reads that file through the plistutil tool and searches its XML for archive keys. restart()
 * points the preferences store at the same file again, so controllers made afterwards load from
 * disk. Further tests cover both app-ending notifications, clamping a restored ISO to a smaller
 * active format, and malformed archive values that must leave the defaults in place.
 */
#include "app/recorder/ExposureFunctionViewController.h"
#include "app/recorder/FocusFunctionViewController.h"
#include "app/recorder/ZoomFunctionViewController.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/app/recorder/ControllerFixture.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// Adds two helpers to ControllerFixture, which supplies preferencesFile, env, control and make.
struct FunctionArchives : ControllerFixture {
    // The preferences file as the plistutil tool prints it.
    std::string preferencesAsXML() const
    {
        // Stderr is merged into the output so that a plistutil failure shows up in the text the
        // assertions print. The path is single-quoted for the shell.
        std::string command = "plistutil -i '" + preferencesFile.string() + "' -f xml -o - 2>&1";
        // pclose is the deleter, so the pipe is closed on every return. If popen fails, the
        // pointer is null, the loop reads nothing and the result is empty.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        std::array<char, 4096> buffer;
        // fgets stores at most 4095 characters plus a terminator per call. A line longer than the
        // buffer therefore arrives in pieces that are appended in order.
        while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()))
            out += buffer.data();
        return out;
    }
    // What a restart does: the store is read again from its file.
    void restart() { Preferences::setStandardPath(preferencesFile); }
};

}

TEST_F(FunctionArchives, StateGoesIntoThePreferencesFileAndComesBackAfterARestart)
{
    // maxLosslessZoom 2.5 is what the restored lossless slider must show as its maximum. Lens 0.25
    // and focus 0 are the values that must come back after the restart.
    control->maxZoom = 16;
    control->maxLosslessZoom = 2.5;
    control->focus = 0;
    control->lens = 0.25f;
    {
        // These handles are dropped at the end of the block, before the restart. The checks
        // afterwards are made on controllers created from the stored preferences.
        auto exposure = make<ExposureFunctionViewController>();
        auto focus = make<FocusFunctionViewController>();
        auto zoom = make<ZoomFunctionViewController>();
        // Slot 2 stores the current focus values. The step and the wait that follow make two
        // steps, so index 1 exists for setDuration.
        focus->setOrRecallValuesForMemorySlotAtIndex(2);
        focus->addSequenceStepForCurrentValues();
        focus->addWaitSequence();
        focus->sequenceStepsArray()[1]->setDuration(2.5);
        focus->setMemorySlotDuration(3);
        // Zoom: lossless, at 2×, with a slot and a step.
        zoom->functionModeControl()->setSelectedSegmentIndex(1);
        zoom->functionModeControl()->sendActionsForControlEvents(ControlEventValueChanged);
        zoom->zoomFactorSlider()->setValue(2);
        zoom->zoomFactorSlider()->sendActionsForControlEvents(ControlEventValueChanged);
        zoom->setOrRecallValuesForMemorySlotAtIndex(1);
        zoom->addSequenceStepForCurrentValues();
        // Lets queued work finish before the background notification asks the controllers to
        // archive.
        env.runUntilIdle();
        // On disk when the post returns: at termination no run loop turns again.
        NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification);
    }

    // Only the presence of each key is checked here. Their values are verified through the restart
    // below.
    auto xml = preferencesAsXML();
    for (auto key : { "focus_function_controllerSequenceStepsArchiveKey",
             "focus_function_controllerMemoryValuesArchiveKey", "focus_function_controllerMemoryMarkersArchiveKey",
             "focus_function_controllerMemoryDurationArchiveKey", "focus_function_controllerFunctionModeArchiveKey",
             "focus_function_controllerCurrentFunctionValuesArchiveKey",
             "zoom_function_controllerCurrentFunctionValuesArchiveKey",
             "exposure_function_controllerFunctionModeArchiveKey" })
        EXPECT_NE(xml.find(key), std::string::npos) << key;
    // Exposure in "Auto" keeps no current values.
    EXPECT_EQ(xml.find("exposure_function_controllerCurrentFunctionValuesArchiveKey"), std::string::npos);

    // Lens and zoom are moved away from the archived values, so the later assertions pass only if
    // the restore applies them.
    restart();
    control->lens = 0.9f;
    control->zoom = 1;
    control->device = false; // the session is not configured yet at load
    // Created with false while device is false. Loading at this point must not push the archived
    // lens to the device, as the next check shows.
    auto focus = make<FocusFunctionViewController>(false);
    auto zoom = make<ZoomFunctionViewController>(false);
    EXPECT_FLOAT_EQ(control->lens, 0.9f);
    control->device = true;
    // With the device ready, configure is what applies the restored values, and runUntilIdle lets
    // any queued application finish.
    focus->configure();
    zoom->configure();
    env.runUntilIdle();

    ASSERT_EQ(focus->sequenceStepsArray().size(), 2u);
    EXPECT_EQ(focus->sequenceStepsArray()[1]->sequenceStepType(), SequenceStepType::Wait);
    EXPECT_EQ(focus->sequenceStepsArray()[1]->duration(), 2.5);
    EXPECT_TRUE(focus->isMemorySlotFullAtIndex(2));
    EXPECT_EQ(focus->memorySlotDuration(), 3);
    // 0.25 is the lens archived before the restart; it replaces the 0.9 set after it.
    EXPECT_FLOAT_EQ(control->lens, 0.25f);
    EXPECT_EQ(control->focus, 0);

    // The restored range does not wipe what was restored with it.
    EXPECT_EQ(zoom->currentZoomMode(), 1u);
    // The maximum equals maxLosslessZoom because the restored mode is lossless, segment 1.
    EXPECT_EQ(zoom->zoomFactorSlider()->maximumValue(), 2.5);
    EXPECT_TRUE(zoom->isMemorySlotFullAtIndex(1));
    EXPECT_EQ(zoom->sequenceStepsArray().size(), 1u);
    // The 2× set on the slider before the restart reaches the device only after configure.
    EXPECT_DOUBLE_EQ(control->zoom, 2);
}

TEST_F(FunctionArchives, EveryEndingArchivesAtOnce)
{
    // Each ending starts from a deleted file and a reloaded store, so any key found can only come
    // from the post for that ending.
    for (const char* ending : { ApplicationWillTerminateNotification, ApplicationDidEnterBackgroundNotification }) {
        SCOPED_TRACE(ending);
        std::filesystem::remove(preferencesFile);
        restart();
        auto focus = make<FocusFunctionViewController>();
        focus->addWaitSequence();
        focus->setMemorySlotDuration(4);
        env.runUntilIdle();
        // The file is read straight after the post with no run-loop turn, so archiving has to
        // complete inside the post itself.
        NotificationCenter::defaultCenter().post(ending);
        auto xml = preferencesAsXML();
        EXPECT_NE(xml.find("focus_function_controllerSequenceStepsArchiveKey"), std::string::npos) << xml;
        EXPECT_NE(xml.find("focus_function_controllerMemoryDurationArchiveKey"), std::string::npos) << xml;
    }
}

TEST_F(FunctionArchives, RestoredValuesAreClampedToTheActiveFormat)
{
    // Mode 3 is used so the exposure controller keeps current values; in Auto it keeps none.
    control->exposure = 3;
    {
        auto exposure = make<ExposureFunctionViewController>();
        control->isoMax = 3200;
        exposure->configureView();
        // 3000 is within the 3200 maximum when saved but above the 800 maximum set before the
        // reload.
        exposure->ISOSlider()->setValue(3000);
        exposure->archiveCurrentState();
    }
    restart();
    control->isoMax = 800;
    auto exposure = make<ExposureFunctionViewController>();
    // The restore clamps 3000 to the new isoMax of 800, both on the device and on the slider.
    EXPECT_EQ(control->iso, 800);
    EXPECT_EQ(exposure->ISOSlider()->value(), 800);
}

TEST_F(FunctionArchives, UnreadableArchivesLeaveTheDefaults)
{
    // Each key gets a value of the wrong kind or range: three bytes that are no step archive, a
    // string where slot values belong, and a negative duration.
    auto preferences = Preferences::standard();
    preferences->setObject(Value(Data { 1, 2, 3 }), "focus_function_controllerSequenceStepsArchiveKey");
    preferences->setObject(Value("text"), "focus_function_controllerMemoryValuesArchiveKey");
    preferences->setDouble(-4, "focus_function_controllerMemoryDurationArchiveKey");
    auto focus = make<FocusFunctionViewController>();
    EXPECT_TRUE(focus->sequenceStepsArray().empty());
    EXPECT_TRUE(focus->memorySlotValues().empty());
    // The duration of -4 is rejected, leaving the default of 0.
    EXPECT_EQ(focus->memorySlotDuration(), 0);
}
