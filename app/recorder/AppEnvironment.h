#pragma once
// AppEnvironment: the application's object graph, assembled in one place.
//
//   SettingsManager ─────────────► VideoCaptureSessionManager
//     (current, default, edited      (is handed the settings manager; it
//      settings; presets)             owns the session, devices and writer)
//          ▲                                     │
//          └── answers the settings model's ─────┤
//              capture queries and engine         ▼
//                                     VideoCaptureSessionFunctionControl
//                                     (what the camera-function controllers
//                                      and sequences drive the device through)
//
// The services (usage statistics, feedback mail, analytics, usage reports)
// stay made on their first use, as the design has them: statistics exist
// from the first counted clip, not from launch.
//
// `assemble` builds the graph as the app runs it; `install` makes the
// design's shared accessors (`sharedManager()`, `shared()`) answer from it.
// main.cpp assembles and installs it before the application launches, and
// never uninstalls it: the graph lives as long as the process, which leaves
// through ProcessEnding without destroying it, so a thumbnail or a queue
// still running at the ending reaches nothing freed.  Tests
// fill an environment with what they fake (an empty member leaves that
// accessor to make its own on first use) and install it for their scope.
//
// Threading: install on the main thread before the objects are used; the
// accessors it feeds are safe from any thread.

#include "app/core/model/SharedInstance.h"

#include <memory>

class FunctionCaptureControl;
class SettingsManager;
class VideoCaptureSessionManager;

struct AppEnvironment {
    std::shared_ptr<SettingsManager> settingsManager;
    std::shared_ptr<VideoCaptureSessionManager> captureManager;
    std::shared_ptr<FunctionCaptureControl> functionControl;

    // The graph the app runs on.
    static std::shared_ptr<AppEnvironment> assemble();

    // Makes the shared accessors answer from `environment`; null uninstalls.
    static void install(std::shared_ptr<AppEnvironment> environment);
    static std::shared_ptr<AppEnvironment> installed();

    // Installs an environment for a scope (a test) and puts back the one
    // installed before when it ends.
    using Scope = InstalledScope<AppEnvironment, std::shared_ptr<AppEnvironment>>;
};
