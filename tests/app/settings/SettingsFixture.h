/*
 * Extends the recorder fixture so settings tests start with the camera session stopped, any
 * start-up alert dismissed and the splash gone. overlay, table and edited then reach into the
 * settings overlay and the settings being edited. The open helpers must run before overlay or
 * table is used.
 */
#pragma once
// The recorder on its window with the simulated camera configured and then
// stopped (virtual seconds pass quickly without a picture), the settings
// storyboard registered, and helpers that open the settings overlay the way
// the settings button does.

#include "app/core/model/SettingsManager.h"
#include "app/settings/SettingsSplitViewController.h"
#include "app/settings/SettingsTableViewController.h"
#include "app/toolkit/AlertConfirmView.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Storyboard.h"
#include "tests/app/recorder/RecorderFixture.h"

struct SettingsFixture : RecorderFixture {
    SettingsFixture()
    {
        auto manager = VideoCaptureSessionManager::sharedManager();
        // Waits at most 5 for the session to start or for something, such as an alert, to be
        // presented, whichever comes first.
        env.runUntil([&] { return manager->isSessionRunning() || screen->presentedViewController(); }, 5);
        manager->stopSession();
        env.runUntil([&] { return !manager->isSessionRunning(); });
        if (std::dynamic_pointer_cast<AlertController>(screen->presentedViewController())) {
            screen->dismissViewController(false);
            env.runUntilIdle();
        }
        // Waits up to 10 for the splash controller to go before registering what the settings
        // need.
        EXPECT_TRUE(env.runUntil([&] { return !screen->splashController(); }, 10));
        SettingsSplitViewController::registerStoryboard();
        AlertConfirmView::registerNibs();
    }
    // Resetting registrations keeps storyboards registered by one test from reaching the next.
    ~SettingsFixture() override { Storyboard::reset(); }

    SettingsSplitViewController* overlay() const
    {
        // Null unless the peeking overlay is the settings split view. table() dereferences it
        // without a check.
        return dynamic_cast<SettingsSplitViewController*>(screen->peekingOverlayViewController().get());
    }
    SettingsTableViewController& table() const { return *overlay()->settingsTableViewController(); }
    std::shared_ptr<UserSettings> edited() const { return SettingsManager::sharedManager()->updatedSettings(); }

    void openPreview()
    {
        screen->settingsButtonTapped(*screen->settingsButton());
        env.advance(1);
        ASSERT_TRUE(overlay());
    }
    void openFullScreen()
    {
        openPreview();
        overlay()->commitFullScreen();
        env.advance(1);
        ASSERT_EQ(overlay()->displayState(), 3u);
    }
    void closeOverlay()
    {
        overlay()->close();
        env.advance(1);
        env.runUntilIdle();
    }
};
