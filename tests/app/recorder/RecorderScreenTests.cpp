/*
 * Checks the recorder screen's plain helpers and the app delegate: counter text for recording and
 * timelapse, rounding of the timelapse frame rate, joining of capture configuration errors,
 * reading a preset identifier from a shortcut item, the alert windows, and the application support
 * folder. The alert and folder tests build a TestEnvironment first and push queued work along with
 * advance, because alerts are presented from the main queue only after the calling method returns.
 * Each of those tests makes its own delegate and main window, so every alert window it counts
 * belongs to that delegate.
 */
#include "app/recorder/AppDelegate.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// Plain seconds split into hours, minutes and seconds, two digits each: 3725 is 1 h (3600) plus 2
// min (120) plus 5 s, giving 01:02:05, and 36000 puts 10 in the hour field.
TEST(RecordCounter, SecondsAsHoursMinutesSeconds)
{
    struct Case {
        long seconds;
        const char* text;
    } cases[] = { { 0, "00:00:00" }, { 65, "00:01:05" }, { 3725, "01:02:05" }, { 36000, "10:00:00" } };
    for (auto& c : cases)
        EXPECT_EQ(CameraRecorderViewController::recordCounterText(c.seconds), c.text) << c.seconds;
}

// Frame counts are shown as whole seconds and leftover frames at the given rate: 50 frames at 24
// fps are 2 s plus 2 frames, so 00:02.02, and 1440 frames are 60 s, shown as 01:00.00.
TEST(RecordCounter, TimelapseFramesAndRate)
{
    struct Case {
        long frames, rate;
        const char* text;
    } cases[] = {
        { 0, 24, "00:00.00" },
        { 50, 24, "00:02.02" },
        { 1440, 24, "01:00.00" },
        // A rate of 0 is never divided by: the frame field shows the whole count.
        { 7, 0, "00:00.07" },
    };
    for (auto& c : cases)
        EXPECT_EQ(CameraRecorderViewController::timelapseCounterText(c.frames, c.rate), c.text) << c.frames;
}

// The rate comes from a Value that may hold a double or an integer. Fractional rates go to the
// nearest whole number, so 29.97 gives 30 and 23.976 gives 24. A negative or empty Value gives 0.
TEST(RecordCounter, TimelapseRateIsRoundedNotTruncated)
{
    EXPECT_EQ(CameraRecorderViewController::timelapseFrameRate(Value(29.97)), 30);
    EXPECT_EQ(CameraRecorderViewController::timelapseFrameRate(Value(23.976)), 24);
    EXPECT_EQ(CameraRecorderViewController::timelapseFrameRate(Value(static_cast<long long>(25))), 25);
    EXPECT_EQ(CameraRecorderViewController::timelapseFrameRate(Value(-1.0)), 0);
    EXPECT_EQ(CameraRecorderViewController::timelapseFrameRate(Value()), 0);
}

// Every description gets a trailing period, the descriptions are joined with one space, and the
// permission hint follows after two spaces. Only the video-input error (code 90001 here) blocks
// recording, wherever it sits in the list, and an empty list blocks nothing.
TEST(ConfigurationErrors, MessageJoinsDescriptionsAndOnlyVideoInputBlocks)
{
    Error video("capture", 90001, "No camera");
    Error audio("capture", 90002, "No microphone");
    Error outputs("capture", 90003, "No outputs");
    EXPECT_EQ(CameraRecorderViewController::configurationErrorMessage({ video }),
        "No camera.  Please check your permission settings.");
    EXPECT_EQ(CameraRecorderViewController::configurationErrorMessage({ audio, outputs }),
        "No microphone. No outputs.  Please check your permission settings.");
    struct Case {
        std::vector<Error> errors;
        bool blocked;
    } cases[] = { { {}, false }, { { audio }, false }, { { audio, outputs }, false }, { { outputs, video }, true } };
    for (auto& c : cases)
        EXPECT_EQ(CameraRecorderViewController::isVideoInputMissing(c.errors), c.blocked) << c.errors.size();
}

// A preset identifier counts only when the user info holds a non-empty string under the preset
// key. An empty string, missing user info or an integer under that key each give nullopt.
TEST(Shortcuts, OnlyAStringIdentifierNamesAPreset)
{
    EXPECT_EQ(CameraRecorderViewController::presetIdentifier(AppDelegate::presetShortcutItem("abc")), "abc");
    EXPECT_EQ(CameraRecorderViewController::presetIdentifier(AppDelegate::presetShortcutItem("")), std::nullopt);
    ShortcutItem withoutInfo;
    EXPECT_EQ(CameraRecorderViewController::presetIdentifier(withoutInfo), std::nullopt);
    ShortcutItem wrongType;
    wrongType.userInfo = ValueDictionary { { "QVMShortcutInfoPresetIdentifierKey", Value(static_cast<long long>(3)) } };
    EXPECT_EQ(CameraRecorderViewController::presetIdentifier(wrongType), std::nullopt);
}

// Launch options carry the shortcut item's user info there and back, and an empty Value yields no
// item. On this path handleShortcutItem returns false, while performActionForShortcutItem passes
// true to its completion.
TEST(Shortcuts, LaunchOptionsCarryTheItemAndTheLaunchSaysItWasHandled)
{
    auto item = AppDelegate::presetShortcutItem("preset-1");
    auto options = AppDelegate::launchOptionsWithShortcutItem(item);
    auto back = AppDelegate::shortcutItemFromLaunchOptions(options);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->userInfo, item.userInfo);
    EXPECT_FALSE(AppDelegate::shortcutItemFromLaunchOptions(Value()).has_value());

    auto delegate = AppDelegate::create();
    EXPECT_FALSE(delegate->handleShortcutItem(item, true));
    bool handled = false;
    delegate->performActionForShortcutItem(item, [&](bool h) { handled = h; });
    EXPECT_TRUE(handled);
}

// Two alerts stack in two windows, the second one level above the first and both above the main
// window. Answering OK on the first hides and removes only its own window.
TEST(Alerts, EachAlertHasItsOwnWindowAndItsOKRemovesOnlyThatOne)
{
    TestEnvironment env;
    auto delegate = AppDelegate::create();
    auto main = Window::create(Rect(0, 0, 800, 450));
    main->makeKeyAndVisible();
    delegate->setWindow(main);

    delegate->showAlertWithTitile("First", "one");
    delegate->showAlertWithTitile("Second", "two");
    EXPECT_TRUE(delegate->alertWindows().empty()); // shown from the main queue, after the caller returns
    env.advance(1); // past the presentation animations
    ASSERT_EQ(delegate->alertWindows().size(), 2u);
    auto first = delegate->alertWindows()[0];
    auto second = delegate->alertWindows()[1];
    EXPECT_EQ(second->windowLevel(), first->windowLevel() + 1);
    EXPECT_GT(first->windowLevel(), main->windowLevel());

    auto firstAlert = std::dynamic_pointer_cast<AlertController>(first->rootViewController()->presentedViewController());
    ASSERT_TRUE(firstAlert);
    EXPECT_EQ(firstAlert->alertTitle(), "First");
    ASSERT_EQ(firstAlert->actions().size(), 1u);
    EXPECT_EQ(firstAlert->actions()[0].title, "OK");
    // Action 0 is the lone OK. Its window is dropped only once the dismissal has run, on the next
    // advance.
    firstAlert->performAction(0);
    env.advance(1);
    ASSERT_EQ(delegate->alertWindows().size(), 1u);
    EXPECT_EQ(delegate->alertWindows()[0], second);
    EXPECT_TRUE(first->isHidden());
    EXPECT_FALSE(second->isHidden());
}

// Three requests with the same title and message while the first is still up make a single window;
// a different message makes a second one.
TEST(Alerts, TheSameAlertStillOnScreenIsNotStackedAgain)
{
    TestEnvironment env;
    auto delegate = AppDelegate::create();
    auto main = Window::create(Rect(0, 0, 800, 450));
    main->makeKeyAndVisible();
    delegate->setWindow(main);

    // A refused take, pressed three times.
    for (int press = 0; press < 3; ++press)
        delegate->showAlertWithTitile("Error", "The current fromat is not supported");
    delegate->showAlertWithTitile("Error", "Another reason");
    env.advance(1);
    ASSERT_EQ(delegate->alertWindows().size(), 2u);

    // Once answered, the next refusal shows again.
    auto alert = std::dynamic_pointer_cast<AlertController>(
        delegate->alertWindows()[0]->rootViewController()->presentedViewController());
    ASSERT_TRUE(alert);
    alert->performAction(0);
    env.advance(1);
    // Once the first alert has been answered, the same title and message get a window of their own
    // again, so the count is back to two.
    delegate->showAlertWithTitile("Error", "The current fromat is not supported");
    env.advance(1);
    EXPECT_EQ(delegate->alertWindows().size(), 2u);
}

// A regular file sitting where the support folder belongs makes the migration return an error and
// raise one alert. The file is left as it was, and no database file appears under that path.
TEST(ApplicationSupport, APlainFileInItsPlaceIsReportedAndNoDatabaseIsOpened)
{
    TestEnvironment env;
    auto support = AppHome::pathOf(AppHome::Folder::ApplicationSupport);
    std::filesystem::create_directories(std::filesystem::path(support).parent_path());
    std::ofstream(support) << "not a folder";
    auto delegate = AppDelegate::create();
    auto migrated = delegate->applyRealmMigration();
    EXPECT_TRUE(migrated.isError());
    env.advance(1);
    ASSERT_EQ(delegate->alertWindows().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(support));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(support) / "skelliper.realm"));
}

// The first call creates the folder; the second finds it and returns the same path, again without
// error.
TEST(ApplicationSupport, MadeOnFirstUseAndKeptAfterwards)
{
    TestEnvironment env;
    auto delegate = AppDelegate::create();
    auto first = delegate->applicationSupportDirectory();
    ASSERT_FALSE(first.isError());
    EXPECT_TRUE(std::filesystem::is_directory(first.value()));
    auto second = delegate->applicationSupportDirectory();
    ASSERT_FALSE(second.isError());
    EXPECT_EQ(first.value(), second.value());
}
