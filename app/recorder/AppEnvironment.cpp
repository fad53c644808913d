/*
 * Builds the app's object graph and publishes its members through the shared accessors. assemble
 * creates the settings manager, hands it to a new capture manager, and hands that capture manager
 * to the function control. install passes each member to its accessor and then records the graph.
 */
#include "app/recorder/AppEnvironment.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/ModelEnvironment.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/SharedInstance.h"
#include "app/recorder/FunctionCaptureControl.h"
#include "app/recorder/VideoCaptureSessionFunctionControl.h"

namespace {
// Holds the graph last installed; installed() reads it.
SharedInstance<AppEnvironment> s_installed;
}

std::shared_ptr<AppEnvironment> AppEnvironment::assemble()
{
    auto environment = std::make_shared<AppEnvironment>();
    environment->settingsManager = SettingsManager::create();
    environment->captureManager = VideoCaptureSessionManager::create(environment->settingsManager);
    environment->functionControl = VideoCaptureSessionFunctionControl::create(environment->captureManager);
    return environment;
}

void AppEnvironment::install(std::shared_ptr<AppEnvironment> environment)
{
    // A null environment installs an empty graph, so each accessor is handed null.
    const AppEnvironment empty;
    const AppEnvironment& graph = environment ? *environment : empty;
    ModelEnvironment::install(ModelEnvironment::of(graph.settingsManager, graph.captureManager));
    VideoCaptureSessionManager::setSharedManager(graph.captureManager);
    FunctionCaptureControl::setShared(graph.functionControl);
    // Recorded after the accessors are set.
    s_installed.set(std::move(environment));
}

std::shared_ptr<AppEnvironment> AppEnvironment::installed() { return s_installed.get(); }
