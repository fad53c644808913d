#pragma once
// ModelEnvironment: the settings model's part of the app's object graph —
// the settings manager, who answers the settings questions, who answers the
// capture questions and who applies settings to the camera.  Installing it
// makes the model's shared accessors (`SettingsManager::sharedManager()`,
// `SettingsManagerQueries::shared()`, `CaptureManagerQueries::shared()`,
// `SettingsCaptureEngine::shared()`) answer from it; an empty member leaves
// that accessor to its own default.  The app's environment
// (app/recorder/AppEnvironment.h) installs the whole graph through it; the
// model's and the engine's tests install their fakes with a `Scope`.
//
// Threading: install from one thread at a time, before the objects are used;
// the accessors it feeds are safe from any thread.

#include "app/core/model/SharedInstance.h"

#include <memory>

class CaptureManagerQueries;
class SettingsCaptureEngine;
class SettingsManager;
class SettingsManagerQueries;

struct ModelEnvironment {
    std::shared_ptr<SettingsManager> settingsManager;
    std::shared_ptr<SettingsManagerQueries> settingsQueries;
    std::shared_ptr<CaptureManagerQueries> captureQueries;
    std::shared_ptr<SettingsCaptureEngine> captureEngine;

    // The graph of one settings manager and one capture engine that answers
    // the capture questions too (the capture manager, or a fake of it).
    template<typename Engine>
    static ModelEnvironment of(std::shared_ptr<SettingsManager> settings, std::shared_ptr<Engine> engine);

    static void install(ModelEnvironment environment);
    static ModelEnvironment installed();

    // Installs an environment for a scope (a test) and puts back the one
    // installed before when it ends.
    using Scope = InstalledScope<ModelEnvironment, ModelEnvironment>;
};

template<typename Engine>
ModelEnvironment ModelEnvironment::of(std::shared_ptr<SettingsManager> settings, std::shared_ptr<Engine> engine)
{
    // Instantiated where the types are complete, so the conversions to the interfaces are known there.
    return { settings, settings, engine, engine };
}
