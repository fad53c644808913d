#pragma once
// The recorder screen on an 800 x 450 window, loaded, with the simulated
// camera configured; the splash and panel animations are run out and the
// session stopped at the end, so nothing waits on the run loop.  The screen
// runs on a settings manager and a capture manager of the test's own (the
// app's graph with the fake function control), on fresh simulated devices.

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/RealmDatabase.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/ui/Label.h"
#include "tests/app/recorder/ControllerFixture.h"

#include <optional>

struct RecorderFixture : ControllerFixture {
    std::optional<AppEnvironment::Scope> recorderEnvironment;
    std::shared_ptr<CameraRecorderViewController> screen;

    RecorderFixture()
    {
        CaptureDeviceRegistry::shared().resetToDefaults();
        auto graph = AppEnvironment::assemble();
        graph->functionControl = control;
        recorderEnvironment.emplace(graph);
        EXPECT_FALSE(RealmDatabase::applyRealmMigration().isError());
        screen = CameraRecorderViewController::create();
        window = Window::create(Rect(0, 0, 800, 450));
        window->makeKeyAndVisible();
        window->setRootViewController(screen);
        env.runUntilIdle();
    }
    ~RecorderFixture() override
    {
        env.advance(3);
        auto manager = VideoCaptureSessionManager::sharedManager();
        manager->stopSession();
        env.runUntil([&] { return !manager->isSessionRunning(); });
        env.runUntilIdle();
    }
    const std::string& hud() const { return screen->currentFunctionHUDLabel()->text(); }
};
