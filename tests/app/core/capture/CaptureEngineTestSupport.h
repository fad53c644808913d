/*
 * Supplies CaptureEngineTest, whose SetUp resets the shared device registry, migrates the
 * database, configures the launcher shortcut and collects alerts. Its TearDown stops the session,
 * then releases the environment scope, the manager and the settings in that order, before
 * resetting the shared registry and the store configuration. Tests call useCameraProfile before
 * configure(), which makes the manager on first use and waits until RecordingSessionDelegate hears
 * the configuration outcome. The delegate records every callback under one mutex and notes whether
 * all of them came on the main queue.
 */
#pragma once
// Helpers for the capture manager tests: a fresh manager over a settings
// manager of its own and a migrated database in the test's home, the
// simulated cameras (or a small profile written by the test) and microphone,
// and a delegate that records what it hears.

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/ModelEnvironment.h"
#include "app/core/model/SettingsManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/store/StoreConfiguration.h"
#include "platform/system/LauncherShortcuts.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RecordingSessionDelegate final : public VideoCaptureSessionManagerDelegate {
public:
    void videoCaptureSessionManager(VideoCaptureSessionManager&, const std::vector<Error>& errors) override
    {
        {
            // Each report replaces the earlier errors, so errors() holds only the latest
            // configuration's.
            std::lock_guard lock(m_mutex);
            m_configured = true;
            m_errors = errors;
        }
        // note takes the same mutex, so it is called after the scope above has closed; std::mutex
        // is not recursive, and calling note while holding the lock would deadlock.
        note("configured");
    }
    void videoCaptureSessionManagerSession(VideoCaptureSessionManager&, const Error&) override { note("runtimeError"); }
    void videoCaptureSessionManagerSessionDidRestartFromError(VideoCaptureSessionManager&) override
    {
        note("restarted");
    }
    void videoCaptureSessionManagerSessionWillStartSession(VideoCaptureSessionManager&) override { note("willStart"); }
    void videoCaptureSessionManagerSessionDidStartSession(VideoCaptureSessionManager&) override { note("didStart"); }
    void videoCaptureSessionManagerSessionDidStopSession(VideoCaptureSessionManager&) override { note("didStop"); }

    bool configured() const
    {
        std::lock_guard lock(m_mutex);
        return m_configured;
    }
    std::vector<Error> errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    int count(const std::string& event) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
    }
    bool allOnMain() const
    {
        std::lock_guard lock(m_mutex);
        return m_allOnMain;
    }

private:
    void note(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        // Once any one callback arrives off the main queue, this stays false for the rest of the
        // test.
        m_allOnMain = m_allOnMain && DispatchQueue::main()->isCurrent();
    }
    mutable std::mutex m_mutex;
    bool m_configured = false;
    bool m_allOnMain = true;
    std::vector<Error> m_errors;
    std::vector<std::string> m_events;
};

class CaptureEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The registry is shared, so a profile loaded or a device removed by an earlier test is
        // undone before anything else runs.
        CaptureDeviceRegistry::shared().resetToDefaults();
        ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
        LauncherShortcuts::shared().configure({ (env.home() / "skelliper.desktop").string(), "/usr/bin/skelliper",
            QVMShortcutInfoPresetIdentifierKey, {} });
        // Alerts may arrive on another thread, hence the mutex that takeAlerts also takes.
        VideoCaptureSessionManager::setAlertHandler([this](const std::string& title, const std::string& message) {
            std::lock_guard lock(alertMutex);
            alerts.push_back({ title, message });
        });
    }
    void TearDown() override
    {
        // The session is stopped and awaited before anything is released, so the manager is never
        // destroyed while its session still runs.
        if (manager) {
            manager->stopSession();
            env.runUntil([&] { return !manager->isSessionRunning(); });
        }
        env.runUntilIdle();
        VideoCaptureSessionManager::setAlertHandler(nullptr);
        // The environment scope made from the settings and the manager goes before either of them.
        installed.reset();
        manager.reset();
        settings.reset();
        env.runUntilIdle();
        CaptureDeviceRegistry::shared().resetToDefaults();
        StoreConfiguration::setDefaultConfiguration({});
    }

    // A manager and its settings manager, installed as the settings model's environment.
    void makeManager()
    {
        settings = SettingsManager::create();
        manager = VideoCaptureSessionManager::create(settings);
        // Both stay installed as the model environment for as long as `installed` holds the scope;
        // TearDown resets it first.
        installed.emplace(ModelEnvironment::of(settings, manager));
    }

    // Makes the manager and configures its session; true once the delegate heard the outcome.
    bool configure(SettingsSelection selection = SettingsSelection::current())
    {
        if (!manager)
            makeManager();
        // A null preview view is passed, since these tests show nothing.
        manager->configureSessionWithPreviewView(nullptr, delegate, selection);
        // Returns false if the delegate never reports within runUntil's wait.
        return env.runUntil([&] { return delegate->configured(); });
    }

    // Replaces the simulated cameras by one described in JSON.
    void useCameraProfile(const std::string& json)
    {
        auto folder = env.home() / "profiles";
        ASSERT_FALSE(FileManager::createDirectory(folder.string()).isError());
        ASSERT_FALSE(FileManager::writeAtomically((folder / "camera.json").string(), json).isError());
        auto loaded = CaptureDeviceRegistry::shared().loadCameraProfiles(folder.string());
        // An ASSERT here returns only from this helper, so a caller goes on with whatever cameras
        // were there before.
        ASSERT_FALSE(loaded.isError()) << loaded.error().description();
    }

    void removeDevices(MediaType type)
    {
        for (const auto& device : CaptureDeviceRegistry::shared().devices()) {
            if (device->hasMediaType(type))
                CaptureDeviceRegistry::shared().removeDevice(device->uniqueID());
        }
    }

    std::vector<std::pair<std::string, std::string>> takeAlerts()
    {
        std::lock_guard lock(alertMutex);
        // Reading and clearing happen under the same lock, so an alert cannot land between the two
        // and be lost.
        return std::exchange(alerts, {});
    }

    // Runs `work` on the session queue, as the settings manager's calls come, and waits for it.
    void onSessionQueue(const std::function<void(std::function<void()> done)>& work)
    {
        // The flag is guarded by the local mutex because done may run on the session queue while
        // the main thread polls it.
        bool finished = false;
        std::mutex mutex;
        manager->sessionQueue()->async([&] {
            work([&] {
                std::lock_guard lock(mutex);
                finished = true;
            });
        });
        // The main loop keeps running while this waits, so work that posts to the main queue can
        // still finish.
        ASSERT_TRUE(env.runUntil([&] {
            std::lock_guard lock(mutex);
            return finished;
        }));
    }

    TestEnvironment env;
    std::shared_ptr<SettingsManager> settings;
    std::shared_ptr<VideoCaptureSessionManager> manager;
    std::optional<ModelEnvironment::Scope> installed;
    std::shared_ptr<RecordingSessionDelegate> delegate = std::make_shared<RecordingSessionDelegate>();
    std::mutex alertMutex;
    std::vector<std::pair<std::string, std::string>> alerts;
};
