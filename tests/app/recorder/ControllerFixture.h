#pragma once
// What the function-controller tests share: an environment whose capture
// control is the fake, a preferences file in the test's home, and the analytics events
// read back from the usage-report spool.

#include "app/recorder/AppEnvironment.h"
#include "app/services/UsageReportSetup.h"
#include "platform/foundation/Preferences.h"
#include "platform/system/UsageReportClient.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/Slider.h"
#include "tests/app/recorder/FakeCaptureControl.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

struct ControllerFixture : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<FakeCaptureControl> control = std::make_shared<FakeCaptureControl>();
    std::filesystem::path preferencesFile = env.home() / "Library" / "Preferences" / "skelliper.plist";
    AppEnvironment::Scope environment { std::make_shared<AppEnvironment>(AppEnvironment { .functionControl = control }) };

    ControllerFixture()
    {
        std::filesystem::create_directories(preferencesFile.parent_path());
        Preferences::setStandardPath(preferencesFile);
        UsageReportClient::shared().resetForTesting();
        UsageReportSetup::setup();
    }
    ~ControllerFixture() override
    {
        UsageReportClient::shared().resetForTesting();
        Preferences::setStandardPath({});
    }

    // A controller as the recorder makes it: view loaded, then configured.
    template <typename Controller> std::shared_ptr<Controller> make(bool configured = true)
    {
        auto controller = Controller::create();
        controller->loadViewIfNeeded();
        if (configured)
            controller->configure();
        env.runUntilIdle();
        return controller;
    }

    // Puts the controller's view on screen, so touches reach it.
    TouchInjector show(ViewController& controller)
    {
        window = Window::create(Rect(0, 0, 400, 300));
        window->makeKeyAndVisible();
        controller.view()->setFrame(Rect(0, 0, 400, 300));
        window->addSubview(controller.view());
        return TouchInjector(window);
    }
    static Point thumbCenter(Slider& slider)
    {
        Rect bounds = slider.bounds();
        return slider.convertPointToWindow(slider.thumbRectForBounds(bounds, slider.trackRectForBounds(bounds), slider.value()).center());
    }
    std::shared_ptr<Window> window;

    // The payloads of the analytics events of one name ("function_memory") sent so far.
    std::vector<nlohmann::json> events(const std::string& name)
    {
        UsageReportClient::shared().flush();
        std::ifstream in(UsageReportClient::shared().spoolPath());
        std::vector<nlohmann::json> found;
        for (std::string line; std::getline(in, line);) {
            auto json = nlohmann::json::parse(line);
            if (json["type"] == "v2." + name)
                found.push_back(json["payload"]);
        }
        return found;
    }
    std::vector<std::string> memoryEventTypes()
    {
        std::vector<std::string> types;
        for (auto& payload : events("function_memory"))
            types.push_back(payload["v2.event_type"]);
        return types;
    }
};
