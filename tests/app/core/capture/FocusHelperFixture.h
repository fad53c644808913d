#pragma once
// The inspection window's engine on a settings and capture manager of the
// test's own, showing on `display` (a recording one here, the real view in
// the recorder's tests).

#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/ModelEnvironment.h"
#include "app/core/model/SettingsManager.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

template <typename Display> struct FocusHelperFixture : ::testing::Test {
    TestEnvironment env;
    // The window reads the edited settings (its orientation) from a settings manager of the test's own.
    std::shared_ptr<SettingsManager> settings = SettingsManager::create();
    std::shared_ptr<VideoCaptureSessionManager> manager = VideoCaptureSessionManager::create(settings);
    ModelEnvironment::Scope installed { ModelEnvironment::of(settings, manager) };
    std::shared_ptr<FocusHelperController> helper = FocusHelperController::create();
    std::shared_ptr<Display> display;

    explicit FocusHelperFixture(std::shared_ptr<Display> shown)
        : display(std::move(shown))
    {
        helper->setDisplay(display);
    }
};
