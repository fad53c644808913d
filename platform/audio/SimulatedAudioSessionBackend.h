#pragma once
// SimulatedAudioSessionBackend: the default audio hardware — a built-in
// microphone array (bottom, front and back sources), a receiver and a speaker
// — to which tests and the desktop build plug and unplug external devices
// (headsets, line in, Bluetooth, USB, car audio).
//
// Routing: the input is the preferred input while it is plugged in, else the
// most recently plugged input device; plugging in a new input device clears
// the preference, so the microphone just connected is the one heard.  The
// output is the preferred output while it is plugged in, else the most
// recently plugged external output, else the speaker (or the receiver for
// play-and-record without the default-to-speaker option); plugging in a new
// output device clears that preference in the same way.
// The route has no inputs unless the category records, no outputs when it
// only records.  A port's source is its preferred one, else its first; a
// source's pattern is its preferred one, else its first.
//
// Every change that moves the route posts its reason: plugging (new device),
// unplugging (old device unavailable), a new category (category change) and a
// preference that changes the current input, source or pattern (route
// configuration change).
//
// Threading: any thread; one mutex guards the state and is released before
// the listener is told.

#include "platform/audio/AudioSessionBackend.h"

#include <cstdint>
#include <memory>
#include <mutex>

class SimulatedAudioSessionBackend final : public AudioSessionBackend,
                                           public std::enable_shared_from_this<SimulatedAudioSessionBackend> {
public:
    struct DataSource {
        std::int64_t dataSourceID = 0;
        std::string name;
        AudioSessionOrientation orientation = AudioSessionOrientation::None;
        std::vector<AudioSessionPolarPattern> polarPatterns;
    };

    // What can be plugged in: an input port, an output port, or both under one UID.
    struct Device {
        std::string UID;
        std::string name;
        std::optional<AudioSessionPortType> inputType;
        std::optional<AudioSessionPortType> outputType;
        std::vector<DataSource> dataSources;
        bool inputGainSettable = true;

        static Device builtInMicrophone();
        static Device builtInReceiver();
        static Device builtInSpeaker();
        static Device wiredHeadset();
        static Device headphones();
        static Device lineIn();
        static Device bluetoothHeadset();
        static Device usbAudioInterface();
        static Device carAudio();
    };

    // The built-in microphone, receiver and speaker.
    static std::shared_ptr<SimulatedAudioSessionBackend> create();
    // Built-in devices of your choice; they can never be unplugged.
    static std::shared_ptr<SimulatedAudioSessionBackend> create(std::vector<Device> builtInDevices);

    ErrorOr<void> plug(Device device);
    ErrorOr<void> unplug(const std::string& UID);
    // The stored decision, as if the user had answered before.
    void setRecordPermission(AudioSessionRecordPermission permission);
    // What the user answers when asked for the first time (granted by default).
    void setRecordPermissionAnswer(bool granted);
    // Makes activation fail with `error` until cleared (a busy device).
    void setActivationError(std::optional<Error> error);

    void setListener(Listener listener) override;
    ErrorOr<void> setCategory(AudioSessionCategory category, unsigned options) override;
    AudioSessionCategory category() const override;
    unsigned categoryOptions() const override;
    ErrorOr<void> setMode(AudioSessionMode mode) override;
    AudioSessionMode mode() const override;
    ErrorOr<void> setActive(bool active) override;
    bool isActive() const override;
    AudioSessionRecordPermission recordPermission() const override;
    void requestRecordPermission(std::function<void(bool granted)> completion) override;
    AudioSessionRouteDescription currentRoute() const override;
    std::vector<AudioSessionPortDescription> availableInputs() const override;
    std::optional<AudioSessionPortDescription> preferredInput() const override;
    ErrorOr<void> setPreferredInput(const std::optional<std::string>& portUID) override;
    ErrorOr<void> setPreferredDataSource(const std::string& portUID, std::optional<std::int64_t> dataSourceID) override;
    ErrorOr<void> setPreferredPolarPattern(const std::string& portUID, std::int64_t dataSourceID,
        std::optional<AudioSessionPolarPattern> pattern) override;
    std::vector<AudioSessionPortDescription> availableOutputs() const override;
    ErrorOr<void> setPreferredOutput(const std::optional<std::string>& portUID) override;
    bool isInputGainSettable() const override;
    float inputGain() const override;
    ErrorOr<void> setInputGain(float gain) override;
    float outputVolume() const override;
    // Also what the hardware volume buttons do.
    ErrorOr<void> setOutputVolume(float volume) override;

private:
    struct PluggedDevice {
        Device device;
        std::uint64_t serial = 0; // plug order: the newest device wins the route
        bool builtIn = false;
        std::optional<std::int64_t> preferredDataSourceID;
        std::vector<std::pair<std::int64_t, AudioSessionPolarPattern>> preferredPatterns;
    };

    SimulatedAudioSessionBackend() = default;

    // All *Locked helpers expect m_mutex held.
    PluggedDevice* findLocked(const std::string& UID);
    const PluggedDevice* currentInputLocked() const;
    const PluggedDevice* currentOutputLocked() const;
    AudioSessionPortDescription inputPortLocked(const PluggedDevice& device) const;
    AudioSessionPortDescription outputPortLocked(const PluggedDevice& device) const;
    AudioSessionRouteDescription routeLocked() const;
    // What a route change is judged by: input, its source and pattern, output.
    std::string routeSignatureLocked() const;
    std::weak_ptr<AudioSessionBackend> weakSelf() const;
    void notifyRouteChange(AudioSessionRouteChangeReason reason);

    mutable std::mutex m_mutex; // guards everything below
    Listener m_listener;
    std::vector<PluggedDevice> m_devices;
    std::uint64_t m_nextSerial = 1;
    std::optional<std::string> m_preferredInputUID;
    std::optional<std::string> m_preferredOutputUID;
    AudioSessionCategory m_category = AudioSessionCategory::SoloAmbient;
    unsigned m_categoryOptions = 0;
    AudioSessionMode m_mode = AudioSessionMode::Default;
    bool m_active = false;
    std::optional<Error> m_activationError;
    AudioSessionRecordPermission m_recordPermission = AudioSessionRecordPermission::Undetermined;
    bool m_recordPermissionAnswer = true;
    float m_inputGain = 0.5f;
    float m_outputVolume = 0.5f;
};
