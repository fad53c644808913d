#pragma once
// AudioSession: the application's one audio session — its category, mode and
// activation, the record permission, the current route with its ports, data
// sources and polar patterns, the preferred input, the input gain and the
// output volume.  It stands on an AudioSessionBackend (the simulated one by
// default) and posts AudioSessionRouteChangeNotification with the reason
// whenever the route moves.  `inputGain` and `outputVolume` are observable.
//
// Threading: any thread.  Notifications and observations are delivered on
// the thread that made the change (for the hardware: the backend's caller);
// observers that touch the interface hop to main.

#include "platform/audio/AudioSessionBackend.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"

#include <memory>

class AudioSession final : public ObservableObject {
public:
    // Made on first use over a simulated backend.
    static std::shared_ptr<AudioSession> sharedInstance();
    // Replaces the shared instance (tests); nullptr makes a fresh default on next use.
    static void setSharedInstance(std::shared_ptr<AudioSession> session);
    static std::shared_ptr<AudioSession> create(std::shared_ptr<AudioSessionBackend> backend);

    const std::shared_ptr<AudioSessionBackend>& backend() const { return m_backend; }

    ErrorOr<void> setCategory(AudioSessionCategory category, unsigned options = 0);
    AudioSessionCategory category() const { return m_backend->category(); }
    unsigned categoryOptions() const { return m_backend->categoryOptions(); }
    ErrorOr<void> setMode(AudioSessionMode mode) { return m_backend->setMode(mode); }
    AudioSessionMode mode() const { return m_backend->mode(); }
    ErrorOr<void> setActive(bool active) { return m_backend->setActive(active); }
    bool isActive() const { return m_backend->isActive(); }

    AudioSessionRecordPermission recordPermission() const { return m_backend->recordPermission(); }
    void requestRecordPermission(std::function<void(bool granted)> completion)
    {
        m_backend->requestRecordPermission(std::move(completion));
    }

    AudioSessionRouteDescription currentRoute() const { return m_backend->currentRoute(); }
    std::vector<AudioSessionPortDescription> availableInputs() const { return m_backend->availableInputs(); }
    std::optional<AudioSessionPortDescription> preferredInput() const { return m_backend->preferredInput(); }
    // nullopt clears the preference.
    ErrorOr<void> setPreferredInput(const std::optional<AudioSessionPortDescription>& port);

    std::vector<AudioSessionPortDescription> availableOutputs() const { return m_backend->availableOutputs(); }
    // nullopt clears the preference.
    ErrorOr<void> setPreferredOutput(const std::optional<AudioSessionPortDescription>& port);

    // The sources of the current input and the one selected; empty without one.
    std::vector<AudioSessionDataSourceDescription> inputDataSources() const;
    std::optional<AudioSessionDataSourceDescription> inputDataSource() const;
    // Selects a source of the current input.
    ErrorOr<void> setInputDataSource(const std::optional<AudioSessionDataSourceDescription>& source);

    bool isInputGainSettable() const { return m_backend->isInputGainSettable(); }
    // 0...1; observable as "inputGain".
    float inputGain() const { return m_inputGain.get(); }
    ErrorOr<void> setInputGain(float gain) { return m_backend->setInputGain(gain); }
    // 0...1; observable as "outputVolume".
    float outputVolume() const { return m_outputVolume.get(); }
    ErrorOr<void> setOutputVolume(float volume) { return m_backend->setOutputVolume(volume); }

private:
    explicit AudioSession(std::shared_ptr<AudioSessionBackend> backend);

    std::shared_ptr<AudioSessionBackend> m_backend;
    ObservableProperty<float> m_inputGain { this, "inputGain" };
    ObservableProperty<float> m_outputVolume { this, "outputVolume" };
};
