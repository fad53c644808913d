/*
 * Fakes and a fixture for audio panel tests. FakePanelOwner logs each hide or show request, flips
 * its hidden flag at once, and runs the completion either immediately or 0.25 s later on the main
 * run loop. FakeAudioOutput accepts or rejects open() depending on its failure field, and records
 * the format it was opened with. AudioPanelFixture installs the model environment and the shared
 * manager before it creates the panel, gives the panel a factory for monitoring engines and a
 * levels provider, and lays the panel out in the window. Its destructor stops monitoring and
 * advances the clock so that pending timed work runs before the members are destroyed.
 */
#pragma once
// The audio panel on a window of its own over a simulated audio session, with
// an owner that slides it in 0.25 s as the recorder does, a monitoring engine
// that plays the session's microphone into an output the test can make fail,
// and levels the test sets.  The panel asks the capture manager for the
// camera; the fixture installs one of its own.

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/ModelEnvironment.h"
#include "app/core/model/SettingsManager.h"
#include "app/recorder/audio/AudioViewController.h"
#include "app/recorder/audio/AudioViewControllerDelegate.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/SimulatedAudioSessionBackend.h"
#include "platform/audio/SimulatedMicrophone.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

struct FakePanelOwner : AudioViewControllerDelegate {
    // Starts true, matching a panel that begins hidden.
    bool hidden = true;
    std::vector<std::string> calls;

    void audioViewControllerWantsToHide(AudioPanel&, bool animated, std::function<void()> completion) override
    {
        calls.push_back("hide");
        slide(true, animated, std::move(completion));
    }
    void audioViewControllerWantsToShow(AudioPanel&, bool animated, std::function<void()> completion) override
    {
        calls.push_back("show");
        slide(false, animated, std::move(completion));
    }
    bool audioViewControllerIsHidden(AudioPanel&) override { return hidden; }

private:
    void slide(bool hide, bool animated, std::function<void()> completion)
    {
        // The flag changes before any completion runs, so audioViewControllerIsHidden already
        // reports the new state while a slide is in progress.
        hidden = hide;
        if (!completion)
            return;
        if (animated)
            RunLoop::main().postAfter(Clock::fromSeconds(0.25), completion);
        else
            completion();
    }
};

class FakeAudioOutput final : public AudioOutput {
public:
    // When failure is set, it returns that error and leaves the output closed, with no format
    // recorded.
    ErrorOr<void> open(const AudioStreamFormat& format) override
    {
        std::lock_guard lock(m_mutex);
        if (failure)
            return *failure;
        opened = format;
        m_open = true;
        return {};
    }
    // Samples are discarded; tests only look at whether the output is open and in what format.
    void enqueue(const SampleBuffer&) override { }
    void close() override
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    bool isOpen() const override
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    std::optional<Error> failure;
    std::optional<AudioStreamFormat> opened;

private:
    // Mutable so that the const isOpen() can lock it.
    mutable std::mutex m_mutex;
    bool m_open = false;
};

struct AudioPanelFixture : ::testing::Test {
    using Backend = SimulatedAudioSessionBackend;
    using Device = Backend::Device;

    explicit AudioPanelFixture(std::shared_ptr<Backend> simulated = Backend::create())
        : backend(std::move(simulated))
        , session(AudioSession::create(backend))
    {
        // Must come before the panel is created, which asks the capture manager for the camera.
        installed.emplace(ModelEnvironment::of(settings, manager));
        VideoCaptureSessionManager::setSharedManager(manager);
        panel = AudioViewController::create(
            session,
            [this] {
                // Each call builds a new engine: a 44.1 kHz mono simulated microphone on the
                // fixture's session, playing into the shared fake output.
                SimulatedMicrophone::Configuration configuration;
                configuration.sampleRate = 44100;
                configuration.channelCount = 1;
                auto microphone = SimulatedMicrophone::create(configuration, session);
                return AudioEngine::create(microphone.releaseValue(), output);
            },
            [this] { return levels; });
        panel->setDelegate(owner);
        window->makeKeyAndVisible();
        // The panel is 250 wide inside a 600-wide window, with the same height of 450.
        panel->view()->setFrame(Rect(0, 0, 250, 450));
        window->addSubview(panel->view());
        window->layoutIfNeeded();
        env.runUntilIdle();
    }
    ~AudioPanelFixture() override
    {
        panel->stopHeadphoneMonitoring();
        // One second covers the owner's 0.25 s completions and any other short delays that are
        // still pending.
        env.advance(1);
    }

    void plug(Device device)
    {
        // A failed ASSERT returns only from this helper; runUntilIdle then lets the route change
        // reach the panel.
        ASSERT_FALSE(backend->plug(std::move(device)).isError());
        env.runUntilIdle();
    }
    void unplug(const std::string& UID)
    {
        ASSERT_FALSE(backend->unplug(UID).isError());
        env.runUntilIdle();
    }
    std::string inputUID() const
    {
        auto route = session->currentRoute();
        // Returns empty when the current route has no input.
        return route.inputs.empty() ? "" : route.inputs.front().UID();
    }
    std::string sourceName() const
    {
        auto source = session->inputDataSource();
        return source ? source->dataSourceName() : "";
    }
    void settle() { env.advance(1); }

    TestEnvironment env;
    std::shared_ptr<SettingsManager> settings = SettingsManager::create();
    std::shared_ptr<VideoCaptureSessionManager> manager = VideoCaptureSessionManager::create(settings);
    std::optional<ModelEnvironment::Scope> installed;
    std::shared_ptr<Backend> backend;
    std::shared_ptr<AudioSession> session;
    std::shared_ptr<FakeAudioOutput> output = std::make_shared<FakeAudioOutput>();
    std::vector<ValueDictionary> levels;
    std::shared_ptr<FakePanelOwner> owner = std::make_shared<FakePanelOwner>();
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 600, 450));
    std::shared_ptr<AudioViewController> panel;
};
